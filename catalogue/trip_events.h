// The events of a trip (or of one clip) laid on the seek bar's span: where
// each one stands on the trip's clock, which clip holds it and where the
// player lands for it (a second before, so the user sees what led to it),
// and which one the keys N and Shift+N go to from the moment in hand. Plain
// values, free of widgets.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

#include "catalogue/drive_timeline.h"
#include "telemetry/events.h"

namespace brivan::catalogue {

// The events known to the window: every clip of the trips read so far, and
// the open clip's own while its trip is still being read.
struct ClipEventIndex {
  telemetry::EventRules rules;
  QHash<QString, std::vector<telemetry::ClipEvent>> ofPath;
  QString openPath;
  std::vector<telemetry::ClipEvent> openEvents;
};

// The player lands this long before an event.
inline constexpr int64_t kEventLeadUs = 1'000'000;
// A press of Shift+N within this of an event's landing goes to the one
// before it: the user has just arrived there.
inline constexpr int64_t kEventBackGraceUs = 500'000;

struct TimelineEvent {
  int clip = -1;        // index into the timeline's Clips()
  int64_t tripUs = 0;   // the event's moment from the timeline's start
  int64_t landUs = 0;   // where the player lands, in its clip: a second before, never before 0
  telemetry::ClipEvent event;
};

// In the order of their moments; events at one moment keep their order.
void SortTimelineEvents(std::vector<TimelineEvent>& events);

// The events of the clips of `timeline`, `eventsOf(path)` giving a clip's
// events (null when none are known), in the order of their moments.
template <class EventsOf>
std::vector<TimelineEvent> EventsOnTimeline(const DriveTimeline& timeline, EventsOf&& eventsOf) {
  std::vector<TimelineEvent> out;
  for (size_t c = 0; c < timeline.Clips().size(); ++c) {
    const std::vector<telemetry::ClipEvent>* events = eventsOf(timeline.Clips()[c].path);
    if (!events) continue;
    for (const telemetry::ClipEvent& e : *events) {
      TimelineEvent t;
      t.clip = static_cast<int>(c);
      t.tripUs = timeline.TripUsOf(t.clip, e.us);
      t.landUs = e.us > kEventLeadUs ? e.us - kEventLeadUs : 0;
      t.event = e;
      out.push_back(t);
    }
  }
  SortTimelineEvents(out);
  return out;
}

// The event N (`direction` +1) or Shift+N (-1) goes to from `nowTripUs` on
// the timeline: the first whose landing lies after now, or the last whose
// landing lies more than kEventBackGraceUs before now; -1 when there is none.
// An event in a clip's first second lands on the clip's start, where the
// player may stand already: N takes it when the player stands at its landing
// unless it is `landedTripUs`, the event the keys went to last.
int StepToEvent(const DriveTimeline& timeline, const std::vector<TimelineEvent>& events, int64_t nowTripUs,
                int direction, int64_t landedTripUs = -1);

// "00:00:29.9": a moment of a clip to the tenth of a second, as the seek
// bar's words for an event say it.
QString EventTimeText(int64_t us);

}  // namespace brivan::catalogue
