// brivan-cli telemetry: the GPS fixes and G samples of clips, read by the same
// readers the player uses, as JSON, CSV, GPX or KML.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace brivan::cli {

// brivan-cli telemetry [--format json|csv|gpx|kml] CLIP...
// Exit 0 when every clip was read, 1 when a reader refused a clip, 2 for bad
// arguments, an unknown extension or a file that cannot be opened.
int TelemetryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace brivan::cli
