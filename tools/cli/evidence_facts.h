// What the evidence package says about a range of a clip, worked out from its
// telemetry: the camera's clock from the clip's name, the text burned in for
// each second, and the first and last position, distance, top speed and
// largest knock of the range.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/readers.h"

namespace brivan::cli {

// The camera names a clip after the moment it started on its own clock:
// four letters of the category, then yymmdd_hhmmss ("FILE240531_123400.AVI").
// Nothing when the name does not carry a valid time.
std::optional<QDateTime> CameraClockStart(const std::string& fileName);

// The category folder the camera writes a clip's type into ("Normal",
// "Emergency", "Manual", "Parking"), from the first four letters of its
// name; "unknown" for any other name.
QString ClipCategory(const std::string& fileName);

// A fix worth a position: a real place, not the 0,0 of a camera without a fix.
bool HasPosition(const telemetry::TGPSDATA& fix);

// The lines under the rear picture for each second of a clip of `lengthUs`:
// camera-clock date and time, speed, latitude, longitude, the three G values.
std::vector<QStringList> SecondLines(const telemetry::ClipTelemetry& t, std::optional<QDateTime> cameraStart,
                                     int64_t lengthUs);

// The graph sample of a clip of `lengthUs` with `count` samples shown at `us`
// (the samples are spread evenly over the clip); -1 when there is none.
int64_t SampleAt(int64_t us, int64_t lengthUs, size_t count);

struct RangeFacts {
  int firstFix = -1;      // index of the first and last fix with a position in the range
  int lastFix = -1;
  double distanceM = 0;   // along the fixes with a position
  int topSpeedKmh = -1;   // -1: no fix in the range
  int topSpeedFix = -1;
  int knockSample = -1;   // the graph sample with the largest absolute value in the range
  int knockValue = 0;     // in 1/16 G, absolute
  int64_t knockUs = -1;   // its moment in the clip
  int firstSample = -1;   // the range's graph samples, [firstSample, endSample)
  int endSample = -1;
};
RangeFacts FactsOfRange(const telemetry::ClipTelemetry& t, int64_t fromUs, int64_t toUs, int64_t lengthUs);

// "2024-05-31 12:34:05" for the camera's clock at `us` into the clip.
QString ClockText(const QDateTime& start, int64_t us);
// The GPS time of a fix, "2024-05-31T12:34:05Z"; empty when it carries none.
QString GpsTimeText(const telemetry::ClipTelemetry& t, int fix);
// "37.552057, 127.025000"
QString PositionText(const telemetry::TGPSDATA& fix);

}  // namespace brivan::cli
