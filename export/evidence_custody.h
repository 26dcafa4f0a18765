// The evidence package's record of custody: who made the package, when and
// with which programs, and where the clip came from (its path, the volume
// and the hardware it lay on, its size and time as found). The report shows
// it as rows; custody.json holds it for programs and is hashed like the rest.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/block_device.h"

namespace brivan::exporting {

struct CustodyFacts {
  QString user;             // "alice", "root (sudo from alice)"
  QString host;
  QString madeAt;           // UTC, ISO 8601
  QString program;          // "brivan-cli 1.0.0.22"
  QString ffmpegLibraries;  // the libraries the copies were made with
  bool composite = false;   // composite.mp4 made, by `ffmpegTool`
  QString ffmpegTool;
  QString clipPath;         // absolute, as given
  QString original;         // its copy in the package ("original/FILE240531_123400.AVI")
  QByteArray clipSha256;    // lower-case hex
  bool foundOk = false;     // the clip's size and time were read before the copy
  int64_t sizeBytes = 0;
  timespec modified{};
  platform::FileVolume volume;
  // Of a camera that writes the rear to a file of its own: that file as
  // found (empty path: none); it lies on the same card as the front's.
  QString rearPath;
  QString rearOriginal;
  QByteArray rearSha256;
  bool rearFoundOk = false;
  int64_t rearSizeBytes = 0;
  timespec rearModified{};
  int64_t fromUs = 0;       // the range
  int64_t toUs = 0;
  bool wholeClip = true;
};

// Label and value, in the order they read. The signature's and the time
// stamp's rows go after these when a package has them.
std::vector<std::pair<QString, QString>> CustodyRows(const CustodyFacts& c);

// custody.json, indented.
QByteArray CustodyJson(const CustodyFacts& c);

// A file time as UTC with its nanoseconds: "2024-05-31T12:34:56.123456789Z".
QString FileTimeText(const timespec& t);

}  // namespace brivan::exporting
