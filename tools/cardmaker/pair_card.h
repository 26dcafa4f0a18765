// The sample cards of cameras that record front and rear to MP4 files of
// their own: the naming forms such cameras use, mixed on one card so the
// scan meets each (see PlanPairCard), in H.264 or H.265.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cardmaker/telemetry.h"

namespace brivan::cardmaker {

struct PairCardSettings {
  int seconds = 10;
  int front_width = 640, front_height = 360;
  int rear_width = 320, rear_height = 180;
  int frame_rate = 30;
  std::string codec = "libx264";  // or libx265
  int front_kbps = 0;             // 0: constant quality; else a held bit rate
  int rear_kbps = 0;
  // Encode one front and one rear, and copy their streams into every other
  // clip (a 4K H.265 minute costs minutes of the machine's time).
  bool encode_once = false;
};

// One camera's file of a pair.
struct PairFile {
  std::string rel_path;  // "Normal/2024_0531_123400_F.MP4"
  CivilTime start;       // the camera's clock at its first picture (its creation time)
  bool rear = false;
};

// The card's files: per pair a front and (unless the rear was unplugged) a
// rear, their names in the forms the cameras write.
std::vector<PairFile> PlanPairCard(const PairCardSettings& settings, bool full);

// The settings of a kind ("paired-mp4", "hevc", "paired-hevc-4k"); false
// for another name.
bool PairKindSettings(const std::string& kind, bool full, PairCardSettings* settings);

// The ffmpeg arguments writing `file` to `output`: numbered pictures (the
// picture's number and the camera's clock drawn on it when `font_file` is
// given), the front with sound, the creation time set to the start.
std::vector<std::string> PairFfmpegArguments(const PairFile& file, const PairCardSettings& settings,
                                             const std::string& output, const std::string& font_file);

// Writes the card of `kind` into `dir`; returns the exit code.
int MakePairCard(const std::string& kind, bool full, int seconds, bool force, const std::string& dir,
                 std::ostream& out, std::ostream& err);

}  // namespace brivan::cardmaker
