// The FFmpeg command lines of the export and still commands, as argument
// lists: each path is one argument, whatever it holds, and is marked as a
// file so that FFmpeg never reads it as an option or a protocol.
#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>

#include "source/clip_source.h"

namespace brivan::exporting {

// Stream 0 of this camera's clip is the front picture, stream 2 the rear one.
enum class TCamera { Front, Rear };

// Where one camera's picture of a clip is, as FFmpeg is told to take it.
struct CameraPicture {
  QString file;  // empty: the clip has no picture of this camera
  // The stream: "0:0" or "0:2" in a file holding both cameras, "0:v:0" (the
  // file's first picture) in a camera's file of its own.
  QString map;
  // The file's own time of front position t is t + offsetUs (a rear that
  // began a second after the front: -1 s).
  qint64 offsetUs = 0;
  // What a copy of it is written as: "avi" for this camera's clips, else the
  // picture file's own kind ("mov" for a .mov file, "mp4" for the rest, "avi"
  // for an .avi file), so that an H.265 picture lands where players expect it.
  QString container = QStringLiteral("avi");
  bool Present() const { return !file.isEmpty(); }
  friend bool operator==(const CameraPicture&, const CameraPicture&) = default;
};

// The camera's picture of the clip `clip`: a file holding both cameras gives
// stream 0:0 or 0:2 of it; a camera that writes each camera to a file of its
// own gives that camera's file (a lone rear recording's one file is its rear,
// and it has no front; a clip without a rear file has no rear).
CameraPicture PictureOf(TCamera camera, const source::ClipSource& clip);

// The file name extension, with its dot, of a copy of `picture` (".avi", ".mp4", ".mov").
QString CopySuffix(const CameraPicture& picture);

// The FFmpeg tool: env/ffmpeg next to the executable (`exePath` ends in a
// slash) when it is an executable file there, else "ffmpeg" from the search path.
QString FfmpegTool(const QString& exePath);

// A path as FFmpeg must see it to take it as a plain file: "file:" in front,
// so a leading "-" is no option and "name:" no protocol.
QString FileArgument(const QString& path);

// Options in front of every command: FFmpeg reports its progress as
// key=value lines on standard output instead of its one-line statistics.
QStringList ProgressArguments();

// Copy one video stream of `clip` unchanged into the AVI file `file`, whatever
// its name ends in (the job writes under a temporary name):
//   -i <clip> -map 0:0|0:2 -c copy -f avi <file> -y
QStringList ClipExportArguments(TCamera camera, const QString& clip, const QString& file);
// The same for any camera's picture, in its container:
//   -i <picture file> -map <its stream> -c copy -f <container> <file> -y
QStringList ClipExportArguments(const CameraPicture& picture, const QString& file);

// The clip's file name up to its first full stop; empty when it has none.
QString ClipStem(const QString& clip);

// The file name of still `number` (from 1): FRONT_<stem>_001.jpg, REAR_...
QString StillFileName(TCamera camera, const QString& stem, int number);

// The output pattern <folder>/FRONT_<stem>_%03d.jpg, with every "%" of the
// folder and the stem doubled so that only the number is filled in.
QString StillPattern(TCamera camera, const QString& folder, const QString& stem);

// Up to a minute of pictures, from 1 s in, one best-quality JPEG per frame:
//   -i <clip> -map 0:0|0:2 -ss 1 -t 60 -f image2 -qscale 0 -vcodec mjpeg <pattern> -y
QStringList StillArguments(TCamera camera, const QString& clip, const QString& folder, const QString& stem);
// The same for any camera's picture: the moments of the front's stills, in
// that picture file's own time (-ss 1 s + offsetUs, from 0 at the earliest,
// the minute shortened by what falls before the file began, so it ends with
// the front's).
QStringList StillArguments(TCamera camera, const CameraPicture& picture, const QString& folder, const QString& stem);

// The seconds of the clip the still commands cover: from 1 s in, at most 60.
inline constexpr qint64 kStillStartUs = 1'000'000;
inline constexpr qint64 kStillSpanUs = 60'000'000;
// The same moments in a camera's file whose time is the front's + offsetUs:
// where they start in it (from 0 at the earliest) and how long they last at
// most (shorter by what falls before the file began, so they end with the front's).
inline constexpr qint64 StillFromUs(qint64 offsetUs) { return std::max<qint64>(0, kStillStartUs + offsetUs); }
inline constexpr qint64 StillLimitUs(qint64 offsetUs) {
  return std::max<qint64>(0, kStillSpanUs + std::min<qint64>(0, kStillStartUs + offsetUs));
}

// The command as one line, for showing only (never run): arguments holding a
// space, a quote or a shell character are put in single quotes.
QString CommandText(const QString& program, const QStringList& arguments);

}  // namespace brivan::exporting
