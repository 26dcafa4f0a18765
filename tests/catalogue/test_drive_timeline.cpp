// The seek bar over a trip: which clip and moment a place on the trip stands
// for (inside a clip, at a boundary, in a gap, where clips overlap, outside
// the trip), the way back, the marks between clips and the gaps, and a trip
// whose clips come in any order.
#include <gtest/gtest.h>

#include "catalogue/drive_timeline.h"

namespace cat = brivan::catalogue;

namespace {

constexpr int64_t kS = 1'000'000;

// Clips of a minute from 12:00:00 on the camera clock, as the camera cuts a
// drive: A and B follow at once, B overlaps C by a second, D starts 30 s
// after C ends, and the last clip's length is unknown (a damaged clip).
cat::DriveTimeline Drive() {
  const int64_t t0 = 1'717'156'800 * kS;
  return cat::DriveTimeline({{"D", t0 + 209 * kS, 60 * kS},
                             {"A", t0, 60 * kS},
                             {"C", t0 + 119 * kS, 60 * kS},
                             {"B", t0 + 60 * kS, 60 * kS},
                             {"E", t0 + 269 * kS, 0}});
}

}  // namespace

TEST(DriveTimeline, APlaceOnTheTripIsAClipAndAMomentOfIt) {
  const cat::DriveTimeline t = Drive();
  ASSERT_EQ(t.Clips().size(), 5u);
  EXPECT_EQ(t.SpanUs(), 269 * kS);
  const struct {
    int64_t tripUs;
    const char* clip;
    int64_t offsetUs;
  } cases[] = {
      {0, "A", 0},
      {30 * kS + 1, "A", 30 * kS + 1},
      {60 * kS - 1, "A", 60 * kS - 1},
      {60 * kS, "B", 0},                    // the boundary is the next clip's first picture
      {119 * kS + 500'000, "C", 500'000},   // the overlap: the later clip
      {179 * kS, "D", 0},                   // C's end, the gap's start: the clip after the gap
      {200 * kS, "D", 0},                   // inside the gap
      {209 * kS + 3 * kS, "D", 3 * kS},
      {269 * kS, "E", 0},                   // the trip's end: the clip of unknown length
      {-5 * kS, "A", 0},                    // before the trip
      {900 * kS, "E", 0},                   // past it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tripUs);
    const cat::TimelinePlace p = t.PlaceAt(c.tripUs);
    ASSERT_GE(p.clip, 0);
    EXPECT_EQ(t.Clips()[static_cast<size_t>(p.clip)].path, c.clip);
    EXPECT_EQ(p.offsetUs, c.offsetUs);
    // And back: a place inside a clip is where it was asked for.
    if (c.tripUs >= 0 && c.tripUs < 179 * kS) {
      EXPECT_EQ(t.TripUsOf(p.clip, p.offsetUs), c.tripUs);
    }
  }
}

TEST(DriveTimeline, MarksEachClipsStartAndTheStretchesNoClipCovers) {
  const cat::DriveTimeline t = Drive();
  EXPECT_EQ(t.BoundariesUs(), (std::vector<int64_t>{60 * kS, 119 * kS, 209 * kS, 269 * kS}));
  const std::vector<cat::TimelineGap> gaps = t.Gaps();
  ASSERT_EQ(gaps.size(), 1u);  // the overlap is no gap; nor is the unknown length's clip
  EXPECT_EQ(gaps[0].fromUs, 179 * kS);
  EXPECT_EQ(gaps[0].toUs, 209 * kS);
  EXPECT_EQ(t.ClipOfPath("C"), 2);
  EXPECT_EQ(t.ClipOfPath("X"), -1);
  EXPECT_EQ(t.TripUsOf(3, 10 * kS), 219 * kS);
}

TEST(DriveTimeline, ATripOfOneClipOrNoneIsTheClipOrNothing) {
  const cat::DriveTimeline one({{"A", 5 * kS, 60 * kS}});
  EXPECT_EQ(one.SpanUs(), 60 * kS);
  EXPECT_TRUE(one.BoundariesUs().empty());
  EXPECT_TRUE(one.Gaps().empty());
  EXPECT_EQ(one.PlaceAt(70 * kS).offsetUs, 60 * kS);  // the end, not beyond it
  const cat::DriveTimeline none;
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none.PlaceAt(5 * kS).clip, -1);
  EXPECT_EQ(none.TripUsOf(0, 5 * kS), 0);
}

TEST(DriveTimeline, TakesAGroupedTripsClipsInItsOrder) {
  std::vector<cat::TripClip> clips(3);
  clips[0].file.path = "/card/FILE240531_123400.AVI";
  clips[0].startUs = 100 * kS;
  clips[0].durationUs = 60 * kS;
  clips[1].file.path = "/card/FILE240531_123500.AVI";
  clips[1].startUs = 160 * kS;
  clips[1].durationUs = 60 * kS;
  clips[2].file.path = "/card/PARK240531_130000.AVI";  // another trip's clip
  clips[2].startUs = 2000 * kS;
  cat::Trip trip;
  trip.clips = {0, 1};
  const cat::DriveTimeline t = cat::DriveTimeline::OfTrip(trip, clips);
  ASSERT_EQ(t.Clips().size(), 2u);
  EXPECT_EQ(t.StartUs(), 100 * kS);
  EXPECT_EQ(t.EndUs(), 220 * kS);
  EXPECT_EQ(t.Clips()[t.PlaceAt(90 * kS).clip].path, "/card/FILE240531_123500.AVI");
}
