// Finding the clip a trip goes on with (see trip_next.h).
#include "catalogue/trip_next.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <cstdlib>
#include <vector>

#include "catalogue/clip_scan.h"
#include "catalogue/trips.h"

namespace brivan::catalogue {

// The current clip's name must hold a camera time; without one nothing is read and the result is
// empty.
QString NextClipOfTrip(const QStringList& listedPaths, const QString& currentPath, int gapSeconds) {
  int64_t currentSecs = 0;
  if (!ClipNameTime(QFileInfo(currentPath).fileName(), &currentSecs)) return {};
  // The search window is the neighbour margin plus the trip gap, and a negative gap counts as
  // none: with a 300 s gap, a listed clip is read only if its name's time lies within 1,200 s of
  // the current clip's.
  const int64_t reach = kTripNeighbourSeconds + std::max(gapSeconds, 0);
  std::vector<ClipFile> near;
  for (const QString& path : listedPaths) {
    const QFileInfo info(path);
    int64_t secs = 0;
    if (!ClipNameTime(info.fileName(), &secs) || std::llabs(secs - currentSecs) > reach) continue;
    if (!info.isFile()) continue;
    near.push_back({info.fileName(), path, info.size(), info.lastModified().toSecsSinceEpoch()});
  }
  std::vector<TripClip> clips;
  const std::vector<Trip> trips = ScanTrips(near, gapSeconds, &clips);
  // The current clip is found by exact path text among the clips read, so it must be listed under
  // the same spelling and still be a file.
  const long current = ClipIndexOfPath(clips, currentPath);
  if (current < 0) return {};
  const long next = NextClipInTrip(trips, clips, static_cast<size_t>(current));
  return next < 0 ? QString() : clips[static_cast<size_t>(next)].file.path;
}

TripNextLookup::~TripNextLookup() {
  if (worker_.joinable()) worker_.join();
}

void TripNextLookup::Find(const QStringList& listedPaths, const QString& currentPath, int gapSeconds) {
  // An earlier lookup is waited for here, on the caller's thread, so at most one worker exists at
  // a time.
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this, listedPaths, currentPath, gapSeconds] {
    // The lists were copied into the lambda, and Found is queued to this object's thread carrying
    // currentPath alongside the answer.
    const QString next = NextClipOfTrip(listedPaths, currentPath, gapSeconds);
    // The destructor joins this thread before the object goes.
    QMetaObject::invokeMethod(
        this, [this, currentPath, next] { emit Found(currentPath, next); }, Qt::QueuedConnection);
  });
}

}  // namespace brivan::catalogue
