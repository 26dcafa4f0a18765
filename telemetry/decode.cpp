// GPS record and G sample decoding, graph values and the day-count dates.
#include "telemetry/decode.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace brivan::telemetry {

namespace {

// Days between 1970-01-01 and 1899-12-30, the origin of the records' dates.
constexpr int64_t kEpochOffsetDays = 25569;


bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

double LeDouble(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int32_t LeInt32(const uint8_t* p) {
  const uint32_t bits = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(bits);
}

// Stored degrees-and-minutes (3733.1234) to decimal degrees with 6 decimals.
// nearbyint rounds halves to even in the default rounding mode; it also keeps
// values too large for any integer type defined.
double CoordinateFromRecord(const uint8_t* p) {
  return std::nearbyint(DegMinToDegrees(LeDouble(p) / 100.0) * 1000000.0) / 1000000.0;
}

int32_t SignedByte(uint8_t b) { return b <= 127 ? b : b - 256; }

}  // namespace

int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

double DegMinToDegrees(double degMin) {
  const double whole = std::trunc(degMin);
  return whole + (degMin - whole) * 100.0 / 60.0;
}

TGPSDATA DecodeGpsRecord(std::span<const uint8_t, kGpsRecordBytes> record, double localToday, bool* dateUsable) {
  const uint8_t* r = record.data();
  TGPSDATA fix;
  fix.dwLat = CoordinateFromRecord(r);
  fix.dwLon = CoordinateFromRecord(r + 8);
  const int32_t altitude = LeInt32(r + 16);
  fix.lAltitude = altitude >= 0 ? altitude : 0;
  fix.usSpeed = r[21] == 0xFF ? 0 : r[20] + 256 * r[21];

  // The camera writes FF as the year while it has no fix yet, and a zero speed
  // low byte is taken as "no date" too.
  bool usable = false;
  if (r[22] != 0xFF && r[20] != 0x00) {
    const CivilDateTime t{2000 + r[22], r[23], r[24], r[25], r[26], r[27]};
    usable = EncodeDateTime(t, &fix.sUTC);
  }
  if (!usable) fix.sUTC = localToday;
  if (dateUsable) *dateUsable = usable;

  fix.byDirection = r[28];
  fix.byValid = r[29];
  fix.byVersion = r[30];
  fix.byReserved = r[31];
  return fix;
}

TGSensorData DecodeGSample(std::span<const uint8_t, kGSampleBytes> sample) {
  return {SignedByte(sample[0]), SignedByte(sample[1]), SignedByte(sample[2])};
}

std::vector<TGSensorData> GraphValues(const std::vector<TGSensorData>& samples) {
  const size_t n = samples.size();
  std::vector<TGSensorData> graph(n);
  if (n < 2) return graph;  // one sample: no change to show
  auto axis = [&](int32_t TGSensorData::*a) {
    graph[0].*a = (samples[1].*a - samples[0].*a) / 2;  // C++ division truncates toward zero
    for (size_t i = 1; i < n; ++i) {
      const int32_t s = samples[i].*a;
      const int32_t d1 = s - samples[i - 1].*a;
      const int32_t d2 = s - samples[i >= 2 ? i - 2 : 0].*a;
      graph[i].*a = d1 > 0 ? std::max(d1, d2) : d1 < 0 ? std::min(d1, d2) : 0;
    }
  };
  axis(&TGSensorData::x);
  axis(&TGSensorData::y);
  axis(&TGSensorData::z);
  return graph;
}

bool EncodeDateTime(const CivilDateTime& t, double* days) {
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
      t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59) {
    return false;
  }
  const double date = static_cast<double>(DaysFromCivil(t.year, t.month, t.day) + kEpochOffsetDays);
  const double time = (t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
  // Before 1899-12-30 the day count is negative and the time of day still
  // counts forward, as the fraction's magnitude.
  *days = date >= 0 ? date + time : date - time;
  return true;
}

bool DecodeDateTime(double days, CivilDateTime* t) {
  // 0001-01-01 and 9999-12-31 in the day count.
  if (!std::isfinite(days) || days <= -693594.0 || days >= 2958466.0) return false;
  double whole = std::trunc(days);
  int64_t seconds = std::llround(std::fabs(days - whole) * 86400.0);
  if (seconds >= 86400) {
    seconds -= 86400;  // rounded up to the next midnight
    whole += 1;
  }
  CivilFromDays(static_cast<int64_t>(whole) - kEpochOffsetDays, t->year, t->month, t->day);
  t->hour = static_cast<int>(seconds / 3600);
  t->minute = static_cast<int>(seconds / 60 % 60);
  t->second = static_cast<int>(seconds % 60);
  return true;
}

double LocalTodayDays() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return static_cast<double>(kEpochOffsetDays);
  return static_cast<double>(DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + kEpochOffsetDays);
}

}  // namespace brivan::telemetry
