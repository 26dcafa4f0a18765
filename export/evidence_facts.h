// What the evidence package says about a clip in words: the camera's clock
// from the clip's name, the text burned in for each second, the times and
// places of the report. The arithmetic behind them (positions, distance, top
// speed, the largest knock) is telemetry's (telemetry/range_facts.h).
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/evidence_package.h"
#include "telemetry/events.h"
#include "telemetry/readers.h"

namespace brivan::exporting {

// The camera names a clip after the moment it started on its own clock:
// four letters of the category, then yymmdd_hhmmss ("FILE240531_123400.AVI").
// Nothing when the name does not carry a valid time.
std::optional<QDateTime> CameraClockStart(const std::string& fileName);

// The category folder the camera writes a clip's type into ("Normal",
// "Emergency", "Manual", "Parking"), from the first four letters of its
// name; "unknown" for any other name.
QString ClipCategory(const std::string& fileName);

// The lines under the rear picture for each second of a clip of `lengthUs`:
// camera-clock date and time, the GPS time when the fix has one, speed,
// latitude, longitude, the three G values.
std::vector<QStringList> SecondLines(const telemetry::ClipTelemetry& t, std::optional<QDateTime> cameraStart,
                                     int64_t lengthUs);

// The text under the rear picture through a clip of `lengthUs`: each
// second's lines, with the G line following the samples instead of one a
// second. Each block holds at least one picture (`pictureUs`) and shows the
// largest sample of its time, so a knock between two seconds is on screen.
std::vector<TimedText> OverlayBlocks(const telemetry::ClipTelemetry& t, std::optional<QDateTime> cameraStart,
                                     int64_t lengthUs, int64_t pictureUs);

// The camera records 30 pictures a second: a block of the text is never shorter.
inline constexpr int64_t kPictureUs = 33'333;

// The events of a clip that touch [fromUs, toUs), by `rules`; the clip is its
// own drive for the rule of which fixes count.
std::vector<telemetry::ClipEvent> EventsInRange(const telemetry::ClipTelemetry& t, int64_t lengthUs,
                                                const telemetry::EventRules& rules, int64_t fromUs, int64_t toUs);
// The report's rows of `events` (EventColumns): time in the clip, camera
// clock, what, its size, the speed and the position of its second.
std::vector<QStringList> EventRows(const std::vector<telemetry::ClipEvent>& events, const telemetry::ClipTelemetry& t,
                                   std::optional<QDateTime> cameraStart);
// "knock above 1.00 G, braking by 12 km/h or more a second, speeding off".
QString EventRulesText(const telemetry::EventRules& rules);

// The flashes of the knocks among `events`.
std::vector<OverlayFlash> KnockFlashes(const std::vector<telemetry::ClipEvent>& events);

// The camera's clock against GPS time. The camera keeps the local time of
// the zone it was set to, so the two differ by that zone's offset from UTC
// (whole hours, or the half and three-quarter hours a few zones use, from
// UTC-12 to UTC+14) and, from the second the name is rounded to, at most
// kClockToleranceS besides.
inline constexpr int64_t kClockToleranceS = 2;
struct ClockDifference {
  int64_t differenceS = 0;  // camera minus GPS
  int64_t zoneS = 0;        // the zone offset nearest to it
  bool agrees = false;      // within kClockToleranceS of a zone's offset
  QString zoneText;         // "time zone UTC+09:00", "UTC+09:00 and 7 s more", "no time zone is 26 h from UTC"
};
ClockDifference CompareCameraClock(int64_t cameraMinusGpsS);

// The seconds of a clip that [fromUs, toUs) touches, [first, end): fix k
// covers second k.
std::pair<size_t, size_t> RangeSeconds(int64_t fromUs, int64_t toUs);

// The report's words on the two clocks at the range's first fix that carries
// a date: both times and their difference, and a warning when no time zone
// explains it.
struct ClockFacts {
  QString fact;
  QString warning;  // empty: none
};
ClockFacts CameraAgainstGps(const telemetry::ClipTelemetry& t, std::optional<QDateTime> cameraStart, int64_t fromUs,
                            int64_t toUs);

// "+9 h 00 min 07 s", "-0 h 00 min 03 s": a difference of clocks.
QString DurationText(int64_t seconds);

// "12.345 s": a moment or a length in the clip.
QString SecondsText(int64_t us);
// "2024-05-31 12:34:05" for the camera's clock at `us` into the clip.
QString ClockText(const QDateTime& start, int64_t us);
// The GPS time of a fix, "2024-05-31T12:34:05Z"; empty when it carries none.
QString GpsTimeText(const telemetry::ClipTelemetry& t, int fix);
// "37.552057, 127.025000"
QString PositionText(const telemetry::TGPSDATA& fix);

}  // namespace brivan::exporting
