// What goes on the sample card: which clips, named and timed as the camera
// names them, in which folders, and the ffmpeg command that makes each one.
#pragma once

#include <string>
#include <vector>

#include "cardmaker/telemetry.h"

namespace brivan::cardmaker {

struct CardSettings {
  int seconds = 10;  // length of every clip
  int front_width = 640;
  int front_height = 360;
  int rear_width = 320;
  int rear_height = 180;
  // The rear stream's bit rate; 0: a still picture at the front's quality.
  int rear_kbps = 0;
  int frame_rate = 30;
};

// Small clips for tests, or (full) camera-sized one-minute clips for benchmarks.
CardSettings DefaultSettings(bool full);

enum class Container { kAvi, kMov };

struct ClipPlan {
  std::string folder;     // "Normal", "Emergency", "Manual" or "Parking"
  std::string file_name;  // "FILE240531_123400.AVI"
  CivilTime start;        // the recording start, as in the name
  int seconds = 0;
  Container container = Container::kAvi;
  bool rear = true;       // two channels: front, sound, rear
  bool parked = false;    // the car stands still
  bool jolt = false;      // the G series carries a knock (emergency clips)
  int tone_hz = 440;

  std::string RelativePath() const { return folder + "/" + file_name; }
  // The camera closes the file when the clip ends.
  CivilTime End() const { return AddSeconds(start, seconds); }
};

// The clips in recording order: a drive saved as normal, emergency and manual
// clips (one MOV and one with a lower-case ".avi" among them), then two
// parking clips at the spot where the drive ended, the last one front-only.
std::vector<ClipPlan> PlanCard(const CardSettings& settings);

// The card's folders, in the order the camera lists them.
const std::vector<std::string>& CardFolders();

// The ffmpeg arguments (argv[0] = "ffmpeg") writing `clip` to `output`.
// `font_file` empty: no clock drawn on the picture. Each `attempt` encodes the
// video at a slightly different quality, so its bytes differ.
std::vector<std::string> FfmpegArguments(const ClipPlan& clip, const CardSettings& settings,
                                         const std::string& output, const std::string& font_file, int attempt);

}  // namespace brivan::cardmaker
