// Speed units, the time text, which fixes reach the map and as which track,
// the map's call text and the G value labels.
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "display/telemetry_text.h"

using namespace brivan::display;

namespace {

// Switches Qt's default locale, and the C library's where a comma locale is
// installed, to a comma decimal separator for one test.
class CommaLocale {
 public:
  CommaLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
      if (std::setlocale(LC_ALL, name)) break;
  }
  ~CommaLocale() {
    QLocale::setDefault(QLocale::system());
    std::setlocale(LC_ALL, saved_.c_str());
  }

 private:
  std::string saved_;
};

}  // namespace

TEST(SpeedInUnit, ConvertsRoundsAndCapsAt300) {
  const struct {
    int kmh, unit;
    std::optional<int> shown;
  } cases[] = {
      {100, kUnitKmh, 100}, {100, kUnitMph, 62},  {100, kUnitKnots, 54},  // 62.1371, 53.9957
      {299, kUnitKmh, 299}, {299, kUnitMph, 186}, {299, kUnitKnots, 161},
      {300, kUnitKmh, 0},   {300, kUnitMph, 0},   {300, kUnitKnots, 0},
      {0, kUnitMph, 0},     {7, kUnitMph, 4},     {1, kUnitKnots, 1},
      {100, 3, std::nullopt},  // unknown unit: the LED keeps its value
      {300, 3, 0},             // a damaged speed shows 0 whatever the unit
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpeedInUnit(c.kmh, c.unit), c.shown) << c.kmh << " km/h in unit " << c.unit;
}

TEST(TimeText, HoursMinutesSecondsMilliseconds) {
  const struct {
    int64_t ptsUs;
    const char* text;
  } cases[] = {
      {3'723'456'000, "01:02:03.456"},
      {0, "00:00:00.000"},
      {59'999'999, "00:00:59.999"},  // milliseconds are cut, not rounded
      {360'000'000'000, "100:00:00.000"},
      {kNoPtsUs, "N/A"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeText(c.ptsUs), QString::fromLatin1(c.text)) << c.ptsUs;
}

TEST(GpsSecond, IsTheWholeSecondWithoutWrapping) {
  EXPECT_EQ(GpsSecond(3'723'456'000), 3723);
  EXPECT_EQ(GpsSecond(75'300'000), 75);  // the fix of second 75, not of second 15
  EXPECT_EQ(GpsSecond(999'999), 0);
}

TEST(FixGoesToMap, BoundsIncludedNaNAndDefaultPositionExcluded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double defLat = 35.0, defLon = 139.0;
  const struct {
    double lat, lon;
    bool sent;
  } cases[] = {
      {90, -180, true},         {-90, 180, true},       {35.5, 139.25, true},
      {90.000001, 10, false},   {10, -180.000001, false},
      {nan, 10, false},         {10, nan, false},
      {35.0, 140.0, false},     // same latitude as the default, other longitude
      {36.0, 139.0, false},     // same longitude as the default
  };
  for (const auto& c : cases) {
    brivan::telemetry::TGPSDATA fix;
    fix.dwLat = c.lat;
    fix.dwLon = c.lon;
    EXPECT_EQ(FixGoesToMap(fix, defLat, defLon), c.sent) << c.lat << ", " << c.lon;
  }
}

TEST(StartsTrack, OnlyBackwardJumpsAndClipsThatDoNotFollowOn) {
  const double day = 45443;                   // 2024-05-31
  const double t = day + (12 * 3600 + 34 * 60 + 59) / 86400.0;  // 12:34:59, the last fix drawn
  const double s = 1 / 86400.0;
  const struct {
    int lastDrawn;
    int64_t second;
    double lastUtc, fixUtc;
    bool starts;
  } cases[] = {
      // Within a clip: forwards continues, also from its first seconds and by several seconds.
      {0, 1, t, t + s, false}, {1, 2, t, t + s, false}, {30, 45, t, t + 15 * s, false},
      {30, 5, t, t - 25 * s, true},  // back across the route
      {30, 30, t, t, false},         // the same second again
      // The first fix drawn of the next clip, by its time after the last fix drawn.
      {-1, 0, t, t + s, false}, {-1, 0, t, t, false}, {-1, 2, t, t + 5 * s, false},
      {-1, 0, t, t + 6 * s, true},   // a pause between the clips
      {-1, 0, t, t - 60 * s, true},  // an earlier clip
      {-1, 0, 0, t, true},           // nothing drawn yet this session
      {-1, 0, day, day, true},       // the camera's stand-in for a fix without a date
      {-1, 0, t, day + 1, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StartsTrack(c.lastDrawn, c.second, c.lastUtc, c.fixUtc), c.starts)
        << c.lastDrawn << " -> " << c.second << ", " << (c.fixUtc - c.lastUtc) * 86400 << " s";
}

TEST(ScriptNumber, FifteenDigitsFullStopExponentOnlyForTinyValues) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {35.5, "35.5"},         {139.25, "139.25"},         {0.0, "0"},
      {-0.0, "0"},            {90.0, "90"},               {-180.0, "-180"},
      {35.123456, "35.123456"}, {0.1 + 0.2, "0.3"},       {1.0 / 3.0, "0.333333333333333"},
      {-33.8567844, "-33.8567844"}, {0.00001, "0.00001"},  {-0.000012345, "-0.000012345"},
      {0.000001, "1E-6"},     {-1.5e-7, "-1.5E-7"},        {123456.789012345678, "123456.789012346"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptNumber(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(SetLatLagCall, UsesFullStopsInACommaLocale) {
  CommaLocale comma;
  EXPECT_EQ(SetLatLagCall(35.5, 139.25, false), "setLatLag(35.5, 139.25, 16, 0, 0)");
  EXPECT_EQ(SetLatLagCall(-33.856784, 151.215297, true), "setLatLag(-33.856784, 151.215297, 16, 1, 1)");
  EXPECT_EQ(SetLatLagCall(0, -0.5, false), "setLatLag(0, -0.5, 16, 0, 0)");
}

TEST(GValueText, SixteenthsWithThreeDecimalsInTheUsersLocale) {
  const struct {
    int32_t counts;
    const char* c;
    const char* german;
  } cases[] = {
      {16, "1.000", "1,000"},   {-8, "-0.500", "-0,500"},  {0, "0.000", "0,000"},
      {1, "0.063", "0,063"},    // 0.0625: halves round away from zero
      {-3, "-0.188", "-0,188"}, {1'600'000, "100000.000", "100000,000"},  // no group separator
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GValueText(c.counts, QLocale::c()), QString::fromLatin1(c.c));
    EXPECT_EQ(GValueText(c.counts, QLocale(QLocale::German, QLocale::Germany)), QString::fromLatin1(c.german));
  }
}

TEST(SensorCursor, BarWithoutRangeKeepsTheCursorAtTheStart) {
  // A bar not set up yet (maximum 0) must not divide by zero.
  EXPECT_EQ(SensorCursorLeft(0, 0, 559), 45);
  EXPECT_EQ(SensorIndexAt(0, 0, 0), -1);
  EXPECT_EQ(SensorIndexAt(0, 0, 10), 0);
}
