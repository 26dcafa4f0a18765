// The seek bar over a whole trip (see drive_timeline.h).
#include "catalogue/drive_timeline.h"

#include <algorithm>

namespace brivan::catalogue {

// Sorting by start, then path, gives PlaceAt's binary search an ordered list and fixes the order
// of clips that start together.
DriveTimeline::DriveTimeline(std::vector<TimelineClip> clips) : clips_(std::move(clips)) {
  std::sort(clips_.begin(), clips_.end(), [](const TimelineClip& a, const TimelineClip& b) {
    return a.startUs != b.startUs ? a.startUs < b.startUs : a.path < b.path;
  });
  if (clips_.empty()) return;
  startUs_ = clips_.front().startUs;
  int64_t endUs = startUs_;
  for (TimelineClip& c : clips_) {
    // A negative duration counts as 0, so a clip never ends before it starts.
    c.durationUs = std::max<int64_t>(c.durationUs, 0);
    endUs = std::max(endUs, c.startUs + c.durationUs);
  }
  // The span runs to the latest end, not the last clip's: clips 0–60 s and 10–20 s give 60 s.
  spanUs_ = endUs - startUs_;
}

DriveTimeline DriveTimeline::OfTrip(const Trip& trip, const std::vector<TripClip>& clips) {
  std::vector<TimelineClip> out;
  out.reserve(trip.clips.size());
  for (size_t i : trip.clips) {
    if (i >= clips.size()) continue;
    const TripClip& c = clips[i];
    out.push_back({c.file.path, c.startUs, c.durationUs});
  }
  return DriveTimeline(std::move(out));
}

TimelinePlace DriveTimeline::PlaceAt(int64_t tripUs) const {
  if (clips_.empty()) return {};
  // Clamping keeps atUs at or after the first start, so upper_bound always passes at least one
  // clip.
  const int64_t atUs = startUs_ + std::clamp<int64_t>(tripUs, 0, spanUs_);
  // The latest clip started by then.
  const auto after = std::upper_bound(clips_.begin(), clips_.end(), atUs,
                                      [](int64_t us, const TimelineClip& c) { return us < c.startUs; });
  const int clip = static_cast<int>(after - clips_.begin()) - 1;  // never -1: atUs >= the first start
  const TimelineClip& c = clips_[static_cast<size_t>(clip)];
  const int64_t offsetUs = atUs - c.startUs;
  // Clips at 0 s (60 s long) and 90 s: trip 70 s gives offset 70 s ≥ 60 s, a gap, so clip 1 at 0.
  if (offsetUs < c.durationUs) return {clip, offsetUs};
  // Past this clip's end: a gap, and the clip after it starts the drive again.
  if (static_cast<size_t>(clip) + 1 < clips_.size()) return {clip + 1, 0};
  return {clip, c.durationUs};
}

int64_t DriveTimeline::TripUsOf(int clip, int64_t offsetUs) const {
  if (clip < 0 || static_cast<size_t>(clip) >= clips_.size()) return 0;
  // A negative offset counts as 0; an offset past the clip's duration is not capped.
  return clips_[static_cast<size_t>(clip)].startUs - startUs_ + std::max<int64_t>(offsetUs, 0);
}

int DriveTimeline::ClipOfPath(const QString& path) const {
  // With duplicate paths, the earliest in start order wins.
  for (size_t i = 0; i < clips_.size(); ++i)
    if (clips_[i].path == path) return static_cast<int>(i);
  return -1;
}

std::vector<int64_t> DriveTimeline::BoundariesUs() const {
  std::vector<int64_t> out;
  for (size_t i = 1; i < clips_.size(); ++i) out.push_back(clips_[i].startUs - startUs_);
  return out;
}

std::vector<TimelineGap> DriveTimeline::Gaps() const {
  std::vector<TimelineGap> out;
  int64_t coveredUs = startUs_;  // the latest end so far
  for (const TimelineClip& c : clips_) {
    // coveredUs keeps the latest end so far, so a short clip inside a longer one opens no gap.
    if (c.startUs > coveredUs) out.push_back({coveredUs - startUs_, c.startUs - startUs_});
    coveredUs = std::max(coveredUs, c.startUs + c.durationUs);
  }
  return out;
}

}  // namespace brivan::catalogue
