// The events of a trip on the seek bar's span: their order and place across
// the clips, and which one N and Shift+N go to from where the player stands.
#include <gtest/gtest.h>

#include <QHash>

#include "catalogue/trip_events.h"

namespace brivan::catalogue {
namespace {

constexpr int64_t kS = 1'000'000;

telemetry::ClipEvent Event(telemetry::EventKind kind, int64_t us) {
  telemetry::ClipEvent e;
  e.kind = kind;
  e.us = e.endUs = us;
  return e;
}

// Three clips of 2 s back to back; B's events are not known (its trip is
// still being read), the others' are given out of order.
struct ThreeClips {
  DriveTimeline timeline{{{"C", 4 * kS, 2 * kS}, {"A", 0, 2 * kS}, {"B", 2 * kS, 2 * kS}}};
  QHash<QString, std::vector<telemetry::ClipEvent>> known{
      {"A", {Event(telemetry::EventKind::kKnock, 1'500'000), Event(telemetry::EventKind::kKnock, 400'000)}},
      {"C", {Event(telemetry::EventKind::kBrake, 1'800'000)}}};
  std::vector<TimelineEvent> events = EventsOnTimeline(timeline, [this](const QString& path) {
    const auto it = known.constFind(path);
    return it == known.cend() ? nullptr : &*it;
  });
};

TEST(TripEvents, LaidOnTheTripInTimeOrderLandingASecondBefore) {
  ThreeClips t;
  ASSERT_EQ(t.events.size(), 3u);
  const struct {
    int clip;
    int64_t tripUs, landUs;
  } expected[] = {{0, 400'000, 0}, {0, 1'500'000, 500'000}, {2, 5'800'000, 800'000}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.events[i].clip, expected[i].clip) << i;
    EXPECT_EQ(t.events[i].tripUs, expected[i].tripUs) << i;
    EXPECT_EQ(t.events[i].landUs, expected[i].landUs) << i;
  }
  EXPECT_EQ(t.timeline.Clips()[2].path, "C");
}

TEST(TripEvents, NextAndPreviousFromWhereThePlayerStands) {
  ThreeClips t;
  const struct {
    const char* what;
    int64_t nowUs;
    int direction;
    int64_t landedUs;  // the event the keys went to last, on the trip; -1 none
    int expected;
  } cases[] = {
      {"opened at the start: the knock in the first second lands there", 0, +1, -1, 0},
      {"landed on that knock: the next one", 0, +1, 400'000, 1},
      {"a second before the second knock: across the clip without events", 500'000, +1, 1'500'000, 2},
      {"just before a landing: that event", 400'000, +1, -1, 1},
      {"landed on the last one: none after it", 4'800'000, +1, 5'800'000, -1},
      {"from the last one back to the clip before", 4'800'000, -1, 5'800'000, 1},
      {"playing on, a moment after landing: the one before", 900'000, -1, 1'500'000, 0},
      {"well past a landing: that event again", 1'200'000, -1, 1'500'000, 1},
      {"at the start: none before", 0, -1, -1, -1},
      {"past every event: back to the last", 6 * kS, -1, -1, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StepToEvent(t.timeline, t.events, c.nowUs, c.direction, c.landedUs), c.expected) << c.what;
}

TEST(TripEvents, TimeTextToTheTenth) {
  EXPECT_EQ(EventTimeText(29'950'000), "00:00:29.9");
  EXPECT_EQ(EventTimeText(3'723'400'000), "01:02:03.4");
  EXPECT_EQ(EventTimeText(0), "00:00:00.0");
}

}  // namespace
}  // namespace brivan::catalogue
