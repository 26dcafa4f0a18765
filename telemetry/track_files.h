// The track files: the GPS fixes of one or more clips as JSON, CSV, GPX or
// KML, and a clip's G samples as CSV. brivan-cli prints them; the evidence
// package and the window's track export save them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "telemetry/readers.h"

namespace brivan::telemetry {

// One clip's telemetry as its reader gave it, named by the clip's path.
struct ClipRead {
  std::string path;
  ReadResult result;
  // The clip's second of the first fix: a part of a clip keeps the seconds
  // of the whole in the CSV's rows.
  size_t firstSecond = 0;
};

// json: per clip, whether the reader took it and its blocks were found, every
//       fix, the raw G samples and the graph values (one object for a single
//       clip, an array for several)
// csv:  one row per GPS fix: clip, second, time, lat, lon, speed_kmh, altitude
// gpx:  GPX 1.1: one track, one segment per clip the reader took
// kml:  KML: a line per clip
enum class TrackFormat { kJson, kCsv, kGpx, kKml };

// Several clips in one document, in the order given.
void WriteClipTracks(TrackFormat format, std::ostream& out, const std::vector<ClipRead>& clips);
// One clip's document.
void WriteTrack(TrackFormat format, std::ostream& out, const std::string& path, const ReadResult& result);

// One clip's part of a line: its fixes, and which of them the line holds
// (a drive's counted fixes, drive_fixes.h); with no mask, every fix with a
// real position. `name` names the clip in a CSV file.
struct TrackSegment {
  const ClipTelemetry* gps = nullptr;
  std::vector<bool> counted;
  std::string name;
};

// A line on a map: a name (none when empty) and one segment per clip.
struct Track {
  std::string name;
  std::vector<TrackSegment> segments;
};

// GPX 1.1: a <trk> per track, a <trkseg> per segment, each point with its
// time when the fix carries a usable date.
void WriteGpxTracks(std::ostream& out, const std::vector<Track>& tracks);

// CSV: one row per fix a track holds: track, clip, second, time, lat, lon,
// speed_kmh, altitude.
void WriteCsvTracks(std::ostream& out, const std::vector<Track>& tracks);

// KML: a Placemark per track holding the points of all its segments as one
// line (a single point as a Point); a track without a point is left out.
void WriteKmlTracks(std::ostream& out, const std::vector<Track>& tracks);

// One row per G sample: its index, its second in a clip of `clipSeconds`
// (empty when unknown), the raw x, y, z and the graph values, in 1/16 G.
// Only the samples [fromSample, toSample) when given: a part of a clip, its
// rows numbered as in the whole.
void WriteGSensorCsv(std::ostream& out, const ReadResult& result, double clipSeconds, size_t fromSample = 0,
                     size_t toSample = static_cast<size_t>(-1));

}  // namespace brivan::telemetry
