// The facts of a range of a clip: which fixes and samples it takes, the
// distance between its positions, its top speed and its largest knock.
#include <gtest/gtest.h>

#include "telemetry/geo.h"
#include "telemetry/range_facts.h"

namespace brivan::telemetry {
namespace {

TGPSDATA Fix(double lat, double lon, int speed) {
  TGPSDATA f;
  f.dwLat = lat;
  f.dwLon = lon;
  f.usSpeed = speed;
  return f;
}

// Four seconds: a fix a second (the second one without a position) and two G
// samples a second, each with gravity's 1 G on z; the strongest knock is on
// the y axis at 1.5 s, its equal on x at 3 s.
ClipTelemetry FourSeconds() {
  ClipTelemetry t;
  t.gps = {Fix(37.5, 127.0, 30), Fix(0, 0, 80), Fix(37.501, 127.0, 50), Fix(37.502, 127.0, 40)};
  t.gpsDateUsable.assign(4, true);
  t.graph = {{1, 2, 16}, {0, 0, 16}, {3, 0, 16}, {0, -40, 16}, {2, 20, 16}, {0, 0, 16}, {40, 0, 16}, {1, 1, 16}};
  return t;
}

TEST(RangeFacts, TakesEverySecondAndSampleTheRangeTouches) {
  const ClipTelemetry t = FourSeconds();
  const double oneStepM = GreatCircleMetres(37.5, 127.0, 37.501, 127.0);
  const struct {
    const char* name;
    int64_t fromUs, toUs;
    int firstFix, lastFix, topSpeedKmh, topSpeedFix;
    double distanceM;
    int knockSample, knockValue;
    int64_t knockUs;
    int firstSample, endSample;
  } cases[] = {
      // The first of two equal knocks.
      {"whole clip", 0, 4'000'000, 0, 3, 80, 1, 2 * oneStepM, 3, 40, 1'500'000, 0, 8},
      // The fix of 2 s and the one sample of [2 s, 2.5 s).
      {"part of a second", 2'000'000, 2'500'000, 2, 2, 50, 2, 0, 4, 20, 2'000'000, 4, 5},
      {"the last seconds", 2'500'000, 4'000'000, 2, 3, 50, 2, oneStepM, 6, 40, 3'000'000, 5, 8},
      // Only the fix without a position: a speed, but no place.
      {"a second without a position", 1'000'000, 2'000'000, -1, -1, 80, 1, 0, 3, 40, 1'500'000, 2, 4},
  };
  for (const auto& c : cases) {
    const RangeFacts r = FactsOfRange(t, c.fromUs, c.toUs, 4'000'000);
    EXPECT_EQ(r.firstFix, c.firstFix) << c.name;
    EXPECT_EQ(r.lastFix, c.lastFix) << c.name;
    EXPECT_NEAR(r.distanceM, c.distanceM, 0.01) << c.name;
    EXPECT_EQ(r.topSpeedKmh, c.topSpeedKmh) << c.name;
    EXPECT_EQ(r.topSpeedFix, c.topSpeedFix) << c.name;
    EXPECT_EQ(r.knockSample, c.knockSample) << c.name;
    EXPECT_EQ(r.knockValue, c.knockValue) << c.name;
    EXPECT_EQ(r.knockUs, c.knockUs) << c.name;
    EXPECT_EQ(r.firstSample, c.firstSample) << c.name;
    EXPECT_EQ(r.endSample, c.endSample) << c.name;
  }
}

TEST(RangeFacts, NothingRecordedGivesNoFacts) {
  const RangeFacts none = FactsOfRange(ClipTelemetry{}, 0, 4'000'000, 4'000'000);
  EXPECT_EQ(none.firstFix, -1);
  EXPECT_EQ(none.topSpeedKmh, -1);
  EXPECT_EQ(none.knockSample, -1);
  EXPECT_EQ(none.knockUs, -1);
  EXPECT_EQ(none.firstSample, -1);
  // Samples of a clip whose length is unknown stand nowhere.
  EXPECT_EQ(FactsOfRange(FourSeconds(), 0, 4'000'000, 0).knockSample, -1);
  EXPECT_EQ(SampleAt(1'000'000, 0, 8), -1);
  EXPECT_EQ(SampleAt(3'999'999, 4'000'000, 8), 7);
  EXPECT_EQ(SampleAt(5'000'000, 4'000'000, 8), 7);
}

}  // namespace
}  // namespace brivan::telemetry
