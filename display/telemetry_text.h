// The numbers and texts the telemetry display shows or hands to the map page:
// speed in the chosen unit, the time text, which fix belongs to a position,
// which fixes reach the map, the map's script call, and the G-sensor cursor
// and value labels. Plain functions, so they are tested without a window.
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <limits>
#include <optional>

#include "telemetry/records.h"

namespace brivan::display {

// The players' "no time" value.
inline constexpr int64_t kNoPtsUs = std::numeric_limits<int64_t>::min();

// Speed units of the settings file: 0 km/h, 1 mi/h, 2 knots.
inline constexpr int kUnitKmh = 0, kUnitMph = 1, kUnitKnots = 2;

// The LED value for a fix's speed in km/h: 300 km/h or more is a damaged
// record and shows 0; miles and knots are rounded, halves to even. Nothing
// for an unknown unit: the LED keeps what it shows.
std::optional<int> SpeedInUnit(int32_t kmh, int unit);

// "hh:mm:ss.mmm" of a position in microseconds, "N/A" for kNoPtsUs.
QString TimeText(int64_t ptsUs);

// The index of the GPS fix for a position: the camera stores one fix per
// second, so fix k belongs to second k of the clip, for clips of any length.
int64_t GpsSecond(int64_t ptsUs);

// True when the fix lies on the globe (both bounds included, NaN fails) and
// its latitude and its longitude both differ from the configured default
// position, which the camera writes while it has no fix.
bool FixGoesToMap(const telemetry::TGPSDATA& fix, double defaultLat, double defaultLon);

// How far apart the last fix of one clip and the first of the next may lie
// for the map to draw them as one line: the camera starts the next clip
// within a second or two of the last.
inline constexpr double kJoinGapSeconds = 5;

// True when the fix of `second` starts a new line on the map. Within a clip
// (`lastDrawnSecond`, the second of the fix last drawn of this clip, is 0 or
// more) only a jump backwards does, so no line is drawn back across the route.
// The first fix drawn of a clip (`lastDrawnSecond` -1) continues the line when
// its time follows the time of the fix last drawn, of the clip before, by no
// more than kJoinGapSeconds; a time that goes back, or a fix without a time,
// starts a new line. Times are fix times (sUTC, days); one without a time of
// day (0, or midnight exactly, which the camera writes for a fix without a
// date) is taken as unknown.
bool StartsTrack(int lastDrawnSecond, int64_t second, double lastDrawnUtcDays, double fixUtcDays);

// The map zoom at the first position of a session: street level. Later
// positions keep the zoom the user chose.
inline constexpr int kStreetZoom = 16;

// A number as a script literal: up to 15 significant digits, no trailing
// zeros, no decimal point for whole numbers, always a full stop, exponent
// form only below 0.00001 in magnitude ("35.5", "0", "1E-6").
QString ScriptNumber(double value);

// "setLatLag(35.5, 139.25, 16, 0, 0)": the position, the zoom for the first
// position of a session (kStreetZoom), and twice 1 when the call starts a new
// line (else 0).
QString SetLatLagCall(double lat, double lon, bool startsTrack);

// A G value (counts of 1/16 G) as the labels show it: "0.000" with the
// locale's decimal separator and minus sign, no group separators.
QString GValueText(int32_t counts, const QLocale& locale = QLocale());

// The cursor line's left edge for a seek-bar position, in the coordinates of
// the graph's parent (the graph sits 15 pixels in): image x 30 at the start,
// image x graphWidth - 5 at the end.
int SensorCursorLeft(int barPosition, int barMaximum, int graphWidth);

// The G sample under the cursor, or -1 when there is none (no samples, or the
// bar at its very end).
int SensorIndexAt(int barPosition, int barMaximum, int sampleCount);

}  // namespace brivan::display
