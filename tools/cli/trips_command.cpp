// brivan-cli trips: groups the clips of a source into trips and prints them
// as tab-separated lines, JSON, GPX, KML or CSV. Grouping reads each clip's name
// and container header; the figures read each clip's GPS block, found through
// the container's structure, so no clip is read through.
#include "trips_command.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "catalogue/clip_pairs.h"
#include "catalogue/clip_scan.h"
#include "catalogue/trips.h"
#include "cli/program_settings.h"
#include "cli/source_clips.h"
#include "cli/trip_export_command.h"
#include "telemetry/decode.h"
#include "telemetry/track_files.h"

namespace brivan::cli {

namespace {

// The five outputs TripsCommand can print; kTsv is what it prints when --format is not given.
enum class Format { kTsv, kJson, kGpx, kKml, kCsv };

// Goes to out with exit 0 for --help, and to err before exit 2 for an unknown option, a stray
// argument or a missing source.
void Usage(std::ostream& os) {
  os << "Usage: brivan-cli trips [--gap SECONDS] [--format tsv|json|gpx|kml|csv] [--clips] SOURCE\n"
        "       brivan-cli trips [--gap SECONDS] --export N OUTDIR [--composite] [--progress] SOURCE\n"
        "Instead of a SOURCE, --file CLIP (repeated) names the clips to group; a camera\n"
        "that writes front and rear apart is named by both files of each clip.\n"
        "Groups the clips of a card, folder or clip into trips: a clip more than the gap\n"
        "(60 s, or [CONF] TRIPGAP of the settings file) after its trip's end starts a new\n"
        "one; Parking clips only join Parking clips.\n\n"
        "  tsv   (default) per trip: trip, start, end, clips, distance_m, max_kmh;\n"
        "        with --clips each followed by its clips: trip, start, seconds, category, path\n"
        "  json  the trips with their figures and clips\n"
        "  gpx   a track per trip, a segment per clip\n"
        "  kml   a line per trip\n"
        "  csv   a row per fix: trip, clip, second, time, lat, lon, speed_kmh, altitude\n"
        "The lines and rows leave out the fixes the distance leaves out: a fix or two\n"
        "that only a jump faster than any car (300 km/h) reaches.\n\n"
        "--export saves trip N (the first column) in OUTDIR, which must not exist or be\n"
        "empty: its clips' front and rear pictures joined into one video each, as they\n"
        "are (no picture is encoded again), its track as GPX, KML and CSV, and with\n"
        "--composite one side-by-side video. --progress prints \"drive: NN%\" lines.\n";
}

// The trip gap of the player's settings file.
int DefaultGapSeconds() {
  // An empty settings path gives kDefaultTripGapSeconds; otherwise ReadTripGapSeconds reads the
  // gap from that file.
  const std::string file = ProgramSettingsFile();
  return file.empty() ? catalogue::kDefaultTripGapSeconds : catalogue::ReadTripGapSeconds(file);
}

// Accepts only decimal digits, so "90" gives 90 while "-5", " 9" and "1.5" fail. The nine-digit
// limit keeps v within int, since the largest, 999999999, is below 2^31. The --export trip number
// is parsed here too. *seconds is written only on success.
bool ParseGap(const std::string& text, int* seconds) {
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *seconds = v;
  return true;
}

// Gives the word for how a clip's start was found, for the JSON "start_from" field. A value
// outside the three cases gives "".
const char* StartFromText(catalogue::StartSource s) {
  switch (s) {
    case catalogue::StartSource::kName: return "name";
    case catalogue::StartSource::kGps: return "gps";
    case catalogue::StartSource::kFileTime: return "file_time";
  }
  return "";
}

// Gives seconds with one decimal: 61234567 us gives "61.2".
std::string Seconds1(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(us) / 1e6);
  return text;
}

// Holds one printed trip. trip points into the vector ScanTrips returned, so that vector must
// outlive it. gps has one entry per index in trip->clips, in the same order, which is how
// FiguresOfTrip and TrackOfTrip take it.
struct TripOut {
  const catalogue::Trip* trip;
  catalogue::TripFigures figures;
  std::vector<telemetry::ClipTelemetry> gps;  // per clip of the trip, in its order
};

// Writes one line per trip, with the distance rounded to whole metres. With --clips, that trip's
// clips follow it. Each clip is looked up by its index in clips and its line is led by the trip
// number, so the lines can be grouped by the first column.
void WriteTsv(std::ostream& out, const std::vector<TripOut>& trips, const std::vector<catalogue::TripClip>& clips,
              bool withClips) {
  for (const TripOut& t : trips) {
    out << t.trip->number << '\t' << catalogue::CameraTimeText(t.trip->startUs).toStdString() << '\t'
        << catalogue::CameraTimeText(t.trip->endUs).toStdString() << '\t' << t.trip->clips.size() << '\t'
        << std::llround(t.figures.distanceM) << '\t' << t.figures.maxKmh << '\n';
    if (!withClips) continue;
    for (size_t i : t.trip->clips) {
      const catalogue::TripClip& c = clips[i];
      out << t.trip->number << '\t' << catalogue::CameraTimeText(c.startUs).toStdString() << '\t'
          << Seconds1(c.durationUs) << '\t' << c.category.toStdString() << '\t' << c.file.path.toStdString() << '\n';
    }
  }
}

// duration_s keeps one decimal by rounding tenths: 61234567 us is 612.34567 tenths, which rounds
// to 612 and gives 61.2. distance_m is rounded and cast to qint64 so it is stored as a whole
// number.
void WriteJson(std::ostream& out, const std::vector<TripOut>& trips, const std::vector<catalogue::TripClip>& clips) {
  QJsonArray array;
  for (const TripOut& t : trips) {
    QJsonArray list;
    for (size_t i : t.trip->clips) {
      const catalogue::TripClip& c = clips[i];
      list.append(QJsonObject{{"start", catalogue::CameraTimeText(c.startUs)},
                              {"start_from", StartFromText(c.startSource)},
                              {"duration_s", std::round(static_cast<double>(c.durationUs) / 1e5) / 10},
                              {"duration_known", c.durationKnown},
                              {"category", c.category},
                              {"path", c.file.path}});
    }
    array.append(QJsonObject{{"trip", t.trip->number},
                             {"start", catalogue::CameraTimeText(t.trip->startUs)},
                             {"end", catalogue::CameraTimeText(t.trip->endUs)},
                             {"parking", t.trip->parking},
                             {"clip_count", static_cast<int>(t.trip->clips.size())},
                             {"distance_m", static_cast<qint64>(std::llround(t.figures.distanceM))},
                             {"max_kmh", t.figures.maxKmh},
                             {"clips", list}});
  }
  // The whole array is built first and then written at once, indented.
  out << QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
}

// Makes one track per trip, named "Trip N" after the trip's number, from the GPS already read for
// it. The GPX, KML and CSV outputs all use it.
std::vector<telemetry::Track> Tracks(const std::vector<TripOut>& trips, const std::vector<catalogue::TripClip>& clips) {
  std::vector<telemetry::Track> tracks;
  for (const TripOut& t : trips)
    tracks.push_back(catalogue::TrackOfTrip(*t.trip, clips, t.gps, "Trip " + std::to_string(t.trip->number)));
  return tracks;
}

}  // namespace

// Parses args, gathers the clips from --file or a SOURCE and groups them with ScanTrips. It then
// either hands the trips to ExportTripCommand or reads each clip's GPS and prints in the chosen
// format. Every argument error returns 2 before any clip is read.
int TripsCommand(const Args& args, std::ostream& out, std::ostream& err) {
  Format format = Format::kTsv;
  bool withClips = false;
  // -1 stands for "no --gap", so that 0 stays a valid gap.
  int gap = -1;
  bool exportTrip = false;
  TripExportOptions exportOptions;
  QString source;
  bool sourceGiven = false;
  QStringList only;  // --file: these clips and no SOURCE
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes an option's value either joined, as in "--gap=30", or as the next argument, as in
    // "--gap 30"; the second form advances i past the value. An option that is the last argument
    // yields false.
    auto value = [&](const char* option, std::string* v) {
      const std::string eq = std::string(option) + "=";
      if (a.rfind(eq, 0) == 0) {
        *v = a.substr(eq.size());
        return true;
      }
      if (a == option && i + 1 < args.size()) {
        *v = args[++i];
        return true;
      }
      return false;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      Usage(out);
      return 0;
    }
    if (a == "--clips") {
      withClips = true;
    } else if (a == "--export") {
      // --export takes the next two arguments as they are, even if they start with '-'. The trip
      // number must be digits only and the folder must not be empty.
      if (i + 2 >= args.size() || !ParseGap(args[i + 1], &exportOptions.trip) || args[i + 2].empty()) {
        err << "brivan-cli trips: --export needs a trip number and a folder\n";
        return 2;
      }
      exportTrip = true;
      exportOptions.outDir = QString::fromLocal8Bit(args[i + 2].c_str());
      i += 2;
    } else if (a == "--file" || a.rfind("--file=", 0) == 0) {
      if (!value("--file", &v) || v.empty()) {
        err << "brivan-cli trips: --file needs a clip\n";
        return 2;
      }
      only << QString::fromLocal8Bit(v.c_str());
    } else if (a == "--composite") {
      exportOptions.composite = true;
    } else if (a == "--progress") {
      exportOptions.progressLines = true;
    } else if (a == "--gap" || a.rfind("--gap=", 0) == 0) {
      if (!value("--gap", &v) || !ParseGap(v, &gap)) {
        err << "brivan-cli trips: --gap needs a whole number of seconds, 0 or more\n";
        return 2;
      }
    } else if (a == "--format" || a.rfind("--format=", 0) == 0) {
      // A missing value leaves v empty, which matches no format and is reported below.
      if (!value("--format", &v)) v.clear();
      if (v == "tsv") format = Format::kTsv;
      else if (v == "json") format = Format::kJson;
      else if (v == "gpx") format = Format::kGpx;
      else if (v == "kml") format = Format::kKml;
      else if (v == "csv") format = Format::kCsv;
      else {
        err << "brivan-cli trips: --format needs tsv, json, gpx, kml or csv\n";
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      err << "brivan-cli trips: unknown option '" << a << "'\n";
      Usage(err);
      return 2;
    } else if (!sourceGiven && only.isEmpty()) {
      source = QString::fromLocal8Bit(a.c_str());
      sourceGiven = true;
    } else {
      Usage(err);
      return 2;
    }
  }
  // --composite and --progress only fill exportOptions, so without --export they are refused.
  if (!exportTrip && (exportOptions.composite || exportOptions.progressLines)) {
    err << "brivan-cli trips: --composite and --progress go with --export\n";
    return 2;
  }
  // Catches a SOURCE given before --file, which the positional check in the loop lets through.
  if (!only.isEmpty() && sourceGiven) {
    Usage(err);
    return 2;
  }
  // An empty SOURCE argument ("") counts as none.
  if (only.isEmpty() && (!sourceGiven || source.isEmpty())) {
    err << "brivan-cli trips: no source given\n";
    Usage(err);
    return 2;
  }
  std::vector<catalogue::ClipFile> files;
  for (const QString& path : only) {
    catalogue::ClipFile file;
    // Each --file path is made absolute before StatClip. The first one that fails stops the
    // command with 2.
    if (!catalogue::StatClip(QFileInfo(path).absoluteFilePath(), file)) {
      err << "brivan-cli trips: " << path.toStdString() << ": no such clip\n";
      return 2;
    }
    files.push_back(file);
  }
  // The clips named, and no others (the front and rear files of a camera
  // that writes them apart paired, as a scan pairs them); else the source's.
  if (!only.isEmpty()) files = catalogue::PairCameraFiles(std::move(files));
  // When no --file was given, a SOURCE that SourceClips cannot turn into clips ends the command
  // with 2.
  if (only.isEmpty() && !SourceClips(source, "trips", &files, err)) return 2;

  std::vector<catalogue::TripClip> clips;
  // A gap of -1 (no --gap) falls back to the settings file's gap. clips receives the per-clip
  // records that each Trip's clips indices point into.
  const std::vector<catalogue::Trip> trips =
      catalogue::ScanTrips(files, gap >= 0 ? gap : DefaultGapSeconds(), &clips);
  // Export returns before any GPS is read here, and its exit code is ExportTripCommand's.
  if (exportTrip) return ExportTripCommand(trips, clips, exportOptions, out, err);
  // Computed once, so every clip's GPS read gets the same value.
  const double today = telemetry::LocalTodayDays();
  std::vector<TripOut> rows;
  rows.reserve(trips.size());
  for (const catalogue::Trip& trip : trips) {
    // &trip stays valid because trips is const and lives until the function returns.
    TripOut row{&trip, {}, {}};
    // One GPS read per clip, pushed in the trip's clip order, as TripOut requires.
    for (size_t i : trip.clips) row.gps.push_back(catalogue::ReadClipGps(clips[i].file.path, today));
    row.figures = catalogue::FiguresOfTrip(trip, clips, row.gps);
    rows.push_back(std::move(row));
  }
  switch (format) {
    case Format::kTsv:
      WriteTsv(out, rows, clips, withClips);
      break;
    case Format::kJson:
      WriteJson(out, rows, clips);
      break;
    case Format::kGpx:
      // Tracks are built only for the three track formats.
      telemetry::WriteGpxTracks(out, Tracks(rows, clips));
      break;
    case Format::kKml:
      telemetry::WriteKmlTracks(out, Tracks(rows, clips));
      break;
    case Format::kCsv:
      telemetry::WriteCsvTracks(out, Tracks(rows, clips));
      break;
  }
  // Also reached when there are no trips.
  return 0;
}

}  // namespace brivan::cli
