// The exact snapshot: the pictures on screen written as PNG files at their
// full resolution, named after the camera's clock, with text chunks saying
// which clip, where in it, and the GPS fix of that second. Plain functions,
// no widgets.
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "media/shown_picture.h"
#include "telemetry/clip_clock.h"

namespace brivan::playback {

using PngTexts = std::vector<std::pair<QString, QString>>;

// Writes 8-bit RGB rows (3 x width bytes each) as a PNG file with `texts` as
// text chunks (keys of Latin-1 letters; values in UTF-8 where they need it).
// Fast rather than small: the "up" filter and zlib's quickest level. The file
// appears whole or not at all. False with `error` on failure.
// A position in the clip as HH:MM:SS.mmm (0 for anything before the start).
QString PositionText(int64_t us);

bool WritePng(const QString& path, const uint8_t* rgb, int width, int height, const PngTexts& texts, QString* error);

// "20240531_123404.133" from the camera's clock; for a clip whose name holds
// no clock, its name up to the first full stop and the position
// ("clip_000104.133").
QString SnapshotStem(const QString& clipPath, const telemetry::PictureMoment& moment);

// The text chunks of one picture: Clip, Position, Camera time, and with a fix
// GPS time (UTC), Latitude, Longitude and Speed (km/h).
PngTexts SnapshotTexts(const QString& clipPath, const QString& camera, const telemetry::PictureMoment& moment);

struct SnapshotFile {
  const media::ShownPicture* picture = nullptr;
  QString path;
  PngTexts texts;
  QString error;  // empty when written
};

// Converts and writes every picture, each on a thread of its own. True when
// all were written.
bool WriteSnapshots(std::vector<SnapshotFile>& files);

}  // namespace brivan::playback
