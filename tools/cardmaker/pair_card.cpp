// Writing the cards of cameras that record front and rear apart: each file
// encoded from FFmpeg's test sources under a hidden name, given its camera
// time (creation time and file time), then renamed; the marker goes in last.
#include "cardmaker/pair_card.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "cardmaker/card_maker.h"
#include "cardmaker/gps_card.h"
#include "cardmaker/gps_forms.h"
#include "cardmaker/process.h"

namespace brivan::cardmaker {

namespace fs = std::filesystem;

namespace {

// Written only after every clip is in place; on the next run its text is compared whole with the
// new manifest to tell a finished card from an interrupted or different one.
constexpr const char* kMarker = ".brivan-sample-card";
// Used only when it exists and passes SafeInFilter; otherwise the clips are encoded without drawn
// text.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The same drive start as the camera card's.
constexpr CivilTime kDriveStart{2024, 5, 31, 12, 34, 0};

// Zero-pads to at least two digits, e.g. 5 gives "05".
std::string Two(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

// 2024_0531_123400
std::string UnderscoreStamp(const CivilTime& t) {
  // For {2024, 5, 31, 12, 34, 0} this gives "2024_0531_123400"; the "F"/"R" marks and extension
  // are added by the caller.
  return std::to_string(t.year) + "_" + Two(t.month) + Two(t.day) + "_" + Two(t.hour) + Two(t.minute) + Two(t.second);
}
// 20240531_123400
std::string CompactStamp(const CivilTime& t) {
  return std::to_string(t.year) + Two(t.month) + Two(t.day) + "_" + Two(t.hour) + Two(t.minute) + Two(t.second);
}
// 2024-05-31T12:34:00.000000Z: the camera's clock, written as the container keeps it.
std::string CreationTime(const CivilTime& t) {
  // The camera's local clock carries a "Z", so readers of creation_time take local time as UTC, as
  // the camera card does.
  return std::to_string(t.year) + "-" + Two(t.month) + "-" + Two(t.day) + "T" + Two(t.hour) + ":" + Two(t.minute) +
         ":" + Two(t.second) + ".000000Z";
}

// These characters would end or change an option in an ffmpeg filter graph, so a font path holding
// any of them is dropped rather than escaped.
bool SafeInFilter(const std::string& text) { return text.find_first_of(":'\\,;[]=%") == std::string::npos; }

// Returns nullopt when the file cannot be opened, so "no marker" differs from a marker with empty
// text.
std::optional<std::string> ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Holds the settings that shape the card plus each planned clip's path; the "clip " lines are also
// what a forced run later reads back to find the files to delete.
std::string Manifest(const std::string& kind, const PairCardSettings& s, const std::vector<PairFile>& files) {
  std::ostringstream m;
  m << "brivan sample card 1\nkind " << kind << "\nseconds " << s.seconds << "\nfront " << s.front_width << "x"
    << s.front_height << "\nrear " << s.rear_width << "x" << s.rear_height << "\ncodec " << s.codec << "\n";
  for (const PairFile& f : files) m << "clip " << f.rel_path << "\n";
  return m.str();
}

// A file an earlier run of this maker listed: an MP4 named after the drive's
// year, in a folder this maker writes; nothing else is ever removed.
bool OursToRemove(const std::string& rel) {
  // Only exact folder strings count, e.g. "Normal/2024_0531_123400_F.MP4" passes, while
  // "Other/2024_x.MP4" or "Normal/sub/2024.MP4" do not.
  const fs::path p(rel);
  const std::string name = p.filename().string();
  const std::string folder = p.parent_path().string();
  static const char* kFolders[] = {"Normal", "Event/F", "Event/R", "Front", "Rear", "Parking"};
  bool known = false;
  for (const char* f : kFolders) known |= folder == f;
  // The size check keeps the four-character suffix taken from the end inside the name.
  return known && name.rfind("2024", 0) == 0 && name.size() > 4 &&
         (name.substr(name.size() - 4) == ".MP4" || name.substr(name.size() - 4) == ".mp4");
}

// Returns an empty string on success, else one message; a spawn failure with ENOENT means the
// program itself is missing from PATH.
std::string RunFfmpeg(const std::vector<std::string>& args) {
  const ProcessResult run = RunProcess(args);
  if (!run.started)
    return run.spawn_error == ENOENT ? "the ffmpeg program was not found on PATH (Debian package: ffmpeg)"
                                     : "cannot run ffmpeg: " + run.Describe();
  if (run.Succeeded()) return {};
  std::string text = "ffmpeg failed (" + run.Describe() + ")";
  if (!run.err.empty()) text += ":\n" + run.err;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

// Accepts three kinds; an unknown one returns false and leaves *s untouched. Without `full` each
// kind keeps PairCardSettings' defaults apart from its codec.
bool PairKindSettings(const std::string& kind, bool full, PairCardSettings* s) {
  PairCardSettings p;
  if (kind == "paired-mp4") {
    p.codec = "libx264";
  } else if (kind == "hevc") {
    p.codec = "libx265";
  } else if (kind == "paired-hevc-4k") {
    p.codec = "libx265";
    if (full) {
      // A 4K front at 20 Mb/s and a 1080p rear at 8 Mb/s, a minute a clip.
      p.seconds = 60;
      p.front_width = 3840;
      p.front_height = 2160;
      p.rear_width = 1920;
      p.rear_height = 1080;
      p.front_kbps = 20000;
      p.rear_kbps = 8000;
      p.encode_once = true;
    }
  } else {
    return false;
  }
  // The 4K kind set its own sizes and bitrates above, so the generic full-size values apply to the
  // other two kinds only.
  if (full && kind != "paired-hevc-4k") {
    p.seconds = 60;
    p.front_width = 1920;
    p.front_height = 1080;
    p.rear_width = 1280;
    p.rear_height = 720;
  }
  *s = p;
  return true;
}

// Start times are seconds from kDriveStart with d the clip length; for d = 60 the files start at 0
// and 1, 60, 120, 180 and 181, and the parked front at 4*60+120 = 360.
std::vector<PairFile> PlanPairCard(const PairCardSettings& settings, bool full) {
  (void)full;
  const int d = settings.seconds;
  auto at = [](int64_t offset) { return AddSeconds(kDriveStart, offset); };
  std::vector<PairFile> files;
  // Underscored date, F and R marks, the rear one second later.
  files.push_back({"Normal/" + UnderscoreStamp(at(0)) + "_F.MP4", at(0), false});
  files.push_back({"Normal/" + UnderscoreStamp(at(1)) + "_R.MP4", at(1), true});
  // Compact date, kind and camera marks, lower-case extension.
  files.push_back({"Normal/" + CompactStamp(at(d)) + "_NF.mp4", at(d), false});
  files.push_back({"Normal/" + CompactStamp(at(d)) + "_NR.mp4", at(d), true});
  // An event: F/ and R/ folders, the names without a camera mark.
  files.push_back({"Event/F/" + UnderscoreStamp(at(2 * d)) + ".MP4", at(2 * d), false});
  files.push_back({"Event/R/" + UnderscoreStamp(at(2 * d)) + ".MP4", at(2 * d), true});
  // The button: Front/ and Rear/ folders at the card's root, M marks.
  files.push_back({"Front/" + CompactStamp(at(3 * d)) + "_MF.MP4", at(3 * d), false});
  files.push_back({"Rear/" + CompactStamp(at(3 * d + 1)) + "_MR.MP4", at(3 * d + 1), true});
  // Parked two minutes later with the rear camera unplugged: a front alone.
  files.push_back({"Parking/" + CompactStamp(at(4 * d + 120)) + "_PF.MP4", at(4 * d + 120), false});
  return files;
}

// A front gets testsrc2 with a 440 Hz sine as mono AAC; a rear gets smptebars with noise and no
// audio track. `-g frame_rate` gives one key frame a second and `-bf 0` no B-frames.
std::vector<std::string> PairFfmpegArguments(const PairFile& file, const PairCardSettings& s,
                                             const std::string& output, const std::string& font_file) {
  const int w = file.rear ? s.rear_width : s.front_width;
  const int h = file.rear ? s.rear_height : s.front_height;
  const int kbps = file.rear ? s.rear_kbps : s.front_kbps;
  std::string graph = std::string(file.rear ? "smptebars" : "testsrc2") + "=size=" + std::to_string(w) + "x" +
                      std::to_string(h) + ":rate=" + std::to_string(s.frame_rate) +
                      ":duration=" + std::to_string(s.seconds);
  if (file.rear) graph += ",noise=alls=6:allf=t";  // a rear lens's grain: no still picture
  // The gmtime offset is the clip's start in epoch seconds, so the drawn clock counts from the
  // camera time; the backslash runs escape the colons through ffmpeg's nested option and filter
  // parsing.
  if (!font_file.empty() && SafeInFilter(font_file)) {
    // The picture's number and the camera's clock, as the camera card draws its clock.
    graph += ",drawtext=fontfile=" + font_file + ":text='" + (file.rear ? "REAR" : "FRONT") +
             " %{frame_num} %{pts\\:gmtime\\:" + std::to_string(ToEpochSeconds(file.start)) +
             "\\:%Y-%m-%d %H\\\\\\:%M\\\\\\:%S}'" + ":x=16:y=h-th-16:fontsize=" + std::to_string(h / 12) +
             ":fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=4";
  }
  std::vector<std::string> a = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                "-f", "lavfi", "-i", graph};
  if (!file.rear)
    a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(s.seconds)});
  a.insert(a.end(), {"-map", "0:v"});
  if (!file.rear) a.insert(a.end(), {"-map", "1:a", "-c:a", "aac", "-b:a", "64k", "-ac", "1"});
  a.insert(a.end(), {"-c:v", s.codec, "-preset", "ultrafast", "-g", std::to_string(s.frame_rate), "-bf", "0",
                     "-pix_fmt", "yuv420p"});
  // A positive rate caps the stream at that rate with a buffer of two seconds' worth; zero falls
  // back to constant quality.
  if (kbps > 0) {
    const std::string rate = std::to_string(kbps) + "k";
    a.insert(a.end(), {"-b:v", rate, "-maxrate", rate, "-bufsize", std::to_string(kbps * 2) + "k"});
  } else {
    a.insert(a.end(), {"-crf", s.codec == "libx265" ? "28" : "23"});
  }
  // The "hvc1" tag marks HEVC in MP4 the way QuickTime-based players expect.
  if (s.codec == "libx265") a.insert(a.end(), {"-x265-params", "log-level=error", "-tag:v", "hvc1"});
  a.insert(a.end(), {"-metadata", "creation_time=" + CreationTime(file.start), "-t", std::to_string(s.seconds),
                     "-f", "mp4", output});
  return a;
}

// Returns 2 for an unknown kind, 1 on any failure with the reason on `err`, and 0 when the card is
// written or was already complete.
int MakePairCard(const std::string& kind, bool full, int seconds, bool force, const std::string& dirText,
                 std::ostream& out, std::ostream& err) {
  PairCardSettings settings;
  if (!PairKindSettings(kind, full, &settings)) {
    err << "make-card: unknown kind '" << kind << "'\n";
    return 2;
  }
  // Applied before the manifest is built, so a different --seconds reads as other settings.
  if (seconds > 0) settings.seconds = seconds;
  const std::vector<PairFile> files = PlanPairCard(settings, full);
  const std::string manifest = Manifest(kind, settings, files);
  const fs::path dir(dirText);
  const fs::path marker = dir / kMarker;
  const std::optional<std::string> existing = ReadText(marker);
  // An identical marker means nothing to do; a differing one is refused unless forced, so a card
  // made with other settings is never overwritten silently.
  if (existing && !force) {
    if (*existing == manifest) {
      out << dirText << ": the sample card is already complete (" << files.size() << " files); --force writes it again\n";
      return 0;
    }
    err << "make-card: " << dirText << " holds a sample card made with other settings; --force replaces it\n";
    return 1;
  }
  std::error_code ec;
  // Only listed files that pass OursToRemove are deleted; errors are ignored through `ec`.
  if (existing) {
    std::istringstream lines(*existing);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("clip ", 0) == 0 && OursToRemove(line.substr(5))) fs::remove(dir / line.substr(5), ec);
  }
  // Removing the marker first means a run that stops midway leaves no marker, and the next run
  // does the whole card again.
  fs::remove(marker, ec);
  const std::string font_file = fs::exists(kFontFile) ? kFontFile : "";

  // The clips all encoded alike, or copied from one front and one rear.
  std::string frontSource, rearSource;
  // The first front and first rear in the plan are each encoded once; the ".done" suffix lets a
  // rerun skip a source already finished, and every later clip is a stream copy of one of them.
  if (settings.encode_once) {
    fs::create_directories(dir, ec);
    frontSource = (dir / ".pair-front.part.mp4").string();
    rearSource = (dir / ".pair-rear.part.mp4").string();
    for (const PairFile& f : files) {
      std::string& source = f.rear ? rearSource : frontSource;
      if (fs::exists(source + ".done")) continue;
      if (const std::string problem = RunFfmpeg(PairFfmpegArguments(f, settings, source, font_file)); !problem.empty()) {
        err << "make-card: " << problem << "\n";
        return 1;
      }
      fs::rename(source, source + ".done", ec);
    }
    frontSource += ".done";
    rearSource += ".done";
  }
  // The benchmarks' card carries GPS as other cameras write it, each front
  // clip in the next form, from one drive through the card.
  const bool withGps = kind == "paired-hevc-4k";
  // Each front clip takes the next form in turn; with this plan's five fronts they get the first
  // five entries.
  constexpr GpsForm kForms[] = {GpsForm::kGpsBox,        GpsForm::kCammTrack,  GpsForm::kNmeaTrack,
                                GpsForm::kNmeaMsSidecar, GpsForm::kGpxSidecar, GpsForm::kNmeaSidecar};
  // The same simulator is handed to each front clip in plan order through UtcDrive.
  DriveSimulator drive;
  size_t fronts = 0;
  for (const PairFile& f : files) {
    const fs::path final_path = dir / f.rel_path;
    fs::create_directories(final_path.parent_path(), ec);
    if (ec) {
      err << "make-card: cannot create " << final_path.parent_path().string() << ": " << ec.message() << "\n";
      return 1;
    }
    // A hidden ".NAME.part" in the destination folder keeps the rename in one directory, so the
    // final name appears only for a complete file.
    const fs::path temp = final_path.parent_path() / ("." + final_path.filename().string() + ".part");
    std::vector<std::string> args;
    // The copy keeps the shared source's streams and only restamps creation_time with this clip's
    // camera start.
    if (settings.encode_once)
      args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
              f.rear ? rearSource : frontSource, "-map", "0", "-c", "copy",
              "-metadata", "creation_time=" + CreationTime(f.start), "-f", "mp4", temp.string()};
    else
      args = PairFfmpegArguments(f, settings, temp.string(), font_file);
    std::string problem = RunFfmpeg(args);
    // The file time is the clip's end on the camera clock, start plus its length.
    if (problem.empty() && !SetModificationTime(temp, AddSeconds(f.start, settings.seconds)))
      problem = "cannot set the modification time of " + temp.string();
    if (problem.empty()) {
      fs::rename(temp, final_path, ec);
      if (ec) problem = "cannot rename " + temp.string() + ": " + ec.message();
    }
    // GPS goes onto the renamed file so a sidecar takes the final name; the clip's UTC start is
    // the camera time minus kCameraZoneSeconds.
    if (problem.empty() && withGps && !f.rear) {
      const ClipTelemetry t = UtcDrive(drive, f.start, settings.seconds);
      problem = WriteGpsForm(final_path.string(), kForms[fronts++ % std::size(kForms)],
                             AddSeconds(f.start, -kCameraZoneSeconds), t.fixes, t.samples);
    }
    // On any failure the run stops before the marker is written.
    if (!problem.empty()) {
      fs::remove(temp, ec);
      err << "make-card: " << f.rel_path << ": " << problem << "\n";
      return 1;
    }
    out << f.rel_path << "  " << settings.seconds << " s, " << (f.rear ? "rear " : "front ") << settings.codec << " "
        << (f.rear ? settings.rear_width : settings.front_width) << "x"
        << (f.rear ? settings.rear_height : settings.front_height) << "\n";
  }
  // The shared sources are deleted only after every clip was copied from them.
  if (settings.encode_once) {
    fs::remove(frontSource, ec);
    fs::remove(rearSource, ec);
  }
  // The marker comes last, so its presence means every listed clip was written.
  std::ofstream m(marker, std::ios::binary | std::ios::trunc);
  m << manifest;
  m.close();
  if (!m) {
    err << "make-card: cannot write " << marker.string() << "\n";
    return 1;
  }
  out << dirText << ": sample card complete, " << files.size() << " files\n";
  return 0;
}

}  // namespace brivan::cardmaker
