// brivan-cli telemetry: the GPS fixes and G samples of clips, read by the same
// readers the player uses, as JSON, CSV, GPX or KML.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "telemetry/readers.h"

namespace brivan::cli {

// brivan-cli telemetry [--format json|csv|gpx|kml] CLIP...
// Exit 0 when every clip was read, 1 when a reader refused a clip, 2 for bad
// arguments, an unknown extension or a file that cannot be opened.
int TelemetryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A line on a map: a name (none when empty) and the fixes of one clip per
// segment. Fixes without a real position are left out.
struct Track {
  std::string name;
  std::vector<const telemetry::ClipTelemetry*> segments;
};

// GPX 1.1: a <trk> per track, a <trkseg> per segment, each point with its
// time when the fix carries a usable date.
void WriteGpxTracks(std::ostream& out, const std::vector<Track>& tracks);

// KML: a Placemark per track holding the points of all its segments as one
// line (a single point as a Point); a track without a point is left out.
void WriteKmlTracks(std::ostream& out, const std::vector<Track>& tracks);

// One clip's track in the command's csv, gpx or kml form, for other commands
// that write track files (the evidence package).
enum class TrackFormat { kCsv, kGpx, kKml };
void WriteTrack(TrackFormat format, std::ostream& out, const std::string& path, const telemetry::ReadResult& result);

// One row per G sample: its index, its second in a clip of `clipSeconds`
// (empty when unknown), the raw x, y, z and the graph values, in 1/16 G.
void WriteGSensorCsv(std::ostream& out, const telemetry::ReadResult& result, double clipSeconds);

}  // namespace brivan::cli
