// The export and still command lines.
#include "export/export_commands.h"

#include <QFileInfo>

namespace brivan::exporting {

namespace {

QString StreamOf(TCamera camera) { return camera == TCamera::Front ? QStringLiteral("0:0") : QStringLiteral("0:2"); }

QString PrefixOf(TCamera camera) { return camera == TCamera::Front ? QStringLiteral("FRONT_") : QStringLiteral("REAR_"); }

QString EscapePercent(QString text) { return text.replace(QLatin1Char('%'), QLatin1String("%%")); }

}  // namespace

QString FfmpegTool(const QString& exePath) {
  const QFileInfo bundled(exePath + QLatin1String("env/ffmpeg"));
  if (!exePath.isEmpty() && bundled.isFile() && bundled.isExecutable()) return bundled.absoluteFilePath();
  return QStringLiteral("ffmpeg");
}

QString FileArgument(const QString& path) { return QLatin1String("file:") + path; }

QStringList ProgressArguments() { return {"-nostats", "-progress", "pipe:1"}; }

QStringList ClipExportArguments(TCamera camera, const QString& clip, const QString& file) {
  return ProgressArguments() +
         QStringList{"-i", FileArgument(clip), "-map", StreamOf(camera), "-c", "copy", "-f", "avi", FileArgument(file), "-y"};
}

QString ClipStem(const QString& clip) {
  const QString name = QFileInfo(clip).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.left(dot);
}

QString StillFileName(TCamera camera, const QString& stem, int number) {
  return PrefixOf(camera) + stem + QLatin1Char('_') + QString::number(number).rightJustified(3, QLatin1Char('0')) +
         QLatin1String(".jpg");
}

QString StillPattern(TCamera camera, const QString& folder, const QString& stem) {
  QString dir = EscapePercent(folder);
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir + PrefixOf(camera) + EscapePercent(stem) + QLatin1String("_%03d.jpg");
}

QStringList StillArguments(TCamera camera, const QString& clip, const QString& folder, const QString& stem) {
  return ProgressArguments() + QStringList{"-i",     FileArgument(clip),
                                           "-map",   StreamOf(camera),
                                           "-ss",    "1",
                                           "-t",     "60",
                                           "-f",     "image2",
                                           "-qscale", "0",
                                           "-vcodec", "mjpeg",
                                           FileArgument(StillPattern(camera, folder, stem)),
                                           "-y"};
}

QString CommandText(const QString& program, const QStringList& arguments) {
  static const QString kPlain = QStringLiteral(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:=,+%@");
  QStringList words;
  for (const QString& word : QStringList{program} + arguments) {
    bool plain = !word.isEmpty();
    for (QChar c : word) plain = plain && (kPlain.contains(c) || c.unicode() > 127);
    if (plain) {
      words << word;
    } else {
      QString quoted = word;
      quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
      words << QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }
  }
  return words.join(QLatin1Char(' '));
}

}  // namespace brivan::exporting
