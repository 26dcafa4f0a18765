// FFmpeg's progress report, its banner's duration and its error lines.
#include "export/ffmpeg_output.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

#include "export/export_commands.h"

namespace brivan::exporting {

namespace {

constexpr qsizetype kLongestLine = 64 * 1024;

// "key=value" with no space: a line of the progress report.
bool IsProgressLine(const QByteArray& line) {
  // FFmpeg pads some values ("speed= 1.8x", "bitrate= 512.0kbits/s").
  static const QRegularExpression kProgress(QStringLiteral("^[A-Za-z0-9_]+= *\\S*$"));
  return kProgress.match(QString::fromUtf8(line)).hasMatch();
}

// The lines FFmpeg closes with, whether it succeeded or not, and the log's
// note that it left out copies of the line before.
bool IsClosingReport(const QByteArray& line) {
  return line.startsWith("frame=") || line.startsWith("size=") || line.startsWith("video:") ||
         line == "Conversion failed!" || line.startsWith("Last message repeated ");
}

// The reason of a failed write as the muxer echoes it:
// "av_interleaved_write_frame(): <reason>", "Error writing trailer of <file>:
// <reason>", "Error closing file <file>: <reason>". Nothing for other lines.
std::optional<QString> EchoedWriteReason(const QByteArray& line) {
  static const QRegularExpression kEcho(QStringLiteral(
      "^(?:av_interleaved_write_frame\\(\\)|Error writing trailer of .*|Error closing file .*): (.+)$"));
  const QRegularExpressionMatch m = kEcho.match(QString::fromUtf8(line));
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1).trimmed();
}

// One line of captured output as it was last shown: a line overwritten in
// place with carriage returns counts by its last part.
QByteArray ShownLine(const QByteArray& raw) {
  QByteArray line = raw.trimmed();
  const qsizetype cr = line.lastIndexOf('\r');
  if (cr >= 0) line = line.mid(cr + 1);
  return line.trimmed();
}

}  // namespace

void FfmpegProgress::Feed(const QByteArray& chunk) {
  partial_ += chunk;
  qsizetype start = 0;
  for (qsizetype i = 0; i < partial_.size(); ++i) {
    if (partial_[i] != '\n' && partial_[i] != '\r') continue;
    Line(partial_.mid(start, i - start));
    start = i + 1;
  }
  partial_.remove(0, start);
  // A line this long is no line of FFmpeg's; keep its end only.
  if (partial_.size() > kLongestLine) partial_ = partial_.right(kLongestLine);
}

void FfmpegProgress::Line(const QByteArray& raw) {
  const QByteArray line = raw.trimmed();
  const qsizetype eq = line.indexOf('=');
  if (eq > 0 && IsProgressLine(line)) {
    const QByteArray key = line.left(eq);
    const QByteArray value = line.mid(eq + 1);
    bool ok = false;
    if (key == "out_time_us") {
      const qint64 us = value.toLongLong(&ok);
      if (ok) outTimeUs_ = std::max<qint64>(us, 0);
    } else if (key == "frame") {
      const qint64 n = value.toLongLong(&ok);
      if (ok) frames_ = n;
    } else if (key == "progress") {
      ended_ = value == "end";
    }
    return;
  }
  // "Duration: 00:01:00.00, start: ..." of the first input.
  if (durationUs_ < 0 && line.startsWith("Duration: ")) {
    static const QRegularExpression kDuration(QStringLiteral("^Duration: (\\d+):(\\d\\d):(\\d\\d)\\.(\\d+)"));
    const QRegularExpressionMatch m = kDuration.match(QString::fromLatin1(line));
    if (!m.hasMatch()) return;
    QString fraction = m.captured(4).left(6);
    fraction = fraction.leftJustified(6, QLatin1Char('0'));
    durationUs_ = ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong()) *
                      1'000'000 +
                  fraction.toLongLong();
  }
}

int FfmpegProgress::PercentOf(qint64 spanUs) const {
  if (ended_) return 100;
  if (spanUs <= 0 || outTimeUs_ < 0) return -1;
  return static_cast<int>(std::min<qint64>(100, outTimeUs_ * 100 / spanUs));
}

qint64 StillSpanUs(qint64 durationUs, qint64 offsetUs) {
  if (durationUs < 0) return -1;
  return std::clamp<qint64>(durationUs - StillFromUs(offsetUs), 0, StillLimitUs(offsetUs));
}

QString LastErrorLine(const QByteArray& output) {
  const QList<QByteArray> lines = output.split('\n');
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    const QByteArray line = ShownLine(lines[i]);
    if (line.isEmpty() || IsProgressLine(line) || IsClosingReport(line)) continue;
    if (const std::optional<QString> reason = EchoedWriteReason(line)) {
      // The muxer's bare I/O error: the line before it says which file and why.
      if (*reason == QLatin1String("Input/output error")) continue;
      return *reason;
    }
    // "[image2 @ 0x55d0c0e0] Could not open ...": the tag says nothing to the user.
    static const QRegularExpression kTag(QStringLiteral("^\\[[^\\]]* @ 0x[0-9a-fA-F]+\\] "));
    return QString::fromUtf8(line).remove(kTag);
  }
  return QString();
}

QString WriteFailure(const QByteArray& output) {
  for (const QByteArray& raw : output.split('\n')) {
    const QByteArray line = ShownLine(raw);
    if (!line.startsWith("Error writing trailer of ") && !line.startsWith("Error closing file ")) continue;
    if (const std::optional<QString> reason = EchoedWriteReason(line)) return *reason;
  }
  return QString();
}

}  // namespace brivan::exporting
