// Building the clip source of a file.
#include "source/clip_source.h"

#include <QFile>

#include "telemetry/clip_clock.h"
#include "platform/file_names.h"

namespace brivan::source {

ClipSource::ClipSource() : cameraStartMs(telemetry::kNoClockMs) {}

ClipSource ClipSource::OfClip(const QString& path) {
  ClipSource s;
  if (path.isEmpty()) return s;
  s.front = {path, 0};
  s.rear = {path, 1};  // the camera writes the rear camera as the second picture
  s.sound = {path, -1};
  s.telemetryFiles = QStringList{path};
  telemetry::CivilDateTime start;
  if (telemetry::ClipNameStart(platform::FileNameBytes(path).toStdString(), &start))
    s.cameraStartMs = telemetry::CivilMs(start);
  return s;
}

ClipSource ClipSource::OfPair(const QString& frontPath, const QString& rearPath, int64_t rearOffsetUs,
                              int64_t cameraStartMs) {
  ClipSource s;
  if (frontPath.isEmpty()) return s;
  s.front = {frontPath, 0};
  if (!rearPath.isEmpty()) s.rear = {rearPath, 0};  // the rear file's first picture stream
  s.sound = {frontPath, -1};
  s.telemetryFiles = QStringList{frontPath};
  if (!rearPath.isEmpty()) s.telemetryFiles << rearPath;
  s.cameraStartMs = cameraStartMs;
  s.rearOffsetUs = rearPath.isEmpty() ? 0 : rearOffsetUs;
  return s;
}

}  // namespace brivan::source
