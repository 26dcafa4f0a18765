// The copy with its hash, the tool command lines, the burned-in text and the
// checksum file of the evidence package.
#include "export/evidence_package.h"

#include "export/ffmpeg_output.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <csignal>
#include <sys/prctl.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brivan::exporting {

namespace {

// Small enough to stay in the processor's cache between the read, the hash
// and the write, so the clip crosses memory once each way.
constexpr size_t kBlockBytes = 256 * 1024;

QString SystemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// ASS times: H:MM:SS.cc.
QString AssTime(qint64 us) {
  // ASS has no negative times, so anything before the video's start is shown from its first
  // moment.
  if (us < 0) us = 0;
  // The time is counted in whole centiseconds, dropping the rest, and the hours are not padded:
  // 3,723,450,000 µs gives 372,345 cs, which is "1:02:03.45".
  const qint64 cs = us / 10'000;
  return QStringLiteral("%1:%2:%3.%4")
      .arg(cs / 360'000)
      .arg(cs / 6'000 % 60, 2, 10, QLatin1Char('0'))
      .arg(cs / 100 % 60, 2, 10, QLatin1Char('0'))
      .arg(cs % 100, 2, 10, QLatin1Char('0'));
}

// Text as ASS shows it literally: braces start override tags and a
// backslash an escape, so they are replaced by look-alikes.
QString AssText(QString s) {
  // The backslash becomes a look-alike character, and the braces become parentheses.
  s.replace(QLatin1Char('\\'), QChar(0x29F5));
  s.replace(QLatin1Char('{'), QLatin1Char('('));
  s.replace(QLatin1Char('}'), QLatin1Char(')'));
  // A line end would end the Dialogue line of the script, so it becomes a space. Callers join
  // separate lines with ASS's own "\N".
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return s;
}

}  // namespace

// OpenSSL uses the processor's SHA instructions where it has them: four times
// the speed of a plain C loop, so hashing a clip costs less than copying it.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1; }

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

// Starting the digest again also clears a failure from an earlier digest or from HexResult, so one
// object can hash several inputs in turn.
void Sha256::Reset() { ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1; }

// Once an update fails, ok_ stays false and later data is skipped, so HexResult returns empty
// rather than a hash of part of the input.
void Sha256::Add(const void* data, size_t size) { ok_ = ok_ && EVP_DigestUpdate(ctx_, data, size) == 1; }

QByteArray Sha256::HexResult() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A digest can be finished only once, so ok_ is cleared after it. A second call returns empty
  // until Reset.
  if (!ok_ || EVP_DigestFinal_ex(ctx_, digest, &size) != 1) return {};
  ok_ = false;
  // SHA-256 gives 32 bytes, so the result is 64 lower-case hex characters.
  return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size)).toHex();
}

HashedCopy CopyWithSha256(const QString& from, const QString& to, const std::function<void(int)>& percent,
                          const std::atomic<bool>* cancel, const std::function<void(const char*, size_t)>& block) {
  HashedCopy result;
  const QByteArray src = QFile::encodeName(from);
  const QByteArray dst = QFile::encodeName(to);
  // O_CLOEXEC keeps both descriptors out of any tool that RunTool starts on another thread while
  // the copy runs.
  const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    result.error = SystemError(errno);
    return result;
  }
  struct stat st {};
  // When the size cannot be read, total stays 0 and every block reports 100 percent.
  const qint64 total = ::fstat(in, &st) == 0 ? st.st_size : 0;
  // O_EXCL fails with EEXIST when `to` already exists. This guarantees that the unlink below only
  // ever removes a file this call created.
  const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    result.error = SystemError(errno);
    ::close(in);
    return result;
  }
  Sha256 hash;
  std::vector<char> buffer(kBlockBytes);
  // Starting at -1 makes the first block always report, even when it rounds down to 0.
  int lastPercent = -1;
  int failure = 0;
  for (;;) {
    // The stop is checked once per block, so it takes effect within one 256 KiB read. It ends as
    // ECANCELED, with the partial file removed like any other failure.
    if (cancel && cancel->load()) {
      failure = ECANCELED;
      break;
    }
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    // A read interrupted by a signal is simply retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = errno;
      break;
    }
    if (got == 0) break;
    // The hash and `block` see the data before it is written. If the write then fails, the result
    // is discarded, so the extra block in the hash does not matter.
    hash.Add(buffer.data(), static_cast<size_t>(got));
    if (block) block(buffer.data(), static_cast<size_t>(got));
    // write() may take only part of a block, so the loop continues from where it stopped until the
    // whole block is out.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        // A write that returns 0 without an error is reported as a full disk, so the failure
        // always has a message.
        failure = put < 0 ? errno : ENOSPC;
        break;
      }
      done += put;
    }
    if (failure) break;
    result.bytes += got;
    // The percentage is computed in 64 bits: 262,144 bytes copied of 1,000,000 gives 26. percent
    // is called only when the whole number changes.
    const int p = total > 0 ? static_cast<int>(result.bytes * 100 / total) : 100;
    if (percent && p != lastPercent) percent(lastPercent = p);
  }
  // No fsync, as cp: a full disk shows in write() (the file system reserves
  // the blocks then) or, on network file systems, in close().
  if (::close(out) != 0 && !failure) failure = errno;
  ::close(in);
  // The error of close() on the output counts only when nothing failed earlier, so the first cause
  // is the one reported.
  if (failure) {
    ::unlink(dst.constData());
    result.error = SystemError(failure);
    return result;
  }
  // The hash is taken only after a complete copy; this is the only way result.ok becomes true.
  result.sha256 = hash.HexResult();
  result.ok = !result.sha256.isEmpty();
  if (!result.ok) result.error = QStringLiteral("SHA-256 is not available");
  return result;
}

// Unbuffered reads go straight into the block, with no second copy through QFile's buffer. On an
// open or read failure the result is empty and `*bytes` is left untouched.
QByteArray Sha256OfFile(const QString& path, qint64* bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return {};
  Sha256 hash;
  std::vector<char> block(kBlockBytes);
  qint64 total = 0;
  for (;;) {
    const qint64 got = file.read(block.data(), static_cast<qint64>(block.size()));
    if (got < 0) return {};
    if (got == 0) break;
    hash.Add(block.data(), static_cast<size_t>(got));
    total += got;
  }
  if (bytes) *bytes = total;
  return hash.HexResult();
}

QByteArray Sha256SumsText(const std::vector<PackageFile>& files) {
  QByteArray text;
  for (const PackageFile& f : files) {
    QByteArray name = f.path.toUtf8();
    // A name without these characters is written as it is.
    const bool escaped = name.contains('\\') || name.contains('\n') || name.contains('\r');
    if (escaped) {
      // Backslashes are doubled first. Otherwise the backslashes added for "\n" and "\r" would be
      // doubled too. A name "a\b" gives the line "\<hash>  a\\b".
      name.replace("\\", "\\\\");
      name.replace("\n", "\\n");
      name.replace("\r", "\\r");
      text += '\\';
    }
    // The two spaces are sha256sum's text-mode separator.
    text += f.sha256 + "  " + name + '\n';
  }
  return text;
}

// QString::number ignores the locale, so the separator is always a full stop: 1,500,000 µs gives
// "1.500000".
QString SecondsArgument(qint64 us) { return QString::number(static_cast<double>(us) / 1e6, 'f', 6); }

QStringList CompositeArguments(const QString& clip, qint64 fromUs, qint64 toUs, bool hasRear,
                               const QString& overlayFile, const QString& file) {
  // The text file is named relative to the working folder: a filter graph
  // would take the characters of a full path (':', ',', quotes) as syntax.
  const QString front = QStringLiteral("[0:0]scale=%1:720:flags=fast_bilinear,setsar=1,pad=%2:%3:0:0:black")
                            .arg(kRearX)
                            .arg(kCompositeWidth)
                            .arg(kCompositeHeight);
  // The front is scaled to 1280x720 and padded on the right to 1920x720 with black. When there is
  // a rear, stream 0:2 is scaled to 640x360 and laid over the top right. eof_action=pass keeps the
  // front playing if the rear ends first.
  QString graph;
  if (hasRear) {
    graph = front + QStringLiteral("[f];[0:2]scale=%1:%2:flags=fast_bilinear,setsar=1[r];[f][r]overlay=%3:0:eof_action=pass")
                        .arg(kRearWidth)
                        .arg(kRearHeight)
                        .arg(kRearX);
  } else {
    graph = front;
  }
  // The text goes on after the overlay, or after the pad when there is no rear, so it can sit over
  // the black area.
  graph += QStringLiteral(",ass=%1,format=yuv420p[v]").arg(overlayFile);
  // The span is used twice: -t before -i limits what is read from the clip, and -t before the
  // output limits what is written.
  const QString span = SecondsArgument(toUs - fromUs);
  // -ss before -i seeks the input. "0:a:0?" makes the sound optional, so a clip without sound
  // still encodes. -n makes ffmpeg fail rather than overwrite an existing output file. +faststart
  // puts the MP4 index at the front of the file.
  return QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} + ProgressArguments() +
         QStringList{"-ss",      SecondsArgument(fromUs),
                     "-t",       span,
                     "-i",       FileArgument(clip),
                     "-filter_complex", graph,
                     "-map",     "[v]",
                     "-map",     "0:a:0?",
                     "-c:v",     "libx264",
                     // A full-size clip encodes faster than it plays on two cores.
                     "-preset",  "superfast",
                     "-crf",     "23",
                     "-pix_fmt", "yuv420p",
                     "-c:a",     "aac",
                     "-b:a",     "128k",
                     "-t",       span,
                     "-movflags", "+faststart",
                     "-f",       "mp4",
                     "-n",       FileArgument(file)};
}

QStringList PairCompositeArguments(const QString& front, const QString& rear, qint64 fromUs, qint64 toUs,
                                   qint64 rearOffsetUs, const QString& overlayFile, const QString& file) {
  const QString span = SecondsArgument(toUs - fromUs);
  QString graph = QStringLiteral("[0:v:0]scale=%1:720:flags=fast_bilinear,setsar=1,pad=%2:%3:0:0:black")
                      .arg(kRearX)
                      .arg(kCompositeWidth)
                      .arg(kCompositeHeight);
  // The front file is input 0 and gives the sound. The rear file, when given, is input 1.
  QStringList inputs{"-ss", SecondsArgument(fromUs), "-t", span, "-i", FileArgument(front)};
  if (!rear.isEmpty()) {
    // fromUs 5,000,000 with offset -8,000,000 gives -3,000,000. The rear is then read from its
    // start but delayed by 3.000000 s with -itsoffset, so its first picture appears 3 s into the
    // video.
    const qint64 rearFromUs = fromUs + rearOffsetUs;
    // Before its file begins the rear has no picture: its input is delayed
    // instead, and the overlay shows nothing of it until its first picture.
    if (rearFromUs >= 0)
      inputs << "-ss" << SecondsArgument(rearFromUs);
    else
      inputs << "-itsoffset" << SecondsArgument(-rearFromUs);
    inputs << "-t" << span << "-i" << FileArgument(rear);
    graph += QStringLiteral("[f];[1:v:0]scale=%1:%2:flags=fast_bilinear,setsar=1[r];[f][r]overlay=%3:0:eof_action=pass")
                 .arg(kRearWidth)
                 .arg(kRearHeight)
                 .arg(kRearX);
  }
  graph += QStringLiteral(",ass=%1,format=yuv420p[v]").arg(overlayFile);
  return QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} + ProgressArguments() + inputs +
         QStringList{"-filter_complex", graph, "-map",     "[v]",   "-map",      "0:a:0?",     "-c:v",
                     "libx264",         "-preset", "superfast", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a",
                     "aac",             "-b:a",    "128k",      "-t",   span, "-movflags", "+faststart", "-f",
                     "mp4",             "-n",      FileArgument(file)};
}

QByteArray OverlayScript(const std::vector<SecondText>& seconds, qint64 fromUs, qint64 toUs, bool noRear) {
  std::vector<TimedText> blocks;
  blocks.reserve(seconds.size());
  for (size_t k = 0; k < seconds.size(); ++k)
    blocks.push_back({static_cast<qint64>(k) * 1'000'000, static_cast<qint64>(k + 1) * 1'000'000, seconds[k].lines});
  return OverlayScript(blocks, fromUs, toUs, noRear, {});
}

QByteArray OverlayScript(const std::vector<TimedText>& blocks, qint64 fromUs, qint64 toUs, bool noRear,
                         const std::vector<OverlayFlash>& flashes) {
  // PlayRes equals the composite size, so every \pos is in video pixels. WrapStyle 2 turns off
  // automatic wrapping, so only "\N" breaks a line. Info is anchored top-left (alignment 7) and
  // Flash bottom-left (alignment 1).
  QString s = QStringLiteral(
                  "[Script Info]\nScriptType: v4.00+\nPlayResX: %1\nPlayResY: %2\nWrapStyle: 2\n"
                  "ScaledBorderAndShadow: yes\n\n"
                  "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
                  "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
                  "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                  "Style: Info,DejaVu Sans Mono,34,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,"
                  "1,2,0,7,0,0,0,1\n"
                  "Style: Flash,DejaVu Sans Mono,48,&H000000FF,&H000000FF,&H00000000,&H00000000,-1,0,0,0,100,100,0,0,"
                  "1,3,0,1,0,0,0,1\n\n"
                  "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n")
                  .arg(kCompositeWidth)
                  .arg(kCompositeHeight);
  // Clip times are shifted so that the video's start is 0 and its end is spanUs.
  const qint64 spanUs = toUs - fromUs;
  if (noRear) {
    // The caption sits inside the black rear area, 40 px from its left and about halfway down.
    s += QStringLiteral("Dialogue: 0,%1,%2,Info,,0,0,0,,{\\pos(%3,%4)}no rear camera\n")
             .arg(AssTime(0), AssTime(spanUs))
             .arg(kRearX + 40)
             .arg(kRearHeight / 2 - 20);
  }
  for (const TimedText& b : blocks) {
    const qint64 startUs = b.startUs - fromUs;
    const qint64 endUs = b.endUs - fromUs;
    // A block wholly outside the video, or with no lines, is dropped. One that overlaps an end is
    // cut: with fromUs 10 s, a block from 9.5 s to 10.5 s is shown from 0:00:00.00 to 0:00:00.50.
    if (endUs <= 0 || startUs >= spanUs || b.lines.isEmpty()) continue;
    QStringList lines;
    for (const QString& line : b.lines) lines << AssText(line);
    // The text is placed 24 px right of the rear's left edge and 24 px below the rear picture.
    s += QStringLiteral("Dialogue: 0,%1,%2,Info,,0,0,0,,{\\pos(%3,%4)}%5\n")
             .arg(AssTime(std::max<qint64>(startUs, 0)), AssTime(std::min(endUs, spanUs)))
             .arg(kRearX + 24)
             .arg(kRearHeight + 24)
             .arg(lines.join(QLatin1String("\\N")));
  }
  // A red frame round the whole picture, 16 pixels wide, fading out.
  const QString frame = QStringLiteral("m 0 0 l %1 0 l %1 16 l 0 16 m 0 %3 l %1 %3 l %1 %2 l 0 %2 "
                                       "m 0 16 l 16 16 l 16 %3 l 0 %3 m %4 16 l %1 16 l %1 %3 l %4 %3")
                            .arg(kCompositeWidth)
                            .arg(kCompositeHeight)
                            .arg(kCompositeHeight - 16)
                            .arg(kCompositeWidth - 16);
  // Each flash uses layer 1, so it is drawn above the Info text. Its four rectangles are the top,
  // bottom, left and right strips. They are drawn with \p1 from the top-left corner and fade out
  // over the last 600 ms.
  for (const OverlayFlash& f : flashes) {
    const qint64 startUs = f.us - fromUs;
    const qint64 endUs = std::min(startUs + kFlashUs, spanUs);
    // A flash that starts before the video is dropped whole, even if its second reaches into it.
    // The end is cut at the video's end.
    if (startUs < 0 || startUs >= spanUs) continue;
    s += QStringLiteral("Dialogue: 1,%1,%2,Flash,,0,0,0,,{\\an7\\pos(0,0)\\bord0\\shad0\\fad(0,600)\\p1}%3\n")
             .arg(AssTime(startUs), AssTime(endUs), frame);
    // With bottom-left alignment, the text's baseline area ends 28 px above the picture's bottom,
    // inside the frame.
    s += QStringLiteral("Dialogue: 1,%1,%2,Flash,,0,0,0,,{\\pos(%3,%4)}%5\n")
             .arg(AssTime(startUs), AssTime(endUs))
             .arg(kRearX + 24)
             .arg(kCompositeHeight - 28)
             .arg(AssText(f.text));
  }
  // The script is written as UTF-8.
  return s.toUtf8();
}

QString ToolRun::Reason() const {
  // The checks run in order: a tool that never started reports its start error, and a cancelled
  // run says so before any exit code. Otherwise the result is, for example, "exit code 1: "
  // followed by the tool's last error line.
  if (!started) return error.isEmpty() ? QStringLiteral("the tool cannot be run") : error;
  if (cancelled) return QStringLiteral("cancelled");
  const QString last = LastErrorLine(err);
  const QString how = QStringLiteral("exit code %1").arg(exitCode);
  return last.isEmpty() ? how : how + QLatin1String(": ") + last;
}

ToolRun RunTool(const QString& program, const QStringList& arguments, const QString& workDir,
                const std::function<void(const QByteArray&)>& onOutput, const std::atomic<bool>* cancel) {
  ToolRun run;
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  if (!workDir.isEmpty()) process.setWorkingDirectory(workDir);
  // Standard input reads the null device, so a tool that asks a question gets end of input instead
  // of waiting.
  process.setStandardInputFile(QProcess::nullDevice());
  // The tool ends with the thread that waits for it, even when this program
  // is killed.
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process.start();
  // -1 waits for the start without a time limit.
  if (!process.waitForStarted(-1)) {
    run.error = process.errorString();
    return run;
  }
  run.started = true;
  // Each pass waits at most 100 ms for output, so a stop is noticed within about that long.
  // Standard output is passed on in the pieces it arrives in.
  while (process.state() != QProcess::NotRunning) {
    if (cancel && cancel->load()) {
      run.cancelled = true;
      process.kill();
      process.waitForFinished(-1);
      break;
    }
    process.waitForReadyRead(100);
    const QByteArray chunk = process.readAllStandardOutput();
    if (!chunk.isEmpty()) {
      run.out += chunk;
      if (onOutput) onOutput(chunk);
    }
    run.err += process.readAllStandardError();
    // Standard error is capped. Past 256 KiB, only the last 128 KiB is kept, so the final error
    // lines that Reason reads survive.
    if (run.err.size() > 256 * 1024) run.err = run.err.right(128 * 1024);
  }
  // Output that arrived between the last read and the exit is collected here, after the loop.
  process.waitForFinished(-1);
  const QByteArray rest = process.readAllStandardOutput();
  if (!rest.isEmpty()) {
    run.out += rest;
    if (onOutput) onOutput(rest);
  }
  run.err += process.readAllStandardError();
  // A crashed or killed tool gets 137, the code a shell gives a process killed by signal 9, so it
  // never passes as success.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + 9;
  return run;
}

QString ToolVersion(const QString& program) {
  // The tool gets no stop flag and no callback. Empty output or a failed start gives "unknown".
  const ToolRun run = RunTool(program, {"-hide_banner", "-version"}, QString());
  const QByteArray first = run.out.left(run.out.indexOf('\n')).trimmed();
  return first.isEmpty() ? QStringLiteral("unknown") : QString::fromUtf8(first);
}

}  // namespace brivan::exporting
