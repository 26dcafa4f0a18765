// The events subcommand. Each clip is read once, as `telemetry` reads it (its
// container's headers for its length, then its GPS and G blocks), and its
// events follow from those records alone: a clip's lines never depend on the
// other clips given, so a fleet's cards can be split across many runs.
#include "cli/events_command.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "catalogue/clip_scan.h"
#include "catalogue/event_rules.h"
#include "catalogue/trips.h"
#include "cli/program_settings.h"
#include "cli/source_clips.h"
#include "platform/file_names.h"
#include "telemetry/clip_container.h"
#include "telemetry/clip_telemetry.h"
#include "telemetry/decode.h"
#include "telemetry/drive_fixes.h"
#include "telemetry/events.h"

namespace brivan::cli {

namespace {

enum class Format { kTsv, kJson };

void Usage(std::ostream& os) {
  os << "Usage: brivan-cli events [--format tsv|json] [--knock G] [--brake KMH_PER_S] [--speed KMH] SOURCE\n"
        "The knocks, hard brakes and speeding stretches of the clips of a card, folder or\n"
        "clip, found in each clip's G-sensor samples and GPS speed:\n\n"
        "  knock     a G sample that differs from the clip's resting value (the median of\n"
        "            its samples) by more than G (1.0, or [EVENTS] KNOCKG of the settings\n"
        "            file); samples less than 1 s apart are one knock, at its peak\n"
        "  brake     the speed falling by KMH_PER_S or more a second (12, or BRAKEKMHS)\n"
        "  speeding  above KMH for 3 s or more (SPEEDKMH; 0, the default, is off)\n\n"
        "Invalid fixes, and fixes off the clip's route by more than any car drives,\n"
        "make no brake or speeding.\n\n"
        "  tsv   (default) a line per event: clip, second, kind, size, speed_kmh, lat,\n"
        "        lon, camera_time; size is G for a knock, km/h per second for a brake\n"
        "        and the top km/h for speeding. A field without a value is empty; a tab,\n"
        "        line break or backslash in a path is written \\t, \\n, \\r or \\\\.\n"
        "  json  an array of the same as objects (null for no value)\n"
        "Exit status: 0 all clips read (with or without events), 1 a clip's telemetry\n"
        "could not be read, 2 bad arguments or a missing source.\n";
}

// The whole text must parse: "1.5x", a leading space or "+2" fail. from_chars accepts "inf" and
// "nan", which the isfinite check rejects.
bool ParseNumber(const std::string& text, double* value) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

struct Row {
  std::string clip;
  double second = 0;
  telemetry::EventKind kind = telemetry::EventKind::kKnock;
  double size = 0;
  bool hasFix = false;  // the event's second has a valid fix
  int speedKmh = 0;
  double lat = 0;
  double lon = 0;
  std::string cameraTime;                    // empty when the clip's start is unknown
};

// Example: Fixed(37.552041, 6) gives "37.552041", and Fixed(3.25, 1) gives "3.2" under binary
// rounding.
std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Knocks are in G to two decimals, brakes and speeding in whole km/h; WriteJson matches this with
// its scale of 100 or 1.
int SizeDecimals(telemetry::EventKind kind) { return kind == telemetry::EventKind::kKnock ? 2 : 0; }

// The camera's clock at `us`, to a tenth of a second.
std::string CameraTime(int64_t us) {
  // Truncates to tenths: 12,345,678 µs is 123 tenths, written as the text for 12 s followed by
  // ".3".
  const int64_t tenths = us / 100'000;
  return catalogue::CameraTimeText(tenths / 10 * 1'000'000).toStdString() + "." + std::to_string(tenths % 10);
}

// Escaping the backslash too keeps a literal "\t" in a path distinct from an escaped tab, and each
// row on one line.
std::string TsvField(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// Only the clip path is escaped. Every row has seven tabs and eight fields; without a fix, the
// extra tabs leave speed, lat and lon empty.
void WriteTsv(std::ostream& out, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    out << TsvField(r.clip) << '\t' << Fixed(r.second, 1) << '\t' << telemetry::EventKindWord(r.kind) << '\t'
        << Fixed(r.size, SizeDecimals(r.kind)) << '\t';
    if (r.hasFix) out << r.speedKmh << '\t' << Fixed(r.lat, 6) << '\t' << Fixed(r.lon, 6);
    else out << "\t\t";
    out << '\t' << r.cameraTime << '\n';
  }
}

void WriteJson(std::ostream& out, const std::vector<Row>& rows) {
  QJsonArray array;
  for (const Row& r : rows) {
    // Rounds as the TSV text does: a knock of 1.2345 G becomes 1.23, a brake of 12.6 becomes 13.
    const double scale = r.kind == telemetry::EventKind::kKnock ? 100 : 1;
    array.append(QJsonObject{
        {"clip", QString::fromStdString(r.clip)},
        {"second", std::round(r.second * 10) / 10},
        {"kind", QString::fromLatin1(telemetry::EventKindWord(r.kind))},
        {"size", std::round(r.size * scale) / scale},
        {"speed_kmh", r.hasFix ? QJsonValue(r.speedKmh) : QJsonValue()},
        {"lat", r.hasFix ? QJsonValue(r.lat) : QJsonValue()},
        {"lon", r.hasFix ? QJsonValue(r.lon) : QJsonValue()},
        {"camera_time", r.cameraTime.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(r.cameraTime))}});
  }
  // The array is written only after every clip is read; no events give an empty array.
  out << QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
}

// One clip's telemetry and its events; false when it could not be read.
struct ClipRead {
  telemetry::ClipTelemetry telemetry;
  std::vector<telemetry::ClipEvent> events;
};

// Opens the clip by its raw file-name bytes and takes its length from the container headers, then
// reads its telemetry. On an open or read failure it writes one line to err and returns false
// without filling `out`.
bool ReadEvents(const catalogue::ClipFile& file, const telemetry::EventRules& rules, double today, ClipRead& out,
                int64_t* lengthUs, std::ostream& err) {
  const std::string path = platform::FileNameBytes(file.path).toStdString();
  const telemetry::TelemetrySource source = telemetry::TelemetrySource::OfClip(path);
  telemetry::ReadResult r;
  const auto bytes = telemetry::FileSource::Open(path, &r.error);
  if (!bytes) {
    r.status = telemetry::ReadStatus::kOpenFailed;
    err << "brivan-cli events: " << telemetry::DescribeFailure(r, path) << "\n";
    return false;
  }
  *lengthUs = telemetry::ReadClipLayout(*bytes, source.clipKind, false).durationUs;
  r = telemetry::ReadClipTelemetry(source, *bytes, today);
  if (r.status != telemetry::ReadStatus::kOk) {
    err << "brivan-cli events: " << telemetry::DescribeFailure(r, path) << "\n";
    return false;
  }
  out.telemetry = std::move(r.telemetry);
  const telemetry::ClipTelemetry& t = out.telemetry;
  // The clip is its own drive here: a fix its neighbours cannot reach makes no event.
  const std::vector<std::vector<bool>> counted = telemetry::CountedFixMask({telemetry::DriveClip{0, &t}});
  out.events = telemetry::FindClipEvents(t, *lengthUs, rules, &counted[0]);
  return true;
}

}  // namespace

// Rules start from the settings file, or the defaults without one, and options override them in
// the order given, so a repeated option's last value wins. Every argument error exits 2 before any
// clip is read.
int EventsCommand(const Args& args, std::ostream& out, std::ostream& err) {
  Format format = Format::kTsv;
  const std::string settings = ProgramSettingsFile();
  telemetry::EventRules rules = settings.empty() ? telemetry::EventRules{} : catalogue::ReadEventRules(settings);
  QString source;
  bool sourceGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      Usage(out);
      return 0;
    }
    // These options take the next argument as their value even when it starts with '-'.
    const bool takesValue = a == "--format" || a == "--knock" || a == "--brake" || a == "--speed";
    if (takesValue) {
      if (i + 1 >= args.size()) {
        err << "brivan-cli events: " << a << " needs a value\n";
        return 2;
      }
      const std::string& v = args[++i];
      double number = 0;
      if (a == "--format") {
        if (v == "tsv") format = Format::kTsv;
        else if (v == "json") format = Format::kJson;
        else {
          err << "brivan-cli events: unknown format '" << v << "' (tsv or json)\n";
          return 2;
        }
      } else if (!ParseNumber(v, &number) || number < 0 || (a != "--speed" && number == 0) ||
                 (a == "--speed" && number != std::floor(number)) || number > 1e6) {
        err << "brivan-cli events: " << a << " takes a number above 0" << (a == "--speed" ? " (whole km/h, 0 off)" : "")
            << ", not '" << v << "'\n";
        return 2;
      } else if (a == "--knock") {
        rules.knockG = number;
      } else if (a == "--brake") {
        rules.brakeKmhPerS = number;
      } else {
        rules.speedKmh = static_cast<int>(number);
      }
    } else if (a.size() > 1 && a[0] == '-' && a != "--") {
      err << "brivan-cli events: unknown option '" << a << "'\n";
      return 2;
    } else if (a != "--") {
      if (sourceGiven) {
        err << "brivan-cli events: one SOURCE only (run it once per card)\n";
        return 2;
      }
      source = QFile::decodeName(a.c_str());
      sourceGiven = true;
    }
  }
  // An empty argument counts as no source.
  if (!sourceGiven || source.isEmpty()) {
    err << "brivan-cli events: no source given\n";
    Usage(err);
    return 2;
  }

  std::vector<catalogue::ClipFile> files;
  if (!SourceClips(source, "events", &files, err)) return 2;

  // Taken once, so every clip's dates are judged against the same day.
  const double today = telemetry::LocalTodayDays();
  int status = 0;
  std::vector<Row> rows;
  for (const catalogue::ClipFile& file : files) {
    ClipRead read;
    int64_t lengthUs = -1;
    // An unreadable clip sets exit status 1, but the remaining clips are still read.
    if (!ReadEvents(file, rules, today, read, &lengthUs, err)) {
      status = 1;
      continue;
    }
    if (read.events.empty()) continue;
    int64_t startSecs = 0;
    // Camera times are written only when the file name yields the clip's start.
    const bool named = catalogue::ClipNameTime(file.name, &startSecs);
    for (const telemetry::ClipEvent& e : read.events) {
      Row row;
      row.clip = file.path.toStdString();
      // Truncated, not rounded, to a tenth: 1,234,567 µs gives 1.2.
      row.second = static_cast<double>(e.us / 100'000) / 10.0;
      row.kind = e.kind;
      row.size = e.size;
      // A fix index that is negative or past the end leaves the fix columns empty. A fix without a
      // date-usable flag counts as unusable when checked for validity.
      if (e.fix >= 0 && static_cast<size_t>(e.fix) < read.telemetry.gps.size()) {
        const telemetry::TGPSDATA& f = read.telemetry.gps[static_cast<size_t>(e.fix)];
        const bool usable = static_cast<size_t>(e.fix) < read.telemetry.gpsDateUsable.size() &&
                            read.telemetry.gpsDateUsable[static_cast<size_t>(e.fix)];
        if (telemetry::IsValidFix(f, usable)) {
          row.hasFix = true;
          // The record's fields are copied as they stand.
          row.speedKmh = f.usSpeed;
          row.lat = f.dwLat;
          row.lon = f.dwLon;
        }
      }
      if (named) row.cameraTime = CameraTime(startSecs * 1'000'000 + e.us);
      rows.push_back(row);
    }
    // Lines go out clip by clip, so a large card shows its first events at once.
    if (format == Format::kTsv) {
      WriteTsv(out, rows);
      out.flush();
      rows.clear();
    }
  }
  if (format == Format::kJson) WriteJson(out, rows);
  // 0 when every clip was read, 1 when any clip failed.
  return status;
}

}  // namespace brivan::cli
