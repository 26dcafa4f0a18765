// Decoding of the camera's 32-byte GPS record and 3-byte G sample, the graph
// values drawn from the samples, and the date-times the records carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "telemetry/records.h"

namespace brivan::telemetry {

inline constexpr size_t kGpsRecordBytes = 32;
inline constexpr size_t kGSampleBytes = 3;

// Degrees and minutes written as one number, 37.331234 for 37 degrees
// 33.1234 minutes, to decimal degrees. The sign applies to the whole value.
double DegMinToDegrees(double degMin);

// One GPS record. `localToday` is the value a record without a usable date
// gets: the current local date at midnight (see LocalTodayDays). A record
// whose date bytes form no real date is read as one without a date, so a
// damaged record never stops the read. `dateUsable`, when given, tells which
// case applied.
TGPSDATA DecodeGpsRecord(std::span<const uint8_t, kGpsRecordBytes> record, double localToday,
                         bool* dateUsable = nullptr);

// One G sample: three signed bytes x, y, z.
TGSensorData DecodeGSample(std::span<const uint8_t, kGSampleBytes> sample);

// The graph value of each sample and axis: the change over the last sample,
// widened to the change over the last two when that goes further the same way.
// The first value is half the change to the second sample; a single sample
// has no change and gets 0.
std::vector<TGSensorData> GraphValues(const std::vector<TGSensorData>& samples);

// A civil date and time without a zone.
struct CivilDateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

// Date-times are held as days since 1899-12-30 00:00 with the time of day as
// the fraction (the clip records' sUTC). Encoding answers false when the
// values form no real date and time.
bool EncodeDateTime(const CivilDateTime& t, double* days);
// Back to a civil date-time, rounded to the nearest second. False for a value
// that is not finite or lies outside the years 1..9999.
bool DecodeDateTime(double days, CivilDateTime* t);
// The current local date at 00:00:00, in the same day count.
double LocalTodayDays();

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// method; valid for every date the records can hold).
int64_t DaysFromCivil(int64_t y, int m, int d);
void CivilFromDays(int64_t z, int& y, int& m, int& d);

}  // namespace brivan::telemetry
