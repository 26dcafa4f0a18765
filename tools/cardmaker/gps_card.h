// A small card of another camera's MP4 clips carrying GPS in one of the forms
// of gps_forms.h: make-card --kind gps-box|camm|nmea-track|nmea-sidecar|
// nmea-ms-sidecar|gpx-sidecar. The clips are front-only H.264 MP4 named as
// such cameras name them ("2024_0531_123400_F.MP4") in Normal/.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cardmaker/gps_forms.h"
#include "cardmaker/telemetry.h"

namespace brivan::cardmaker {

// The camera's clock runs on local time (UTC+9 on the sample drive through
// Seoul) and writes it into the name and, as if it were UTC, into the movie
// header's creation time, as many cameras do; the receiver's fixes are UTC.
inline constexpr int kCameraZoneSeconds = 9 * 3600;

// "2024_0531_123400_F.MP4" for a clip starting at `start` on the camera's clock.
std::string GpsCardClipName(const CivilTime& start);

// Encodes a front-only H.264 MP4 of `seconds` at width x height with the
// camera clock `start` as its creation time. Returns an error text.
std::string EncodeMp4Clip(const std::string& path, const CivilTime& start, int seconds, int width, int height);

// The fixes and G samples of a clip on the camera's clock `start`, with the
// fixes' times moved to UTC.
ClipTelemetry UtcDrive(DriveSimulator& drive, const CivilTime& start, int seconds);

// Writes `clips` clips of `seconds` each into dir/Normal with GPS in `form`,
// printing a line per clip to `out`. Returns 0, or 1 with the reason on `err`.
int MakeGpsCard(const std::string& dir, GpsForm form, int clips, int seconds, std::ostream& out, std::ostream& err);

}  // namespace brivan::cardmaker
