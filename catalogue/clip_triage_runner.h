// Runs TriageClip over a list of clips on a thread of its own, so the list
// stays responsive; each result arrives as a queued signal on the thread that
// owns the runner (the main thread, for the window). Qt Core only.
#pragma once

#include <QObject>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>

#include "catalogue/clip_triage.h"

namespace brivan::catalogue {

class ClipTriageRunner : public QObject {
  Q_OBJECT

 public:
  explicit ClipTriageRunner(QObject* parent = nullptr);
  ~ClipTriageRunner() override;  // stops the run and waits for its thread

  // Starts checking `paths` in order, after stopping any earlier run (whose
  // remaining results are then never delivered).
  void Start(const QStringList& paths);
  // Stops after the clip being checked; no further signal of this run arrives.
  void Stop();
  bool IsRunning() const;

 signals:
  // `row` is the clip's place in the list Start was given.
  void ClipTriaged(int row, const QString& path, const brivan::catalogue::ClipTriage& triage);
  void Finished();

 private:
  // Main thread: the worker of the current run and its stop flag, which the
  // worker reads. Each run has its own flag, so an old worker that has not
  // yet seen its stop cannot deliver into a new run.
  std::unique_ptr<QThread> worker_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace brivan::catalogue
