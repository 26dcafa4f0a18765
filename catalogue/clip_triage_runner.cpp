// The background run of the damaged-clip check over a list.
#include "catalogue/clip_triage_runner.h"

#include <QFile>
#include <QMetaObject>

#include "platform/file_names.h"

namespace brivan::catalogue {

ClipTriageRunner::ClipTriageRunner(QObject* parent) : QObject(parent) {
  qRegisterMetaType<brivan::catalogue::ClipTriage>();
}

ClipTriageRunner::~ClipTriageRunner() { Stop(); }

void ClipTriageRunner::Start(const QStringList& paths) {
  Stop();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  stop_ = stop;
  // The worker hands each result to this object's thread; the call carries
  // the run's flag, checked there, so a result of a stopped run is dropped.
  worker_.reset(QThread::create([this, paths, stop] {
    for (int row = 0; row < paths.size() && !stop->load(); ++row) {
      const QString path = paths[row];
      // Nothing may leave the thread: a check that throws (out of memory)
      // marks its clip unreadable.
      ClipTriage triage;
      try {
        triage = TriageClip(platform::FileNameBytes(path).toStdString());
      } catch (...) {
        triage = ClipTriage{};
      }
      QMetaObject::invokeMethod(
          this,
          [this, row, path, triage, stop] {
            if (!stop->load()) emit ClipTriaged(row, path, triage);
          },
          Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(
        this,
        [this, stop] {
          if (!stop->load()) emit Finished();
        },
        Qt::QueuedConnection);
  }));
  worker_->start(QThread::LowPriority);
}

void ClipTriageRunner::Stop() {
  if (stop_) stop_->store(true);
  if (worker_) worker_->wait();
  worker_.reset();
}

bool ClipTriageRunner::IsRunning() const { return worker_ && worker_->isRunning(); }

}  // namespace brivan::catalogue
