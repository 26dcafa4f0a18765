// The seek bar over a whole trip: where on the trip's stretch of the camera's
// clock each clip lies, which clip and which moment of it a place on that
// stretch stands for, and where the bar marks one clip's start and the
// stretches no clip covers (the camera stopped, or a clip was lost). Plain
// values, free of widgets: the window asks it for every click, drag and
// position report while the bar spans the trip.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "catalogue/trips.h"

namespace brivan::catalogue {

struct TimelineClip {
  QString path;
  int64_t startUs = 0;     // camera clock
  int64_t durationUs = 0;  // 0 when the container does not tell
};

// A moment of one clip of the trip.
struct TimelinePlace {
  int clip = -1;          // index into Clips(); -1 for an empty timeline
  int64_t offsetUs = 0;   // from the clip's first picture
};

// A stretch of the trip, from its start, that no clip covers.
struct TimelineGap {
  int64_t fromUs = 0;
  int64_t toUs = 0;
};

class DriveTimeline {
 public:
  DriveTimeline() = default;
  // `clips` in any order; they are kept in start order (then path).
  explicit DriveTimeline(std::vector<TimelineClip> clips);
  // The clips of a grouped trip.
  static DriveTimeline OfTrip(const Trip& trip, const std::vector<TripClip>& clips);

  bool Empty() const { return clips_.empty(); }
  const std::vector<TimelineClip>& Clips() const { return clips_; }
  // The first clip's start and the latest end, on the camera clock.
  int64_t StartUs() const { return startUs_; }
  int64_t EndUs() const { return startUs_ + spanUs_; }
  // The trip's length on the camera clock, gaps included.
  int64_t SpanUs() const { return spanUs_; }

  // The clip and its moment at `tripUs` from the trip's start: the latest
  // clip that has started by then, at the same moment of it (clips that
  // overlap hand over where the later one starts). In a gap, the start of
  // the clip after it; before the start, the first clip's start; at or past
  // the end, the last clip's end.
  TimelinePlace PlaceAt(int64_t tripUs) const;
  // Where the moment `offsetUs` of clip `clip` lies from the trip's start.
  int64_t TripUsOf(int clip, int64_t offsetUs) const;
  // The index of the clip with this path, or -1.
  int ClipOfPath(const QString& path) const;

  // Every clip's start but the first, from the trip's start: the bar's
  // marks between clips.
  std::vector<int64_t> BoundariesUs() const;
  // The stretches between clips that no clip covers, from the trip's start.
  std::vector<TimelineGap> Gaps() const;

 private:
  std::vector<TimelineClip> clips_;
  int64_t startUs_ = 0;
  int64_t spanUs_ = 0;
};

}  // namespace brivan::catalogue
