// The time of day of a picture: the camera names each clip after the second
// its recording began, so its clock at a picture is that start plus the
// picture's position; the GPS receiver's own clock (UTC) comes with the fix
// the camera stored for that second.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/decode.h"
#include "telemetry/records.h"

namespace brivan::telemetry {

// No time known.
inline constexpr int64_t kNoClockMs = std::numeric_limits<int64_t>::min();

// The recording start in a clip's name "FILEyyMMdd_HHmmss..." (and EMER,
// MANU, PARK, in the camera's capitals); a path is taken by its last part.
// False for any other name or an impossible date or time.
bool ClipNameStart(std::string_view fileName, CivilDateTime* start);

// Milliseconds since 1970-01-01 00:00 of a civil date-time, on no zone.
int64_t CivilMs(const CivilDateTime& t);

// The fix time of a record (sUTC, days since 1899-12-30) in the same count,
// rounded to the millisecond; kNoClockMs for a value that is not finite.
int64_t DaysToMs(double days);

// What the clip's name and records say of the picture at `positionUs`.
struct PictureMoment {
  int64_t positionUs = 0;
  int64_t cameraMs = kNoClockMs;  // the camera's clock, to the millisecond
  bool hasFix = false;            // the camera stored a fix for this second
  TGPSDATA fix;
  int64_t gpsMs = kNoClockMs;     // the fix's UTC time, when its date is usable
};

// The camera stores fix k for second k of the clip. `dateUsable` tells, per
// fix, whether its date is the receiver's (see ClipTelemetry); a missing
// entry counts as not usable.
PictureMoment MomentOf(std::string_view fileName, int64_t positionUs, const std::vector<TGPSDATA>& gps,
                       const std::vector<bool>& dateUsable);

// "2024/05/31 12:34:04.133".
std::string ClockText(int64_t ms);
// "20240531_123404.133", for file names.
std::string ClockFileStamp(int64_t ms);
// "12:34:04".
std::string TimeOfDayText(int64_t ms);

}  // namespace brivan::telemetry
