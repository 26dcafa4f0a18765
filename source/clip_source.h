// What one row of the clip list plays: the front and rear pictures, the
// sound, where its GPS and G-sensor data come from, and the camera's clock.
// Today's cards keep both cameras, the sound and the telemetry in one file;
// other cameras write the rear picture, or the GPS, to a file of its own, so
// every part names its file.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace brivan::source {

// One picture or sound stream: the file holding it and which stream of its
// kind it is (0 the first picture stream, 1 the second, ...; -1 the one
// FFmpeg finds best). No file: none.
struct StreamSource {
  QString file;
  int stream = -1;
  bool Present() const { return !file.isEmpty(); }
  friend bool operator==(const StreamSource&, const StreamSource&) = default;
};

struct ClipSource {
  StreamSource front;  // the front camera's picture
  // The rear camera's picture. When it names the front's own file, the clip
  // holds it only if the file has a second picture stream (a front-only
  // camera writes one); a file of its own is the rear whatever it holds.
  StreamSource rear;
  StreamSource sound;  // -1: the sound FFmpeg finds best in the file
  // Where the GPS fixes and G-sensor samples are read, in order: the clip
  // itself for this camera (a sidecar file for others).
  QStringList telemetryFiles;
  // The camera's clock when the recording began, in milliseconds since
  // 1970-01-01 on no zone (the camera names each clip after it); kNoClockMs
  // when the name does not tell.
  int64_t cameraStartMs;
  // Where the rear picture stands against the front: the rear picture of
  // front position t is at t + rearOffsetUs in its own file.
  int64_t rearOffsetUs = 0;
  // A lone rear recording (no front file was written with it): `front`
  // names the rear camera's file, played as the one picture in the rear
  // panel, its snapshots named after the rear.
  bool rearAlone = false;

  ClipSource();

  // A file holding both cameras, the sound and the telemetry (this camera's
  // AVI and MOV clips).
  static ClipSource OfClip(const QString& path);
  // A camera that writes each camera to a file of its own: the front file
  // (or, of a lone rear recording, the rear's: it then plays as the one
  // picture), the rear file (empty: none), the rear's start against the
  // front's (rear position t + rearOffsetUs shows front position t) and the
  // camera's clock at the front's start. The GPS is read from the front
  // file (and the files beside it); the rear's is listed after it in
  // `telemetryFiles`, though no reader looks there yet.
  static ClipSource OfPair(const QString& frontPath, const QString& rearPath, int64_t rearOffsetUs,
                           int64_t cameraStartMs);

  // No clip.
  bool Empty() const { return front.file.isEmpty(); }
  // The path that names the source in the list, the title bar, the trips and
  // the damage check: the front picture's file.
  const QString& Path() const { return front.file; }
  // True when the rear picture comes from the front's own file (played only
  // when that file has a second picture stream).
  bool RearInFrontFile() const { return rear.Present() && rear.file == front.file; }
  // The front position `frontUs` in the rear picture's own time.
  int64_t RearTimeOf(int64_t frontUs) const { return frontUs + rearOffsetUs; }

  friend bool operator==(const ClipSource&, const ClipSource&) = default;
};

}  // namespace brivan::source
