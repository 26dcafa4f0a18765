// Speed, time text, fix selection, the map's script call and the G-sensor
// cursor arithmetic.
#include "display/telemetry_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace brivan::display {

namespace {

// Rounds to the nearest integer, halves to even (the default rounding mode).
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

std::optional<int> SpeedInUnit(int32_t kmh, int unit) {
  // This test comes before the unit switch, so a damaged record shows 0 even for an unknown unit.
  if (kmh >= 300) return 0;
  switch (unit) {
    case kUnitKmh: return kmh;
    // For example, 100 km/h times 0.621371 is 62.1371, which rounds to 62 mph.
    case kUnitMph: return RoundEven(kmh * 0.621371);
    case kUnitKnots: return RoundEven(kmh * 0.539957);
    default: return std::nullopt;
  }
}

QString TimeText(int64_t ptsUs) {
  if (ptsUs == kNoPtsUs) return QStringLiteral("N/A");
  // Division truncates toward zero, as the players' positions are counted.
  const long long secs = ptsUs / 1000000, rem = ptsUs % 1000000;
  char text[64];
  // For example, 3725042000 µs gives secs 3725 and rem 42000, so the text is "01:02:05.042": hours
  // 3725/60/60, minutes 62%60, seconds 3725%60, and milliseconds 42.
  std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld.%.3lld", (secs / 60) / 60, (secs / 60) % 60, secs % 60,
                rem * 1000 / 1000000);
  return QString::fromLatin1(text);
}

// Truncation keeps a position within the second of its fix, so 1999999 µs still maps to fix 1.
int64_t GpsSecond(int64_t ptsUs) { return ptsUs / 1000000; }

bool FixGoesToMap(const telemetry::TGPSDATA& fix, double defaultLat, double defaultLon) {
  const bool onGlobe = fix.dwLat >= -90.0 && fix.dwLat <= 90.0 && fix.dwLon >= -180.0 && fix.dwLon <= 180.0;
  return onGlobe && fix.dwLat != defaultLat && fix.dwLon != defaultLon;
}

namespace {

bool HasTimeOfDay(double utcDays) { return std::isfinite(utcDays) && utcDays != std::floor(utcDays); }

}  // namespace

bool StartsTrack(int lastDrawnSecond, int64_t second, double lastDrawnUtcDays, double fixUtcDays) {
  // Within a clip the UTC times play no part, and a repeated second continues the line.
  if (lastDrawnSecond >= 0) return second < lastDrawnSecond;
  if (!HasTimeOfDay(lastDrawnUtcDays) || !HasTimeOfDay(fixUtcDays)) return true;
  // Whole seconds: the times are stored as fractions of a day.
  const double gapSeconds = std::round((fixUtcDays - lastDrawnUtcDays) * 86400.0);
  return gapSeconds < 0 || gapSeconds > kJoinGapSeconds;
}

QString ScriptNumber(double value) {
  if (value == 0 || !std::isfinite(value)) return QStringLiteral("0");
  // Fifteen significant digits, correctly rounded and independent of the
  // C and Qt locales: "d.dddddddddddddde±x".
  char sci[64];
  // The precision counts digits after the point, so 14 plus the leading digit gives 15 significant
  // digits.
  const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
  std::string s(sci, res.ptr);
  std::string sign;
  if (s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  const size_t e = s.find('e');
  const int exponent = std::atoi(s.c_str() + e + 1);
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);  // 15 digits
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  // The threshold tests the value itself, so 0.000001 gives digits "1" and exponent -6, written as
  // "1E-6".
  if (std::fabs(value) < 0.00001) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out.append(1, '.').append(digits, 1, std::string::npos);
    out.append(1, 'E').append(std::to_string(exponent));
  } else if (exponent >= 0) {
    // For example, 35.5 has digits "355" and exponent 1, so two whole digits give "35.5"; 1200 has
    // digits "12" and exponent 3, padded to "1200".
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out = digits + std::string(whole - digits.size(), '0');
    } else {
      out.assign(digits, 0, whole).append(1, '.').append(digits, whole, std::string::npos);
    }
  } else {
    // For example, 0.0025 has exponent -3, so two zeros go between "0." and "25".
    out.assign("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  }
  return QString::fromStdString(sign + out);
}

QString SetLatLagCall(double lat, double lon, bool startsTrack) {
  // The same flag fills both final arguments.
  const int f = startsTrack ? 1 : 0;
  return QStringLiteral("setLatLag(%1, %2, %3, %4, %5)")
      .arg(ScriptNumber(lat), ScriptNumber(lon), QString::number(kStreetZoom), QString::number(f), QString::number(f));
}

QString GValueText(int32_t counts, const QLocale& locale) {
  QLocale l = locale;
  l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
  // For example, 24 counts is 1.5 G, shown as "1.500".
  return l.toString(counts / 16.0, 'f', 3);
}

int SensorCursorLeft(int barPosition, int barMaximum, int graphWidth) {
  const double f = barMaximum > 0 ? static_cast<double>(barPosition) / barMaximum : 0.0;
  // At position 0 this gives 45, which is 15 for the graph's offset plus image x 30; at the
  // maximum it gives graphWidth + 10.
  return RoundEven(f * (graphWidth - 35)) + 45;
}

int SensorIndexAt(int barPosition, int barMaximum, int sampleCount) {
  const double f = barMaximum > 0 ? static_cast<double>(barPosition) / barMaximum : 0.0;
  // At the maximum, idx equals sampleCount and falls out of range, giving -1; a zero maximum
  // selects sample 0.
  const int idx = RoundEven(f * sampleCount);
  return idx >= 0 && idx < sampleCount ? idx : -1;
}

}  // namespace brivan::display
