// The background grouping of a listing into trips and the reading of their GPS.
#include "catalogue/trip_runner.h"

#include <QMetaObject>
#include <algorithm>

#include "telemetry/decode.h"

namespace brivan::catalogue {

namespace {

std::shared_ptr<TripRoute> ReadRoute(const Trip& trip, const std::vector<TripClip>& clips, double today,
                                     const telemetry::EventRules& rules) {
  std::vector<telemetry::ClipTelemetry> gps;
  gps.reserve(trip.clips.size());
  auto route = std::make_shared<TripRoute>();
  for (size_t i : trip.clips) gps.push_back(ReadClipGpsAndG(clips[i].file.path, today));
  route->legs = RouteLegsOfTrip(trip, clips, gps);
  route->figures = FiguresOfTrip(trip, clips, gps);
  route->events = EventsOfTrip(trip, clips, gps, rules);
  return route;
}

}  // namespace

TripRunner::TripRunner(QObject* parent) : QObject(parent) {}

TripRunner::~TripRunner() {
  Stop();
  for (const std::unique_ptr<QThread>& worker : retired_) worker->wait();
}

void TripRunner::Start(std::vector<ClipFile> files, int gapSeconds, telemetry::EventRules rules) {
  if (flags_) flags_->stop.store(true);
  if (worker_) retired_.push_back(std::move(worker_));
  retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                [](const std::unique_ptr<QThread>& worker) { return worker->isFinished(); }),
                 retired_.end());
  auto flags = std::make_shared<RunFlags>();
  flags_ = flags;
  // Each result goes to this object's thread with the run's flags, checked
  // there, so a result of a stopped run is dropped.
  worker_.reset(QThread::create([this, files = std::move(files), gapSeconds, rules, flags] {
    // Nothing may leave the thread: a run that fails (out of memory) ends
    // with what it delivered.
    try {
      auto listing = std::make_shared<TripListing>();
      listing->trips = ScanTrips(files, gapSeconds, &listing->clips);
      for (size_t i = 0; i < listing->clips.size(); ++i) listing->clipOfPath.insert(listing->clips[i].file.path, i);
      std::shared_ptr<const TripListing> shared = listing;
      QMetaObject::invokeMethod(
          this,
          [this, shared, flags] {
            if (!flags->stop.load()) emit Grouped(shared);
          },
          Qt::QueuedConnection);
      // The trip column is what the user waits for; the figures give way to
      // the players.
      QThread::currentThread()->setPriority(QThread::LowPriority);

      const double today = telemetry::LocalTodayDays();
      std::vector<bool> read(shared->trips.size(), false);
      size_t next = 0;  // the first trip in order not read yet
      while (!flags->stop.load()) {
        size_t n = next;
        const int wanted = flags->preferred.exchange(0);
        if (wanted >= 1 && static_cast<size_t>(wanted) <= read.size() && !read[static_cast<size_t>(wanted - 1)])
          n = static_cast<size_t>(wanted - 1);
        if (n >= read.size()) break;
        read[n] = true;
        while (next < read.size() && read[next]) ++next;
        std::shared_ptr<const TripRoute> route = ReadRoute(shared->trips[n], shared->clips, today, rules);
        const int number = shared->trips[n].number;
        QMetaObject::invokeMethod(
            this,
            [this, number, route, flags] {
              if (!flags->stop.load()) emit TripRead(number, route);
            },
            Qt::QueuedConnection);
      }
    } catch (...) {
    }
    QMetaObject::invokeMethod(
        this,
        [this, flags] {
          if (!flags->stop.load()) emit Finished();
        },
        Qt::QueuedConnection);
  }));
  worker_->start();
}

void TripRunner::Prefer(int trip) {
  if (flags_) flags_->preferred.store(trip);
}

void TripRunner::Stop() {
  if (flags_) flags_->stop.store(true);
  if (worker_) worker_->wait();
  worker_.reset();
}

bool TripRunner::IsRunning() const { return worker_ && worker_->isRunning(); }

}  // namespace brivan::catalogue
