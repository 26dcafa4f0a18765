// Decoding of GPS records and G samples, graph values and day-count dates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/telemetry_fixtures.h"
#include "telemetry/decode.h"

namespace brivan::telemetry {
namespace {

using testing::Bytes;
using testing::GpsRecord;
using testing::RecordBytes;

constexpr double kToday = 45000.0;  // stands in for the local date in every test
const double kMay31At123456 = 45443 + (12 * 3600 + 34 * 60 + 56) / 86400.0;

TGPSDATA Decode(const Bytes& record, bool* usable = nullptr) {
  return DecodeGpsRecord(std::span<const uint8_t, kGpsRecordBytes>(record.data(), kGpsRecordBytes), kToday, usable);
}

TEST(GpsRecordDecoding, LatitudeBytesAreLittleEndianDegreesAndMinutes) {
  Bytes r = GpsRecord();
  const uint8_t north[8] = {0xA7, 0xE8, 0x48, 0x2E, 0x3F, 0x2A, 0xAD, 0x40};  // 3733.1234
  std::copy(std::begin(north), std::end(north), r.begin());
  EXPECT_EQ(Decode(r).dwLat, 37.552057);
  r[7] = 0xC0;  // the same value, negative
  EXPECT_EQ(Decode(r).dwLat, -37.552057);
}

TEST(GpsRecordDecoding, CoordinatesRoundToSixDecimals) {
  const struct {
    double stored;
    double degrees;
  } cases[] = {
      {3733.1234, 37.552057}, {-3733.1234, -37.552057}, {12701.5, 127.025}, {3700.0, 37.0}, {0.0, 0.0},
      {5959.99999, 60.0},     {-0.0003, -0.000005},
  };
  for (const auto& c : cases) {
    RecordBytes f;
    f.lon = c.stored;
    EXPECT_EQ(Decode(GpsRecord(f)).dwLon, c.degrees) << c.stored;
  }
  // Whatever the eight bytes hold, decoding gives a value and never traps.
  RecordBytes f;
  f.lat = std::numeric_limits<double>::infinity();
  f.lon = 1e308;
  const TGPSDATA fix = Decode(GpsRecord(f));
  EXPECT_TRUE(std::isnan(fix.dwLat));
  EXPECT_FALSE(std::isnan(fix.dwLon));
}

TEST(GpsRecordDecoding, AltitudeSpeedAndSingleBytes) {
  const struct {
    int32_t altitude;
    uint8_t speed[2];
    double wantAltitude;
    int32_t wantSpeed;
  } cases[] = {
      {16, {0x3C, 0x00}, 16, 60},
      {-1, {0x3C, 0xFF}, 0, 0},  // negative altitude and a missing speed
      {INT32_MIN, {0x00, 0x01}, 0, 256},
      {INT32_MAX, {0xFF, 0xFE}, INT32_MAX, 65279},
  };
  for (const auto& c : cases) {
    RecordBytes f;
    f.altitude = c.altitude;
    f.speed[0] = c.speed[0];
    f.speed[1] = c.speed[1];
    const TGPSDATA fix = Decode(GpsRecord(f));
    EXPECT_EQ(fix.lAltitude, c.wantAltitude) << c.altitude;
    EXPECT_EQ(fix.usSpeed, c.wantSpeed) << c.altitude;
  }
  RecordBytes f;
  const uint8_t tail[4] = {0xFF, 0x56, 0x03, 0x80};
  std::copy(std::begin(tail), std::end(tail), f.tail);
  const TGPSDATA fix = Decode(GpsRecord(f));
  EXPECT_EQ(fix.byDirection, 0xFF);
  EXPECT_EQ(fix.byValid, 0x56);
  EXPECT_EQ(fix.byVersion, 0x03);
  EXPECT_EQ(fix.byReserved, 0x80);
}

// A record without a usable date gets the local date at midnight; a date that
// is no real date is treated the same way instead of stopping the read.
TEST(GpsRecordDecoding, DateAndTime) {
  const struct {
    const char* what;
    uint8_t speedLow;
    uint8_t date[6];
    double want;
    bool usable;
  } cases[] = {
      {"camera's fix", 0x3C, {0x18, 0x05, 0x1F, 0x0C, 0x22, 0x38}, kMay31At123456, true},
      {"zero speed low byte", 0x00, {0x18, 0x05, 0x1F, 0x0C, 0x22, 0x38}, kToday, false},
      {"year FF", 0x3C, {0xFF, 0x05, 0x1F, 0x0C, 0x22, 0x38}, kToday, false},
      {"leap day", 0x3C, {0x18, 0x02, 0x1D, 0x00, 0x00, 0x00}, 45351, true},
      {"last year a record can hold", 0x3C, {0xFE, 0x0C, 0x1F, 0x00, 0x00, 0x00}, 129662, true},
      {"month 0", 0x3C, {0x18, 0x00, 0x01, 0x00, 0x00, 0x00}, kToday, false},
      {"month 13", 0x3C, {0x18, 0x0D, 0x01, 0x00, 0x00, 0x00}, kToday, false},
      {"29 February of a common year", 0x3C, {0x17, 0x02, 0x1D, 0x00, 0x00, 0x00}, kToday, false},
      {"31 April", 0x3C, {0x18, 0x04, 0x1F, 0x00, 0x00, 0x00}, kToday, false},
      {"day 0", 0x3C, {0x18, 0x05, 0x00, 0x00, 0x00, 0x00}, kToday, false},
      {"hour 24", 0x3C, {0x18, 0x05, 0x1F, 0x18, 0x00, 0x00}, kToday, false},
      {"minute 60", 0x3C, {0x18, 0x05, 0x1F, 0x00, 0x3C, 0x00}, kToday, false},
      {"second 60", 0x3C, {0x18, 0x05, 0x1F, 0x00, 0x00, 0x3C}, kToday, false},
  };
  for (const auto& c : cases) {
    RecordBytes f;
    f.speed[0] = c.speedLow;
    std::copy(std::begin(c.date), std::end(c.date), f.date);
    bool usable = !c.usable;
    EXPECT_DOUBLE_EQ(Decode(GpsRecord(f), &usable).sUTC, c.want) << c.what;
    EXPECT_EQ(usable, c.usable) << c.what;
  }
}

TEST(GSample, BytesAreSignedCounts) {
  const uint8_t bytes[3] = {0x10, 0xF0, 0x80};
  const TGSensorData s = DecodeGSample(std::span<const uint8_t, 3>(bytes, 3));
  EXPECT_EQ(s.x, 16);
  EXPECT_EQ(s.y, -16);
  EXPECT_EQ(s.z, -128);
  const uint8_t edges[3] = {0x7F, 0xFF, 0x00};
  const TGSensorData e = DecodeGSample(std::span<const uint8_t, 3>(edges, 3));
  EXPECT_EQ(e.x, 127);
  EXPECT_EQ(e.y, -1);
  EXPECT_EQ(e.z, 0);
}

TEST(GraphValues, ChangeWidenedOverTwoSamplesInTheSameDirection) {
  const struct {
    std::vector<int32_t> samples;
    std::vector<int32_t> graph;
  } cases[] = {
      {{0, 4, 6, 3, 3}, {2, 4, 6, -3, 0}},
      {{0, -3}, {-1, -3}},              // the first value truncates toward zero
      {{0, 10, 5, 6}, {5, 10, -5, 1}},  // a change against the direction of the last two is not widened
      {{127, -128, 127}, {-127, -255, 255}},
      {{5}, {0}},  // one sample has no change
      {{}, {}},
  };
  for (const auto& c : cases) {
    // The three axes carry the series, its negation and a constant, so a mix-up shows.
    std::vector<TGSensorData> samples;
    for (int32_t s : c.samples) samples.push_back({s, -s, 7});
    const std::vector<TGSensorData> graph = GraphValues(samples);
    ASSERT_EQ(graph.size(), c.graph.size());
    for (size_t i = 0; i < graph.size(); ++i) {
      EXPECT_EQ(graph[i].x, c.graph[i]) << "sample " << i;
      EXPECT_EQ(graph[i].y, -c.graph[i]) << "sample " << i;
      EXPECT_EQ(graph[i].z, 0) << "sample " << i;
    }
  }
}

TEST(DayCount, EncodesAndDecodesCivilDateTimes) {
  const struct {
    CivilDateTime t;
    double days;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0},
      {{2000, 1, 1, 0, 0, 0}, 36526},
      {{2024, 5, 31, 12, 34, 56}, kMay31At123456},
      {{1899, 12, 29, 6, 0, 0}, -1.25},  // before the origin the time still counts forward
  };
  for (const auto& c : cases) {
    double days = -1e9;
    ASSERT_TRUE(EncodeDateTime(c.t, &days));
    EXPECT_DOUBLE_EQ(days, c.days);
    CivilDateTime back;
    ASSERT_TRUE(DecodeDateTime(c.days, &back));
    EXPECT_EQ(back, c.t);
  }
  CivilDateTime t;
  ASSERT_TRUE(DecodeDateTime(45443.9999999, &t));  // rounds up into the next day
  EXPECT_EQ(t, (CivilDateTime{2024, 6, 1, 0, 0, 0}));
  EXPECT_FALSE(DecodeDateTime(std::numeric_limits<double>::quiet_NaN(), &t));
  EXPECT_FALSE(DecodeDateTime(1e12, &t));
  const double today = LocalTodayDays();
  EXPECT_EQ(today, std::floor(today));
  EXPECT_GT(today, 45000);
}

}  // namespace
}  // namespace brivan::telemetry
