// The export and still command lines.
#include "export/export_commands.h"

#include <QFileInfo>
#include <algorithm>

namespace brivan::exporting {

namespace {

// Builds the FFmpeg argument lists that copy one camera's picture out of a clip and that turn it
// into numbered JPEG stills, plus a quoted line of a command for display. PictureOf turns a
// ClipSource into a CameraPicture, and ClipExportArguments and StillArguments turn that picture
// into arguments. Both put ProgressArguments in front and pass each path through FileArgument. The
// overloads taking a clip path go through InClip, which is a file holding both cameras with no
// offset.
QString StreamOf(TCamera camera) { return camera == TCamera::Front ? QStringLiteral("0:0") : QStringLiteral("0:2"); }

QString PrefixOf(TCamera camera) { return camera == TCamera::Front ? QStringLiteral("FRONT_") : QStringLiteral("REAR_"); }

QString EscapePercent(QString text) { return text.replace(QLatin1Char('%'), QLatin1String("%%")); }

// The picture of this camera's clip, which holds both cameras.
CameraPicture InClip(TCamera camera, const QString& clip) { return {clip, StreamOf(camera), 0, QStringLiteral("avi")}; }

// A camera's picture in a file of its own: picture stream `stream` of it.
CameraPicture InOwnFile(const source::StreamSource& picture, qint64 offsetUs) {
  // The suffix is lowercased, so ".MOV" counts as mov; any suffix other than avi or mov is written
  // as mp4.
  const QString suffix = QFileInfo(picture.file).suffix().toLower();
  const QString container = suffix == QLatin1String("avi")   ? QStringLiteral("avi")
                            : suffix == QLatin1String("mov") ? QStringLiteral("mov")
                                                             : QStringLiteral("mp4");
  // A negative stream index is clamped to 0, giving "0:v:0".
  return {picture.file, QLatin1String("0:v:") + QString::number(std::max(0, picture.stream)), offsetUs, container};
}

// Seconds as FFmpeg reads them: "1" for a whole second, "0.25" otherwise.
QString SecondsText(qint64 us) {
  // Whole seconds print as an integer: 60000000 gives "60".
  if (us % 1'000'000 == 0) return QString::number(us / 1'000'000);
  // A non-whole microsecond count has a nonzero digit among its six decimals, so chopping zeros
  // never leaves a bare dot: 250000 gives "0.250000", then "0.25".
  QString text = QString::number(static_cast<double>(us) / 1e6, 'f', 6);
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  return text;
}

}  // namespace

CameraPicture PictureOf(TCamera camera, const source::ClipSource& clip) {
  // The default picture has an empty file, so Present() is false.
  if (clip.Empty()) return {};
  // This camera's clips: both pictures in the one file.
  if (clip.RearInFrontFile() && !clip.rearAlone) return InClip(camera, clip.front.file);
  // In a lone rear recording the clip's front field holds the rear's file; the front camera gets
  // an empty picture.
  if (clip.rearAlone) return camera == TCamera::Rear ? InOwnFile(clip.front, 0) : CameraPicture{};
  if (camera == TCamera::Front) return InOwnFile(clip.front, 0);
  // Only a rear in its own file carries the clip's rear offset.
  return clip.rear.Present() ? InOwnFile(clip.rear, clip.rearOffsetUs) : CameraPicture{};
}

QString CopySuffix(const CameraPicture& picture) { return QLatin1Char('.') + picture.container; }

QString FfmpegTool(const QString& exePath) {
  const QFileInfo bundled(exePath + QLatin1String("env/ffmpeg"));
  // exePath is joined without a separator, so it must end in a slash; an empty exePath falls back
  // to the search path.
  if (!exePath.isEmpty() && bundled.isFile() && bundled.isExecutable()) return bundled.absoluteFilePath();
  return QStringLiteral("ffmpeg");
}

QString FileArgument(const QString& path) { return QLatin1String("file:") + path; }

QStringList ProgressArguments() { return {"-nostats", "-progress", "pipe:1"}; }

QStringList ClipExportArguments(TCamera camera, const QString& clip, const QString& file) {
  return ClipExportArguments(InClip(camera, clip), file);
}

QStringList ClipExportArguments(const CameraPicture& picture, const QString& file) {
  return ProgressArguments() + QStringList{"-i", FileArgument(picture.file), "-map", picture.map, "-c", "copy",
                                           "-f", picture.container, FileArgument(file), "-y"};
}

QString ClipStem(const QString& clip) {
  const QString name = QFileInfo(clip).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  // The stem stops at the first dot, so "a.b.avi" gives "a"; a name with no dot gives an empty
  // stem.
  return dot < 0 ? QString() : name.left(dot);
}

QString StillFileName(TCamera camera, const QString& stem, int number) {
  // The number is zero-padded to three digits: 7 gives "007", and 1234 stays "1234".
  return PrefixOf(camera) + stem + QLatin1Char('_') + QString::number(number).rightJustified(3, QLatin1Char('0')) +
         QLatin1String(".jpg");
}

QString StillPattern(TCamera camera, const QString& folder, const QString& stem) {
  // The image2 muxer expands "%03d", so a folder "50%" becomes "50%%" and comes out unchanged.
  QString dir = EscapePercent(folder);
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir + PrefixOf(camera) + EscapePercent(stem) + QLatin1String("_%03d.jpg");
}

QStringList StillArguments(TCamera camera, const QString& clip, const QString& folder, const QString& stem) {
  return StillArguments(camera, InClip(camera, clip), folder, stem);
}

QStringList StillArguments(TCamera camera, const CameraPicture& picture, const QString& folder, const QString& stem) {
  // With offset -1.5 s, the start is max(0, -0.5 s), which is "0", and the limit is 60 s - 0.5 s,
  // which is "59.5"; the stills then end where the front's do.
  return ProgressArguments() + QStringList{"-i",     FileArgument(picture.file),
                                           "-map",   picture.map,
                                           "-ss",    SecondsText(StillFromUs(picture.offsetUs)),
                                           "-t",     SecondsText(StillLimitUs(picture.offsetUs)),
                                           "-f",     "image2",
                                           "-qscale", "0",
                                           "-vcodec", "mjpeg",
                                           FileArgument(StillPattern(camera, folder, stem)),
                                           "-y"};
}

QString CommandText(const QString& program, const QStringList& arguments) {
  // These characters, and any non-ASCII character, pass unquoted.
  static const QString kPlain = QStringLiteral(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:=,+%@");
  QStringList words;
  for (const QString& word : QStringList{program} + arguments) {
    // An empty word is never plain, so it shows as ''.
    bool plain = !word.isEmpty();
    for (QChar c : word) plain = plain && (kPlain.contains(c) || c.unicode() > 127);
    if (plain) {
      words << word;
    } else {
      QString quoted = word;
      // An inner quote closes, escapes and reopens the quoting: it's becomes 'it'\''s'.
      quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
      words << QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }
  }
  return words.join(QLatin1Char(' '));
}

}  // namespace brivan::exporting
