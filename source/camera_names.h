// The names other two-channel cameras give their files: each camera records
// to a file of its own, named after the second the recording began, with a
// mark for the camera (F front, R rear) and often one for the kind of
// recording (N normal, E event, P parking, M manual):
//   2024_0531_123400_F.MP4, 2024_0531_123401_R.MP4
//   20240531_123400_NF.mp4, 20240531_123400_NR.mp4
//   20240531_123400.MP4 (in a Front/ or Rear/ folder)
// Plain code (no Qt): the scan pairs the files by what these names say.
#pragma once

#include <string_view>

#include "telemetry/decode.h"

namespace brivan::source {

enum class CameraMark { kNone, kFront, kRear };

struct CameraName {
  telemetry::CivilDateTime start;  // the recording start, the camera's clock
  CameraMark camera = CameraMark::kNone;
  char mode = 0;  // 'N', 'E', 'P', 'M' from the name; 0 when it has none
};

// Reads a file name (a path is taken by its last part) in the forms above,
// any letter case, with any extension; a counter after the marks
// ("_F_001.MP4") is allowed. False for any other name (this camera's own
// "FILE240531_123400.AVI" among them) and for an impossible date or time.
bool ParseCameraName(std::string_view fileName, CameraName* out);

// The camera a folder's name stands for: Front/F front, Rear/R rear (any case).
CameraMark CameraOfFolder(std::string_view folderName);

}  // namespace brivan::source
