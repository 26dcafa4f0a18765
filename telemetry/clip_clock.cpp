// The camera's and the GPS receiver's clocks of a picture (see clip_clock.h).
#include "telemetry/clip_clock.h"

#include <cmath>
#include <cstdio>

namespace brivan::telemetry {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Subtracting these days turns a record's day count into days since 1970.
constexpr int64_t kEpochOffsetDays = 25569;  // 1899-12-30 to 1970-01-01

struct Parts {
  int year, month, day, hour, minute, second, ms;
};

// Rounds toward negative infinity: FloorDiv(-1, 86400000) is -1 where plain division gives 0, so
// one millisecond before 1970 splits into 1969-12-31 23:59:59.999.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// After the floor division, `rest` is always 0..86399999, so the hour, minute, second and
// millisecond are never negative.
Parts Split(int64_t ms) {
  const int64_t days = FloorDiv(ms, kMsPerDay);
  int64_t rest = ms - days * kMsPerDay;
  Parts p{};
  CivilFromDays(days, p.year, p.month, p.day);
  p.hour = static_cast<int>(rest / 3600000);
  rest %= 3600000;
  p.minute = static_cast<int>(rest / 60000);
  rest %= 60000;
  p.second = static_cast<int>(rest / 1000);
  p.ms = static_cast<int>(rest % 1000);
  return p;
}

}  // namespace

bool ClipNameStart(std::string_view fileName, CivilDateTime* start) {
  if (const size_t slash = fileName.find_last_of("/\\"); slash != std::string_view::npos)
    fileName.remove_prefix(slash + 1);
  // The name needs four letters, yyMMdd at 4..9, '_' at 10 and HHmmss at 11..16, so 17 characters
  // at least.
  if (fileName.size() < 17 || fileName[10] != '_') return false;
  const std::string_view prefix = fileName.substr(0, 4);
  if (prefix != "FILE" && prefix != "EMER" && prefix != "MANU" && prefix != "PARK") return false;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    // Pairs 0..2 start at 4, 6, 8; pairs 3..5 skip the '_' and start at 11, 13, 15:
    // "FILE240531_123400" gives 24, 05, 31, 12, 34, 00.
    const size_t at = 4 + 2 * static_cast<size_t>(i) + (i >= 3 ? 1 : 0);
    const char a = fileName[at], b = fileName[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    v[i] = (a - '0') * 10 + (b - '0');
  }
  const CivilDateTime t{2000 + v[0], v[1], v[2], v[3], v[4], v[5]};
  double days = 0;
  // Only the check matters here; the day count is dropped.
  if (!EncodeDateTime(t, &days)) return false;
  *start = t;
  return true;
}

int64_t CivilMs(const CivilDateTime& t) {
  // The 1000LL keeps the seconds-of-day product in 64 bits.
  return DaysFromCivil(t.year, t.month, t.day) * kMsPerDay + (t.hour * 3600 + t.minute * 60 + t.second) * 1000LL;
}

int64_t DaysToMs(double days) {
  // Values past three million days are answered with kNoClockMs, keeping the product well inside
  // 64 bits.
  if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return kNoClockMs;
  // Before 1899-12-30 the fraction counts forward from the (negative) day.
  const double whole = std::trunc(days);
  const double fraction = std::fabs(days - whole);
  // For -1.25 the whole part is -1 and the fraction 0.25, giving day -1 at 06:00 rather than
  // 1899-12-28 18:00.
  return (static_cast<int64_t>(whole) - kEpochOffsetDays) * kMsPerDay + std::llround(fraction * kMsPerDay);
}

PictureMoment MomentOf(std::string_view fileName, int64_t positionUs, const std::vector<TGPSDATA>& gps,
                       const std::vector<bool>& dateUsable) {
  PictureMoment m;
  m.positionUs = positionUs < 0 ? 0 : positionUs;
  CivilDateTime start;
  // The position is truncated to the millisecond: 4133500 µs adds 4133 ms to the start.
  if (ClipNameStart(fileName, &start)) m.cameraMs = CivilMs(start) + m.positionUs / 1000;
  // Position 4.1335 s reads fix 4; a position past the last fix leaves hasFix false.
  const int64_t second = m.positionUs / 1000000;
  if (second < static_cast<int64_t>(gps.size())) {
    const size_t k = static_cast<size_t>(second);
    m.hasFix = true;
    m.fix = gps[k];
    if (k < dateUsable.size() && dateUsable[k]) m.gpsMs = DaysToMs(m.fix.sUTC);
  }
  return m;
}

std::string ClockText(int64_t ms) {
  // Each formatter answers kNoClockMs with an empty string.
  if (ms == kNoClockMs) return {};
  const Parts p = Split(ms);
  char text[48];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.ms);
  return text;
}

std::string ClockFileStamp(int64_t ms) {
  if (ms == kNoClockMs) return {};
  const Parts p = Split(ms);
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.ms);
  return text;
}

std::string TimeOfDayText(int64_t ms) {
  if (ms == kNoClockMs) return {};
  const Parts p = Split(ms);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  return text;
}

}  // namespace brivan::telemetry
