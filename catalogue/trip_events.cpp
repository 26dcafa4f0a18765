// The events of a trip on the seek bar's span (see trip_events.h).
#include "catalogue/trip_events.h"

#include <algorithm>

namespace brivan::catalogue {

void SortTimelineEvents(std::vector<TimelineEvent>& events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const TimelineEvent& a, const TimelineEvent& b) { return a.tripUs < b.tripUs; });
}

int StepToEvent(const DriveTimeline& timeline, const std::vector<TimelineEvent>& events, int64_t nowTripUs,
                int direction, int64_t landedTripUs) {
  // Where the player stands after landing is one picture off the landing
  // itself: a landing within this of now is where the user is already.
  constexpr int64_t kSameUs = 100'000;
  const auto landing = [&](const TimelineEvent& e) { return timeline.TripUsOf(e.clip, e.landUs); };
  if (direction > 0) {
    for (size_t i = 0; i < events.size(); ++i) {
      const int64_t land = landing(events[i]);
      if (land > nowTripUs + kSameUs) return static_cast<int>(i);
      const bool here = land >= nowTripUs - kSameUs;
      if (here && events[i].tripUs > nowTripUs && events[i].tripUs != landedTripUs) return static_cast<int>(i);
    }
    return -1;
  }
  if (direction < 0) {
    for (size_t i = events.size(); i-- > 0;)
      if (landing(events[i]) < nowTripUs - kEventBackGraceUs) return static_cast<int>(i);
  }
  return -1;
}

QString EventTimeText(int64_t us) {
  const int64_t tenths = std::max<int64_t>(us, 0) / 100'000;
  const int64_t secs = tenths / 10;
  return QStringLiteral("%1:%2:%3.%4")
      .arg(secs / 3600, 2, 10, QLatin1Char('0'))
      .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(secs % 60, 2, 10, QLatin1Char('0'))
      .arg(tenths % 10);
}

}  // namespace brivan::catalogue
