// Groups a listing's clips into trips and reads each trip's GPS and G samples
// (its route, figures and events) on a thread of its own, so the clip list
// fills and stays usable at once; the grouping and then each trip's figures,
// route and events arrive as signals on the thread that
// owns the runner (the main thread, for the window). Qt Core only.
#pragma once

#include <QHash>
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

#include "catalogue/clip_scan.h"
#include "catalogue/trips.h"
#include "telemetry/events.h"
#include "telemetry/route.h"

namespace brivan::catalogue {

// The clips of one listing grouped: the clips sorted by start, their trips,
// and where each clip's path sits among the clips.
struct TripListing {
  std::vector<Trip> trips;
  std::vector<TripClip> clips;
  QHash<QString, size_t> clipOfPath;
};

// What a trip's GPS gave: its figures and, per clip of the trip (in the
// trip's order), the clip's stretch of the route.
struct TripRoute {
  TripFigures figures;
  std::vector<telemetry::RouteLeg> legs;
  // Per clip of the trip (in the trip's order), its knocks, hard brakes and
  // speeding stretches, from the same read.
  std::vector<std::vector<telemetry::ClipEvent>> events;
};

class TripRunner : public QObject {
  Q_OBJECT

 public:
  explicit TripRunner(QObject* parent = nullptr);
  ~TripRunner() override;  // stops the run and waits for its thread

  // Groups `files` with a gap of `gapSeconds`, then reads the trips' GPS and
  // G samples one trip after the other, finding their events by `rules`. An earlier run is told to stop, without waiting
  // for it; none of its remaining results is delivered.
  void Start(std::vector<ClipFile> files, int gapSeconds, telemetry::EventRules rules = {});
  // The trip numbered `trip` is read next, unless it has been read already.
  void Prefer(int trip);
  // Stops after the clip being read and waits for it; no further signal of
  // this run arrives.
  void Stop();
  bool IsRunning() const;

 signals:
  void Grouped(std::shared_ptr<const brivan::catalogue::TripListing> listing);
  void TripRead(int trip, std::shared_ptr<const brivan::catalogue::TripRoute> route);
  void Finished();

 private:
  // Shared by the main thread and the worker of one run: its stop flag and
  // the trip the window wants next (0: none). Each run has its own, so an
  // old worker that has not yet seen its stop cannot deliver into a new run.
  struct RunFlags {
    std::atomic<bool> stop{false};
    std::atomic<int> preferred{0};
  };
  // Main thread: the worker of the current run and its flags, and the
  // workers of replaced runs that may still be finishing a clip (a new
  // listing never waits for them; the destructor does).
  std::unique_ptr<QThread> worker_;
  std::shared_ptr<RunFlags> flags_;
  std::vector<std::unique_ptr<QThread>> retired_;
};

}  // namespace brivan::catalogue
