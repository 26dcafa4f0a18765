// The telemetry subcommand: its arguments, the reading of the clips and the
// exit status; the documents come from telemetry's own track writers.
#include "cli/telemetry_command.h"

#include <algorithm>
#include <ostream>

#include "telemetry/clip_telemetry.h"
#include "telemetry/decode.h"
#include "telemetry/readers.h"
#include "telemetry/track_files.h"

namespace brivan::cli {

namespace {

using telemetry::ClipKind;
using telemetry::ClipRead;
using telemetry::ReadResult;
using telemetry::ReadStatus;
using telemetry::TrackFormat;

// Printed to `out` for --help, and to `err` after the missing-clip message.
void PrintUsage(std::ostream& os) {
  os << "Usage: brivan-cli telemetry [--format json|csv|gpx|kml] CLIP...\n"
        "Reads the GPS and G-sensor blocks of AVI and MOV clips as the player does, and\n"
        "other cameras' GPS: the timed GPS of MP4 and MOV clips (through exiftool) or a\n"
        "GPS file beside the clip with its name (.gps or .nmea: NMEA; .gpx).\n\n"
        "  json  (default) per clip: every fix, the raw G samples and the graph values\n"
        "  csv   one row per GPS fix: clip, second, time, lat, lon, speed_kmh, altitude\n"
        "  gpx   GPX 1.1: one track, one segment per clip\n"
        "  kml   KML: a line per clip\n"
        "Several clips make one document, in the order given.\n"
        "A block is read up to 3 hours of records; fixes off the earth or faster than\n"
        "400 km/h are left out (the second stays, without a position).\n"
        "Exit status: 0 all read, 1 a clip was refused or its blocks are damaged (as\n"
        "'brivan-cli scan --check' says bad-telemetry), 2 bad arguments or unreadable file.\n";
}

}  // namespace

// Arguments are parsed in one pass. Every path's kind is checked before any clip is read, and then
// each clip is read in the order given. `status` keeps the worst outcome: 1 for a refusal or
// damage, 2 for a file that cannot be opened.
int TelemetryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TrackFormat format = TrackFormat::kJson;
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      PrintUsage(out);
      return 0;
    }
    // Both "--format gpx" and "--format=gpx" are taken. substr(9) drops the nine characters of
    // "--format=", so "--format=gpx" gives "gpx". A later --format overrides an earlier one.
    if (a == "--format" || a.rfind("--format=", 0) == 0) {
      std::string value;
      if (a == "--format") {
        if (i + 1 >= args.size()) {
          err << "brivan-cli telemetry: --format needs json, csv, gpx or kml\n";
          return 2;
        }
        // The `++i` consumes the value, so it is not also taken as a clip path.
        value = args[++i];
      } else {
        value = a.substr(9);
      }
      if (value == "json")
        format = TrackFormat::kJson;
      else if (value == "csv")
        format = TrackFormat::kCsv;
      else if (value == "gpx")
        format = TrackFormat::kGpx;
      else if (value == "kml")
        format = TrackFormat::kKml;
      else {
        err << "brivan-cli telemetry: unknown format '" << value << "' (json, csv, gpx or kml)\n";
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-' && a != "--") {
      err << "brivan-cli telemetry: unknown option '" << a << "'\n";
      return 2;
    } else if (a != "--") {
      paths.push_back(a);
    }
  }
  if (paths.empty()) {
    err << "brivan-cli telemetry: no clip given\n";
    PrintUsage(err);
    return 2;
  }
  for (const std::string& p : paths) {
    // A wrong extension anywhere stops the command with exit 2 before any clip is read, so nothing
    // is written to `out`.
    if (telemetry::TelemetryKindOf(p) == ClipKind::kOther) {
      err << "brivan-cli telemetry: " << p << ": not an AVI, MOV or MP4 clip (by its extension)\n";
      return 2;
    }
  }

  // One date for every record without one, so the whole output agrees.
  const double today = telemetry::LocalTodayDays();
  // 2 is the highest value, so once it is set, the later std::max calls cannot lower it.
  int status = 0;
  std::vector<ClipRead> clips;
  for (const std::string& p : paths) {
    ReadResult r = telemetry::ReadClipTelemetry(telemetry::TelemetrySource::OfClip(p), today);
    if (r.status != ReadStatus::kOk) err << "brivan-cli telemetry: " << telemetry::DescribeFailure(r, p) << "\n";
    // A clip that cannot be opened is left out of the document, but the clips after it are still
    // read.
    if (r.status == ReadStatus::kOpenFailed) {
      status = 2;
      continue;
    }
    // A refused clip still goes into the document with its result; only its exit status is raised.
    if (r.status != ReadStatus::kOk) status = std::max(status, 1);
    // Damage is looked for only in reads that succeeded, so a refused clip gets one message, not
    // two.
    if (r.status == ReadStatus::kOk && r.telemetry.BlocksDamaged()) {
      err << "brivan-cli telemetry: " << telemetry::DescribeDamage(r.telemetry, p) << "\n";
      status = std::max(status, 1);
    }
    clips.push_back({p, std::move(r)});
  }
  // This is reached only when every clip failed to open, so the exit is 2 with empty output.
  if (clips.empty()) return status;
  WriteClipTracks(format, out, clips);
  return status;
}


}  // namespace brivan::cli
