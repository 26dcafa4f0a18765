// GPS files that other cameras write beside a clip: NMEA 0183 text (".gps",
// ".nmea"; some cameras put "[unix-ms]" in front of each line) and GPX.
// The parsers take any bytes: a line that is no sentence they know, a
// sentence whose checksum is wrong, a receiver's "no fix" are passed over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/timed_fixes.h"

namespace brivan::telemetry {

struct SidecarRead {
  std::vector<TimedFix> fixes;
  int64_t linesPassedOver = 0;  // lines (points) that held no fix we could take
};

// RMC sentences give the fix (time, date, position, speed in knots, course);
// a GGA sentence of the same second adds the altitude. Any talker ($GP, $GN,
// $GL ...). A fix is dated by its RMC date and time; a line's "[unix-ms]"
// dates it when the sentence has no date.
SidecarRead ParseNmea(std::string_view text);

// <trkpt lat lon> (and <rtept>) with <ele>, <time>, <speed> (m/s), <course>.
SidecarRead ParseGpx(std::string_view text);

enum class SidecarKind { kNone, kNmea, kGpx };

// The GPS file beside a clip: the clip's name with ".gps", ".nmea" or ".gpx"
// (either letter case), taken in that order. A pair's GPS file is named after
// its front clip, which is the path the callers read. kNone when none is there.
SidecarKind FindSidecar(const std::string& clipPath, std::string* sidecarPath);

// The largest GPS file read: a day of fixes ten times a second as NMEA.
inline constexpr int64_t kMaxSidecarBytes = 64LL * 1024 * 1024;

}  // namespace brivan::telemetry
