// The camera's GPS record and G sample as the card maker writes them, and the
// simulated drive behind them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cardmaker/telemetry.h"
#include "support/file_walk.h"

namespace brivan::cardmaker {
namespace {

// ToDegMin packs an angle as whole degrees times 100 plus minutes, with the sign on the whole
// value. For example, 37.55205666666667 gives 37 degrees and 0.55205666…×60 = 33.1234 minutes, so
// 3733.1234. For -0.5 there are no whole degrees and 30 minutes, so -30.0. Each case is checked in
// both directions, to 1e-6 in degree-minutes and to 1e-9 back in degrees.
TEST(DegMin, ConvertsDecimalDegreesBothWays) {
  struct Case {
    double degrees;
    double deg_min;
  };
  const Case cases[] = {
      {37.55205666666667, 3733.1234},  // 37° 33.1234'
      {127.025, 12701.5},
      {-33.8688, -3352.128},  // south
      {-0.5, -30.0},          // west, under one degree
      {0.0, 0.0},
      {179.99, 17959.4},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ToDegMin(c.degrees), c.deg_min, 1e-6) << c.degrees;
    EXPECT_NEAR(FromDegMin(c.deg_min), c.degrees, 1e-9) << c.deg_min;
  }
}

// The expected 32 bytes lay out the record. Latitude and longitude are little-endian doubles in
// degree-minutes. Altitude is a little-endian 32-bit two's-complement integer (0xfffffff4 is -12).
// Speed takes two bytes. Then come year-2000, month, day, hour, minute and second, one byte each.
// The last four bytes are direction, 'A', 1 and 0.
TEST(GpsRecord, EncodesAKnownFixByteForByte) {
  GpsFix fix;
  fix.latitude = 37.5;      // 3730.0
  fix.longitude = -122.25;  // -12215.0
  fix.altitude = -12;
  fix.speed_kmh = 56.7;     // rounds to 57
  fix.heading_deg = 271;    // 135.5 two-degree steps, rounds to 136
  fix.time = {2024, 5, 31, 12, 34, 56};
  const GpsRecord expected = {0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0xad, 0x40,  // 3730.0
                              0x00, 0x00, 0x00, 0x00, 0x80, 0xdb, 0xc7, 0xc0,  // -12215.0
                              0xf4, 0xff, 0xff, 0xff,                          // -12 m
                              0x39, 0x00,                                      // 57 km/h
                              0x18, 0x05, 0x1f, 0x0c, 0x22, 0x38,              // 24-05-31 12:34:56
                              0x88, 0x41, 0x01, 0x00};                         // direction, 'A', 1, 0
  EXPECT_EQ(EncodeGpsRecord(fix), expected);
}

// Byte 28 is the heading halved, rounded and wrapped into 0..179. So 359 becomes 179.5, rounds to
// 180 and wraps to 0. -90 wraps to 270, giving 135, and 730 is 10 degrees, giving 5.
TEST(GpsRecord, DirectionByteCountsTwoDegreeSteps) {
  const std::pair<double, int> cases[] = {{0, 0}, {90, 45}, {358, 179}, {359, 0}, {-90, 135}, {730, 5}};
  for (const auto& [heading, direction] : cases) {
    GpsFix fix;
    fix.heading_deg = heading;
    fix.time = {2024, 1, 1, 0, 0, 0};
    EXPECT_EQ(EncodeGpsRecord(fix)[28], direction) << heading;
  }
}

// The cases cross a leap day (2024), a non-leap February (2023), a year end (2000 to 2001) and go
// backwards over 29 February. FileStamp writes yymmdd_hhmmss.
TEST(CivilTime, CountsSecondsAcrossDaysMonthsAndLeapYears) {
  struct Case {
    CivilTime from;
    int64_t add;
    CivilTime to;
    const char* stamp;  // of `to`
  };
  const Case cases[] = {
      {{2024, 5, 31, 12, 34, 0}, 10, {2024, 5, 31, 12, 34, 10}, "240531_123410"},
      {{2024, 2, 28, 23, 59, 59}, 1, {2024, 2, 29, 0, 0, 0}, "240229_000000"},
      {{2023, 2, 28, 23, 59, 59}, 1, {2023, 3, 1, 0, 0, 0}, "230301_000000"},
      {{2000, 12, 31, 23, 0, 0}, 3600, {2001, 1, 1, 0, 0, 0}, "010101_000000"},
      {{2024, 3, 1, 0, 0, 30}, -60, {2024, 2, 29, 23, 59, 30}, "240229_235930"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddSeconds(c.from, c.add), c.to) << c.stamp;
    EXPECT_EQ(FileStamp(c.to), c.stamp);
  }
  // ToEpochSeconds counts seconds from 1970-01-01 00:00:00 of the same clock, with no zone offset
  // applied.
  EXPECT_EQ(ToEpochSeconds({1970, 1, 1, 0, 0, 0}), 0);
  EXPECT_EQ(ToEpochSeconds({2024, 5, 31, 12, 34, 0}), 1717158840);
}

// Metres between two points, flat-earth, good to centimetres over a few metres.
double Metres(const GpsFix& a, const GpsFix& b) {
  // Uses 111320 metres per degree of latitude. A degree of longitude shrinks by the cosine of the
  // latitude.
  const double north = (b.latitude - a.latitude) * 111320.0;
  const double east = (b.longitude - a.longitude) * 111320.0 * std::cos(a.latitude * std::numbers::pi / 180.0);
  return std::hypot(north, east);
}

// One simulator drives seven one-minute clips in a row, so the 420 fixes must tick one second
// apart with no break between clips.
TEST(DriveSimulator, EachSecondCoversTheDistanceItsSpeedSays) {
  DriveSimulator drive;
  std::vector<GpsFix> fixes;
  CivilTime start{2024, 5, 31, 12, 34, 0};
  for (int clip = 0; clip < 7; ++clip) {  // one-minute clips continue each other
    const ClipTelemetry t = drive.Drive(AddSeconds(start, 60 * clip), 60, false);
    ASSERT_EQ(t.fixes.size(), 60u);
    fixes.insert(fixes.end(), t.fixes.begin(), t.fixes.end());
  }
  double slowest = 1e9, fastest = 0;
  for (size_t i = 0; i < fixes.size(); ++i) {
    const GpsFix& f = fixes[i];
    EXPECT_EQ(f.time, AddSeconds(start, static_cast<int64_t>(i)));
    slowest = std::min(slowest, f.speed_kmh);
    fastest = std::max(fastest, f.speed_kmh);
    // The player reads a speed low byte of zero as "no date".
    EXPECT_NE(EncodeGpsRecord(f)[20], 0) << "fix " << i;
    if (i == 0) continue;
    const GpsFix& p = fixes[i - 1];
    // Over one second the car covers the mean of the two speeds. For example, 36 and 54 km/h
    // average 45 km/h, and 45 / 3.6 = 12.5 m, checked to 0.1 m.
    EXPECT_NEAR(Metres(p, f), (p.speed_kmh + f.speed_kmh) / 2 / 3.6, 0.1) << "fix " << i;
    // atan2 of the east offset over the north offset gives the compass bearing, clockwise from
    // north, in degrees. It must sit within 3 degrees of the mean heading.
    const double bearing = std::atan2((f.longitude - p.longitude) * std::cos(p.latitude * std::numbers::pi / 180.0),
                                      f.latitude - p.latitude) * 180.0 / std::numbers::pi;
    EXPECT_NEAR(bearing, (p.heading_deg + f.heading_deg) / 2, 3.0) << "fix " << i;
  }
  // The drive slows to 1–3 km/h at its lowest and peaks at 75–80 km/h.
  EXPECT_GE(slowest, 1.0);
  EXPECT_LE(slowest, 3.0);   // it does stop at the lights
  EXPECT_GE(fastest, 75.0);  // and gets going between them
  EXPECT_LE(fastest, 80.0);

  // Parked where the drive stopped.
  const ClipTelemetry parked = drive.Park(AddSeconds(start, 600), 10);
  for (const GpsFix& f : parked.fixes) {
    EXPECT_LT(Metres(fixes.back(), f), 25.0);  // the last second's move
    EXPECT_EQ(f.latitude, parked.fixes[0].latitude);
    EXPECT_EQ(f.longitude, parked.fixes[0].longitude);
    EXPECT_EQ(EncodeGpsRecord(f)[20], 1);
  }
}

// Ten seconds give 100 samples, so ten samples a second. One G is 16 units on y, so a resting
// series keeps y at 16±2, and x and z within a quarter G.
TEST(DriveSimulator, GSeriesRestsAtOneGAndAKnockShowsInTheMiddle) {
  DriveSimulator drive;
  const ClipTelemetry calm = drive.Drive({2024, 5, 31, 12, 34, 0}, 10, false);
  const ClipTelemetry knocked = drive.Drive({2024, 5, 31, 12, 34, 10}, 10, true);
  const ClipTelemetry parked = drive.Park({2024, 5, 31, 12, 40, 0}, 10);
  for (const ClipTelemetry* t : {&calm, &knocked, &parked}) {
    ASSERT_EQ(t->samples.size(), 100u);
  }
  for (const ClipTelemetry* t : {&calm, &parked}) {
    for (const GSample& s : t->samples) {
      EXPECT_NEAR(s.y, 16, 2);
      EXPECT_LE(std::abs(s.x), 4);
      EXPECT_LE(std::abs(s.z), 4);
    }
  }
  std::vector<size_t> hard;
  for (size_t i = 0; i < knocked.samples.size(); ++i) {
    // With 16 units per G, -64 is 4 G. The knock must reach it only at samples 49–51, peaking at
    // -100 at sample 50, the middle of the clip.
    if (knocked.samples[i].z <= -64) hard.push_back(i);  // 4 G or more
  }
  EXPECT_EQ(hard, (std::vector<size_t>{49, 50, 51}));
  EXPECT_EQ(knocked.samples[50].z, -100);

  // GPayload writes each sample as three signed bytes x, y, z, so -100 becomes 0x9c and -2 becomes
  // 0xfe.
  const std::vector<uint8_t> bytes = GPayload({{1, 16, -100}, {-2, 15, 3}});
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x01, 0x10, 0x9c, 0xfe, 0x0f, 0x03}));
}

}  // namespace
}  // namespace brivan::cardmaker
