// brivan-cli make-card: writes the sample card clip by clip. Each clip is
// encoded under a hidden temporary name, given its telemetry and its time,
// then renamed; the marker file goes in last, so a card with a marker is whole.
#include "cardmaker/card_maker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>

#include "cardmaker/card_plan.h"
#include "cardmaker/containers.h"
#include "cardmaker/gps_card.h"
#include "cardmaker/pair_card.h"
#include "cardmaker/process.h"
#include "cardmaker/telemetry.h"

namespace brivan::cardmaker {

namespace fs = std::filesystem;

namespace {

// Written only after every clip is in place. Its text is the manifest, which a rerun compares to
// decide whether the card is already complete.
constexpr const char* kMarker = ".brivan-sample-card";
// Holds the same manifest while a run is under way. If the run stops partway, the next run reads
// this file to find the clips and temporary files to clear.
constexpr const char* kPartialMarker = ".brivan-sample-card.partial";
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Bounds --seconds from above; ParseArgs rejects any larger value.
constexpr int kMaxSeconds = 300;  // the player takes at most 300 fixes from a MOV
// How many times WriteClip encodes a clip again when appending telemetry reports a misleading tag.
constexpr int kEncodeAttempts = 3;

void PrintUsage(std::ostream& os) {
  os << "Usage: brivan-cli make-card [--full] [--force] [--kind KIND] DIR\n"
        "Writes a sample memory card into DIR: Normal/, Emergency/, Manual/ and Parking/\n"
        "with two-channel clips (front picture, sound, rear picture) that carry GPS and\n"
        "G-sensor blocks. Needs the ffmpeg program.\n\n"
        "  --full    camera-sized clips: 1920x1080 front, 1280x720 rear, 60 s each\n"
        "            (default: 640x360 front, 320x180 rear, 10 s each)\n"
        "  --force   write the card again even when DIR already holds a complete one\n"
        "  --kind K  camera (this camera's card, the default); paired-mp4 or hevc: front and\n"
        "            rear MP4 files of their own (H.264 or H.265) in the naming forms other\n"
        "            cameras use; paired-hevc-4k: with --full, a 3840x2160 H.265 front at\n"
        "            20 Mb/s and a 1920x1080 H.265 rear at 8 Mb/s, 60 s each; or three MP4\n"
        "            clips of another camera with GPS as gps-box, camm, nmea-track (in the\n"
        "            file), nmea-sidecar, nmea-ms-sidecar or gpx-sidecar (beside it)\n";
}

struct Options {
  bool full = false;
  bool force = false;
  // ParseArgs accepts only 2..kMaxSeconds here, so 0 can only mean the option was not given.
  int seconds = 0;  // 0: as --full or the default says
  std::string kind = "camera";
  std::string dir;
};

// Returns an error text, empty when the arguments are good; `help` set for --help.
std::string ParseArgs(const std::vector<std::string>& args, Options& o, bool& help) {
  // Options may come in any order. The first argument that is not an option is the folder, and a
  // second one is an error. A lone "-" counts as a folder, because only arguments longer than one
  // character are treated as options.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--full") {
      o.full = true;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--kind") {
      if (i + 1 >= args.size()) return "--kind needs a name";
      o.kind = args[++i];
    } else if (a == "--seconds") {  // shorter clips, for tests
      if (i + 1 >= args.size()) return "--seconds needs a number";
      const std::string& v = args[++i];
      // from_chars must consume the whole text, so "10s" fails because end stops short. "1" parses
      // but is below the range of 2 to kMaxSeconds.
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.seconds);
      if (ec != std::errc() || end != v.data() + v.size() || o.seconds < 2 || o.seconds > kMaxSeconds) {
        return "--seconds takes a whole number from 2 to " + std::to_string(kMaxSeconds) + ", not '" + v + "'";
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option '" + a + "'";
    } else if (o.dir.empty()) {
      o.dir = a;
    } else {
      return "only one folder, please ('" + o.dir + "' and '" + a + "')";
    }
  }
  // --help needs no folder; every other run does.
  if (!help && o.dir.empty()) return "no folder given";
  return {};
}

// The marker's text: the settings and the clips, so a card is known to be the
// one asked for, and a later run knows which files it may replace.
std::string Manifest(const CardSettings& s, const std::vector<ClipPlan>& clips) {
  // A rerun compares this whole text, so any change in length, picture sizes or clip list gives a
  // different manifest. The clip lines are what ListedClips reads back.
  std::ostringstream m;
  m << "brivan sample card 1\n"
    << "seconds " << s.seconds << "\n"
    << "front " << s.front_width << "x" << s.front_height << "\n"
    << "rear " << s.rear_width << "x" << s.rear_height << "\n";
  for (const ClipPlan& c : clips) m << "clip " << c.RelativePath() << "\n";
  return m.str();
}

std::optional<std::string> ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // nullopt means the file could not be opened, which the caller treats as having no marker. An
  // empty file still gives an empty string.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // The stream state after close reports a failed write or a failed close alike.
  return static_cast<bool>(out);
}

// The clips an earlier run listed, limited to names this maker writes, so a
// damaged marker can never make it delete anything else.
std::vector<std::string> ListedClips(const std::string& manifest) {
  std::vector<std::string> clips;
  std::istringstream lines(manifest);
  for (std::string line; std::getline(lines, line);) {
    // rfind at position 0 is a prefix test, so only lines that begin with "clip " count.
    if (line.rfind("clip ", 0) != 0) continue;
    const fs::path rel(line.substr(5));
    const std::string folder = rel.parent_path().string();
    const std::string name = rel.filename().string();
    bool known_folder = false;
    for (const std::string& f : CardFolders()) known_folder |= f == folder;
    // Only a folder from CardFolders and a 21-character name whose first '.' or '/' sits at index
    // 17 pass. That means a 17-character stem plus a four-character extension. A path such as
    // "../x" fails because its folder is not known.
    if (known_folder && name.size() == 21 && name.find_first_of("/.") == 17) clips.push_back(rel.string());
  }
  return clips;
}

// Hidden, with a .part suffix, in the clip's own folder, so the final rename stays inside one
// directory. The cleanup in MakeCardCommand rebuilds this same name from a listed clip.
fs::path TempPath(const fs::path& dir, const ClipPlan& clip) {
  return dir / clip.folder / ("." + clip.file_name + ".part");
}

// Encodes one clip into `temp` and appends its telemetry. Returns an error
// text, empty on success.
std::string WriteClip(const ClipPlan& clip, const CardSettings& settings, const ClipTelemetry& telemetry,
                      const fs::path& temp, const std::string& font_file) {
  // The payloads are built once and reused by every encoding attempt.
  const std::vector<uint8_t> gps = GpsPayload(telemetry.fixes);
  const std::vector<uint8_t> g = GPayload(telemetry.samples);
  std::string problem;
  for (int attempt = 0; attempt < kEncodeAttempts; ++attempt) {
    // The attempt number goes into the ffmpeg arguments, so each try can produce other video
    // bytes.
    const ProcessResult run = RunProcess(FfmpegArguments(clip, settings, temp.string(), font_file, attempt));
    // If ffmpeg cannot start, the error is returned at once. ENOENT means the program is not on
    // PATH.
    if (!run.started) {
      return run.spawn_error == ENOENT ? "the ffmpeg program was not found on PATH (Debian package: ffmpeg)"
                                       : "cannot run ffmpeg: " + run.Describe();
    }
    // An ffmpeg failure is not retried. Trailing newlines of its error text are trimmed so the
    // caller's own "\n" ends the line.
    if (!run.Succeeded()) {
      std::string text = "ffmpeg failed (" + run.Describe() + ")";
      if (!run.err.empty()) text += ":\n" + run.err;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return text;
    }
    // The clip's container picks the appender: MOV for kMov, AVI otherwise.
    const PatchResult patch = clip.container == Container::kMov ? AppendMovTelemetry(temp.string(), gps, g)
                                                                : AppendAviTelemetry(temp.string(), gps, g);
    if (patch.ok) return {};
    // Only a misleading tag is worth another encoding. Any other patch error is returned at once.
    if (!patch.misleading_tag) return patch.error;
    problem = patch.error;  // encode again: other video bytes
  }
  // Reached only when all kEncodeAttempts encodings ended in a misleading tag; the last error is
  // returned with the count.
  return problem + " (in " + std::to_string(kEncodeAttempts) + " encodings)";
}

std::string Describe(const ClipPlan& clip, const ClipTelemetry& t) {
  std::ostringstream line;
  // One progress line per clip, printed after the clip has been renamed into place.
  line << clip.RelativePath() << "  " << clip.seconds << " s, " << (clip.rear ? "front+rear" : "front only") << ", "
       << t.fixes.size() << " GPS fixes, " << t.samples.size() << " G samples";
  if (clip.jolt) line << ", with a knock";
  return line.str();
}

// Another camera's card (cardmaker/pair_card.h).
int MakePairKind(const Options& o, std::ostream& out, std::ostream& err) {
  // Every setting that matters to another camera's card goes to MakePairCard, which handles its
  // own checks and marker.
  return MakePairCard(o.kind, o.full, o.seconds, o.force, o.dir, out, err);
}

// The kinds of card --kind names: this camera's (null: written below) and
// other cameras'.
struct CardKind {
  const char* name;
  // Null for "camera", whose card MakeCardCommand writes itself. The other kinds return their own
  // exit code.
  int (*make)(const Options&, std::ostream&, std::ostream&);
};
constexpr CardKind kCardKinds[] = {
    {"camera", nullptr},
    {"paired-mp4", &MakePairKind},
    {"hevc", &MakePairKind},
    {"paired-hevc-4k", &MakePairKind},
};

}  // namespace

// The camera's clock is local time, and so are the times a FAT card shows.
bool SetModificationTime(const fs::path& path, const CivilTime& t) {
  // mktime reads the fields as local time. tm_isdst of -1 lets it work out daylight saving, and it
  // returns -1 when the time cannot be represented.
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  const std::time_t when = std::mktime(&tm);
  if (when == static_cast<std::time_t>(-1)) return false;
  // Access and modification times are both set to the same second. Flags of 0 follow symbolic
  // links.
  const timespec times[2] = {{when, 0}, {when, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Exits with 0 on success, on --help and on an already complete card, with 2 on bad arguments or
// an unknown kind, and with 1 on any other failure.
int MakeCardCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  bool help = false;
  if (const std::string problem = ParseArgs(args, options, help); !problem.empty()) {
    err << "make-card: " << problem << "\n";
    PrintUsage(err);
    return 2;
  }
  if (help) {
    PrintUsage(out);
    return 0;
  }
  // GPS form names are tried before kCardKinds. Such a card gets three clips of 10 s unless
  // --seconds says otherwise.
  if (GpsForm form; GpsFormByName(options.kind, &form))
    return MakeGpsCard(options.dir, form, 3, options.seconds > 0 ? options.seconds : 10, out, err);
  const CardKind* kind = nullptr;
  for (const CardKind& k : kCardKinds)
    if (options.kind == k.name) kind = &k;
  if (!kind) {
    err << "make-card: unknown kind '" << options.kind << "'\n";
    PrintUsage(err);
    return 2;
  }
  // Other kinds return here, so nothing below, neither the marker nor the ffmpeg check, applies to
  // them.
  if (kind->make) return kind->make(options, out, err);
  CardSettings settings = DefaultSettings(options.full);
  if (options.seconds > 0) settings.seconds = options.seconds;
  const std::vector<ClipPlan> clips = PlanCard(settings);
  const std::string manifest = Manifest(settings, clips);
  const fs::path dir(options.dir);
  const fs::path marker = dir / kMarker;
  const fs::path partial = dir / kPartialMarker;

  const std::optional<std::string> existing = ReadText(marker);
  // Without --force, a marker with the same manifest ends the run with nothing to do, and any
  // other marker is refused. With --force both cases fall through and the card is written again.
  if (existing && !options.force) {
    if (*existing == manifest) {
      out << options.dir << ": the sample card is already complete (" << clips.size()
          << " clips); --force writes it again\n";
      return 0;
    }
    err << "make-card: " << options.dir << " holds a sample card made with other settings; "
        << "--force replaces it\n";
    return 1;
  }

  // Is ffmpeg there at all? Say so before touching the folder.
  const ProcessResult probe = RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-version"});
  // Checked before any folder is created or any file removed, so a missing ffmpeg leaves DIR
  // untouched.
  if (!probe.Succeeded()) {
    err << "make-card: "
        << (probe.started ? "ffmpeg -version failed (" + probe.Describe() + ")"
                          : probe.spawn_error == ENOENT ? "the ffmpeg program was not found on PATH (Debian package: ffmpeg)"
                                                        : "cannot run ffmpeg: " + probe.Describe())
        << "\n";
    return 1;
  }

  std::error_code ec;
  // All card folders are created up front, so each clip's temporary file has a folder to go in.
  for (const std::string& folder : CardFolders()) {
    fs::create_directories(dir / folder, ec);
    if (ec) {
      err << "make-card: cannot create " << (dir / folder).string() << ": " << ec.message() << "\n";
      return 1;
    }
  }

  // Clear what earlier runs left: their clips that this card does not have
  // (other settings name them otherwise), half-written temporary files, the
  // old marker. Then say which clips this run is writing.
  std::set<std::string> planned;
  for (const ClipPlan& c : clips) planned.insert(c.RelativePath());
  // Both the finished marker and a partial manifest from a stopped run may list clips. For each
  // one its .part file is removed. A listed clip that this plan does not include is deleted, while
  // planned clips stay until their rename replaces them.
  for (const fs::path& listing : {marker, partial}) {
    if (const std::optional<std::string> text = ReadText(listing)) {
      for (const std::string& rel : ListedClips(*text)) {
        const fs::path old = dir / rel;
        fs::remove(old.parent_path() / ("." + old.filename().string() + ".part"), ec);
        if (!planned.count(rel)) fs::remove(old, ec);
      }
    }
  }
  // The old marker goes before the partial manifest is written, so a run that stops from here on
  // leaves no marker claiming a whole card.
  fs::remove(marker, ec);
  if (!WriteText(partial, manifest)) {
    err << "make-card: cannot write " << partial.string() << "\n";
    return 1;
  }

  // Without the font file an empty path is passed to the ffmpeg arguments.
  const std::string font_file = fs::exists(kFontFile) ? kFontFile : "";
  // One simulator serves every clip, so each clip's telemetry takes up from where the previous one
  // stopped. Parked clips stay put, and driven clips may carry a knock.
  DriveSimulator drive;
  for (const ClipPlan& clip : clips) {
    const ClipTelemetry telemetry =
        clip.parked ? drive.Park(clip.start, clip.seconds) : drive.Drive(clip.start, clip.seconds, clip.jolt);
    const fs::path temp = TempPath(dir, clip);
    const fs::path final_path = dir / clip.folder / clip.file_name;
    std::string problem = WriteClip(clip, settings, telemetry, temp, font_file);
    // The temporary file gets the clip's end time before the rename, so the final file appears
    // already dated.
    if (problem.empty() && !SetModificationTime(temp, clip.End())) {
      problem = "cannot set the modification time of " + temp.string() + ": " + std::strerror(errno);
    }
    if (problem.empty()) {
      // The final name appears only once encoding, telemetry and time have all succeeded.
      fs::rename(temp, final_path, ec);
      if (ec) problem = "cannot rename " + temp.string() + " to " + final_path.string() + ": " + ec.message();
    }
    if (!problem.empty()) {
      // On failure the temporary file is removed and the partial manifest is left in place, so the
      // next run clears what this one wrote.
      fs::remove(temp, ec);
      err << "make-card: " << clip.RelativePath() << ": " << problem << "\n";
      return 1;
    }
    out << Describe(clip, telemetry) << "\n";
  }

  // Renaming the partial manifest to the marker is the last step. A marker therefore exists only
  // when every clip was written.
  fs::rename(partial, marker, ec);
  if (ec) {
    err << "make-card: cannot write " << marker.string() << ": " << ec.message() << "\n";
    return 1;
  }
  out << options.dir << ": sample card complete, " << clips.size() << " clips\n";
  return 0;
}

}  // namespace brivan::cardmaker
