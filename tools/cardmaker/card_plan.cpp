// The sample card's clip list and the ffmpeg command lines that encode them
// from FFmpeg's built-in test sources.
#include "cardmaker/card_plan.h"

#include <string_view>

namespace brivan::cardmaker {

namespace {

// The drive starts on the last day of May 2024 at 12:34:00 camera time.
constexpr CivilTime kDriveStart{2024, 5, 31, 12, 34, 0};

const char* Prefix(std::string_view folder) {
  if (folder == "Emergency") return "EMER";
  if (folder == "Manual") return "MANU";
  if (folder == "Parking") return "PARK";
  return "FILE";
}

ClipPlan Clip(const std::string& folder, const CivilTime& start, int seconds, const char* extension) {
  ClipPlan c;
  c.folder = folder;
  c.start = start;
  c.seconds = seconds;
  c.file_name = std::string(Prefix(folder)) + FileStamp(start) + extension;
  c.container = std::string_view(extension) == ".MOV" ? Container::kMov : Container::kAvi;
  return c;
}

// Characters that would need quoting inside a filter graph.
bool SafeInFilter(const std::string& text) { return text.find_first_of(":'\\,;[]=%") == std::string::npos; }

// A picture source with the camera's date-time burnt in at the bottom left:
// the clock reads the clip's start time plus the frame's timestamp.
std::string PictureSource(const std::string& source, int width, int height, const ClipPlan& clip,
                          const CardSettings& settings, const std::string& font_file, const char* label,
                          int font_divisor, const std::string& effect = "") {
  std::string graph = source + "=size=" + std::to_string(width) + "x" + std::to_string(height) +
                      ":rate=" + std::to_string(settings.frame_rate) + ":duration=" + std::to_string(clip.seconds);
  if (!effect.empty()) graph += "," + effect;
  if (!font_file.empty() && SafeInFilter(font_file)) {
    graph += ",drawtext=fontfile=" + font_file + ":text='" + label + " %{pts\\:gmtime\\:" +
             std::to_string(ToEpochSeconds(clip.start)) + "\\:%Y-%m-%d %H\\\\\\:%M\\\\\\:%S}'" +
             ":x=16:y=h-th-16:fontsize=" + std::to_string(height / font_divisor) +
             ":fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=4";
  }
  return graph;
}

}  // namespace

CardSettings DefaultSettings(bool full) {
  CardSettings s;
  if (full) {
    s.seconds = 60;
    s.front_width = 1920;
    s.front_height = 1080;
    s.rear_width = 1280;
    s.rear_height = 720;
    s.rear_kbps = 5000;
  }
  return s;
}

const std::vector<std::string>& CardFolders() {
  static const std::vector<std::string> folders = {"Normal", "Emergency", "Manual", "Parking"};
  return folders;
}

std::vector<ClipPlan> PlanCard(const CardSettings& settings) {
  const int d = settings.seconds;
  auto at = [&](int64_t offset) { return AddSeconds(kDriveStart, offset); };
  std::vector<ClipPlan> clips;
  // The drive: the camera records clip after clip without a gap; an event
  // (a knock, the button) files the running clip under its own folder.
  clips.push_back(Clip("Normal", at(0), d, ".AVI"));
  clips.push_back(Clip("Normal", at(d), d, ".AVI"));
  clips.push_back(Clip("Emergency", at(2 * d), d, ".AVI"));
  clips.push_back(Clip("Normal", at(3 * d), d, ".avi"));
  // The list shows a folder's MOV clips only when it holds no AVI clip, so the
  // MOV clip has the Manual folder to itself.
  clips.push_back(Clip("Manual", at(4 * d), d, ".MOV"));
  clips.push_back(Clip("Normal", at(5 * d), d, ".AVI"));
  clips.push_back(Clip("Emergency", at(6 * d), d, ".AVI"));
  // Parked: two minutes after the drive ended, then five minutes later with
  // the rear camera unplugged.
  clips.push_back(Clip("Parking", at(7 * d + 120), d, ".AVI"));
  clips.push_back(Clip("Parking", at(8 * d + 420), d, ".AVI"));
  clips.back().rear = false;

  for (size_t i = 0; i < clips.size(); ++i) {
    ClipPlan& c = clips[i];
    c.jolt = c.folder == "Emergency";
    c.parked = c.folder == "Parking";
    c.tone_hz = 330 + 110 * static_cast<int>(i % 5);
  }
  return clips;
}

std::vector<std::string> FfmpegArguments(const ClipPlan& clip, const CardSettings& settings,
                                         const std::string& output, const std::string& font_file, int attempt) {
  const std::string seconds = std::to_string(clip.seconds);
  std::vector<std::string> a = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  a.insert(a.end(), {"-f", "lavfi", "-i",
                     PictureSource("testsrc2", settings.front_width, settings.front_height, clip, settings,
                                   font_file, "FRONT", 14)});
  a.insert(a.end(), {"-f", "lavfi", "-i",
                     "sine=frequency=" + std::to_string(clip.tone_hz) + ":sample_rate=22050:duration=" + seconds});
  if (clip.rear && settings.rear_kbps > 0) {
    // A rear camera films a moving scene through a small lens: a moving
    // picture with grain, at the bit rate the camera gives it.
    a.insert(a.end(), {"-f", "lavfi", "-i",
                       PictureSource("testsrc2", settings.rear_width, settings.rear_height, clip, settings,
                                     font_file, "REAR", 10, "noise=alls=6:allf=t")});
  } else if (clip.rear) {
    // The small card's rear picture stands still: colour bars that tests
    // can tell from the front's picture.
    a.insert(a.end(), {"-f", "lavfi", "-i",
                       PictureSource("smptebars", settings.rear_width, settings.rear_height, clip, settings,
                                     font_file, "REAR", 10)});
  }
  // Stream order as the camera writes it: front picture, sound, rear picture.
  a.insert(a.end(), {"-map", "0:v", "-map", "1:a"});
  if (clip.rear) a.insert(a.end(), {"-map", "2:v"});
  a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", std::to_string(settings.frame_rate),
                     "-pix_fmt", "yuv420p", "-crf", std::to_string(23 + attempt)});
  if (clip.rear && settings.rear_kbps > 0) {
    // The grain would take any bit rate it is given; the camera holds the
    // rear stream to a fixed one.
    const std::string rate = std::to_string(settings.rear_kbps + attempt * 50) + "k";
    a.insert(a.end(), {"-crf:v:1", "-1", "-b:v:1", rate, "-maxrate:v:1", rate, "-bufsize:v:1", std::to_string(settings.rear_kbps * 2) + "k"});
  }
  a.insert(a.end(), {"-c:a", "pcm_s16le", "-ac", "1", "-t", seconds});
  a.insert(a.end(), {"-f", clip.container == Container::kMov ? "mov" : "avi", output});
  return a;
}

}  // namespace brivan::cardmaker
