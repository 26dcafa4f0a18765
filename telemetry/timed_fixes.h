// Fixes and accelerations as other cameras' files hold them, each with its
// own time, and their placing on the clip's seconds: the program shows fix k
// at second k of the clip, so a fix goes to the second the file dates it at,
// not to its place in the list. A receiver that starts late, drops a second
// or writes five fixes a second still lands each fix where it was taken.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "telemetry/clip_clock.h"
#include "telemetry/readers.h"

namespace brivan::telemetry {

inline constexpr double kNoSeconds = std::numeric_limits<double>::quiet_NaN();

struct TimedFix {
  // Where the file puts the fix in the clip, in seconds from its start (a
  // timed track's sample time); NaN when only the receiver's clock dates it.
  double clipSeconds = kNoSeconds;
  int64_t utcMs = kNoClockMs;  // the receiver's date and time, when the fix carries them
  double lat = 0;              // decimal degrees, south negative
  double lon = 0;              // decimal degrees, west negative
  double speedKmh = 0;
  double altitudeM = kNoSeconds;  // NaN: not given
  double courseDeg = kNoSeconds;  // NaN: not given
};

// One acceleration in G on the camera's axes (x left/right, y up/down, z
// front/rear), at its place in the clip.
struct TimedAcceleration {
  double clipSeconds = 0;
  double x = 0;
  double y = 0;
  double z = 0;
};

// What the clip's headers say of its time.
struct ClipTiming {
  int64_t durationUs = -1;          // -1: not known; then no fix is left out for lying past the end
  int64_t startUtcMs = kNoClockMs;  // the movie's creation time; kNoClockMs: not known
};

// The most a camera's clock in the movie header may stand off the receiver's
// UTC and still be taken for the same moment in another zone.
inline constexpr int64_t kMaxZoneOffsetMs = 14 * 3600 * 1000LL;

// Places the fixes on the clip's seconds:
// - a fix with clipSeconds goes to floor(clipSeconds);
// - a fix dated only by its UTC time goes to its time since the clip's start.
//   Cameras write either UTC or their local clock as the start, so the
//   difference of the first dated fix from the start, rounded to a quarter
//   hour, is taken for the zone when it is within kMaxZoneOffsetMs; farther
//   off, the fixes are of another time and fall outside the clip. With no
//   start known, the first dated fix is second 0;
// - a fix with neither (no time at all) takes the next second after the last.
// The first fix of a second is kept. Fixes before second 0 or past the clip's
// end are counted in fixesOutsideClip; fixes off the earth in fixesLeftOut.
// Seconds without a fix hold a record with no position (byValid 'V'), as the
// camera's own blocks do. Accelerations outside the clip are dropped; the
// rest become samples in 1/16 G (clamped to the camera's -128..127).
// `gpsFound` says whether the source held GPS at all (a file with no fix).
ClipTelemetry PlaceFixes(const std::vector<TimedFix>& fixes, const std::vector<TimedAcceleration>& accelerations,
                         const ClipTiming& timing, bool gpsFound, double localToday);

// Milliseconds since 1970 of "YYYY:MM:DD HH:MM:SS[.fff][Z|+hh:mm]" (ExifTool)
// or "YYYY-MM-DDTHH:MM:SS[.fff][Z|+hh:mm]" (GPX); kNoClockMs for anything else.
int64_t ParseDateTimeMs(std::string_view text);

}  // namespace brivan::telemetry
