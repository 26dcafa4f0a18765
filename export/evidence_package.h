// The evidence package's engine parts that need no picture drawing: the copy
// of the clip with its SHA-256 taken on the way, the ffmpeg and ffprobe
// argument lists of the range copies and the side-by-side video, the text
// burned into that video, the SHA256SUMS file, the report page, and running a
// tool with its progress read as it comes. Qt Core only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

#include "export/export_commands.h"

struct evp_md_ctx_st;  // OpenSSL's digest state

namespace brivan::exporting {

// --- copying and hashing ------------------------------------------------------

// SHA-256 fed piece by piece, through OpenSSL (the processor's SHA
// instructions where it has them).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Add(const void* data, size_t size);
  void Reset();  // back to no bytes
  // Lower-case hex; empty when the digest failed.
  QByteArray HexResult();

 private:
  ::evp_md_ctx_st* ctx_;
  bool ok_ = false;
};

struct HashedCopy {
  bool ok = false;
  QString error;      // why it failed: the system's words ("No space left on device")
  QByteArray sha256;  // lower-case hex
  qint64 bytes = 0;
};

// Copies `from` to the new file `to` (which must not exist) in large blocks,
// hashing each block as it passes (no fsync, as cp). `percent` is
// called with 0..100 as the copy advances; `block`, when given, sees each
// block in file order while it is still in the processor's cache. A failed
// copy leaves no `to`.
HashedCopy CopyWithSha256(const QString& from, const QString& to, const std::function<void(int)>& percent = {},
                          const std::atomic<bool>* cancel = nullptr,
                          const std::function<void(const char* data, size_t size)>& block = {});

// The SHA-256 of a whole file, lower-case hex; empty when it cannot be read.
QByteArray Sha256OfFile(const QString& path, qint64* bytes = nullptr);

// One file of the package: its path inside the package ('/' between
// folders), size and SHA-256 (lower-case hex).
struct PackageFile {
  QString path;
  qint64 bytes = 0;
  QByteArray sha256;
};

// "<hash>  <path>" lines in the form `sha256sum -c` reads. A path holding a
// backslash or a line end is written in sha256sum's escaped form (a leading
// backslash on the line, "\\" and "\n" in the name).
QByteArray Sha256SumsText(const std::vector<PackageFile>& files);

// --- the tool command lines -----------------------------------------------------

// Seconds as ffmpeg reads them: a full stop and six decimals, whatever the locale.
QString SecondsArgument(qint64 us);

// The side-by-side picture, run in the package folder so the text file is
// named without its folder: the front at 1280x720 on the left, the rear at
// 640x360 at the top right (black when there is none), the text of
// `overlayFile` under it; H.264 yuv420p, the clip's sound in AAC, MP4.
QStringList CompositeArguments(const QString& clip, qint64 fromUs, qint64 toUs, bool hasRear,
                               const QString& overlayFile, const QString& file);

// The same of a camera that writes front and rear to files of their own:
// the front's first picture stream and its sound from `front`, the rear's
// first picture stream from `rear` (empty: none), taken at fromUs +
// rearOffsetUs of its own file so that both show the same moment. A rear
// that began later than the range is held back by as much: its place stays
// black until it starts.
QStringList PairCompositeArguments(const QString& front, const QString& rear, qint64 fromUs, qint64 toUs,
                                   qint64 rearOffsetUs, const QString& overlayFile, const QString& file);

inline constexpr int kCompositeWidth = 1920;
inline constexpr int kCompositeHeight = 720;
inline constexpr int kRearX = 1280;
inline constexpr int kRearWidth = 640;
inline constexpr int kRearHeight = 360;

// --- the text under the rear picture -------------------------------------------

// The text for one second of the clip, one line per entry.
struct SecondText {
  QStringList lines;
};

// An ASS subtitle script that shows `seconds[k]` while second k of the clip
// plays, timed for a video that starts at `fromUs` of the clip and ends at
// `toUs`; placed under the rear picture. `noRear` adds a caption where the
// rear picture would be.
QByteArray OverlayScript(const std::vector<SecondText>& seconds, qint64 fromUs, qint64 toUs, bool noRear);

// Text under the rear picture from `startUs` to `endUs` of the clip.
struct TimedText {
  qint64 startUs = 0;
  qint64 endUs = 0;
  QStringList lines;
};
// A knock: for kFlashUs from `us` of the clip the picture gets a red frame
// and `text` in large red letters under the text.
struct OverlayFlash {
  qint64 us = 0;
  QString text;
};
inline constexpr qint64 kFlashUs = 1'000'000;
// The same for text whose blocks change at any moment, with flashes.
QByteArray OverlayScript(const std::vector<TimedText>& blocks, qint64 fromUs, qint64 toUs, bool noRear,
                         const std::vector<OverlayFlash>& flashes);

// --- running a tool ---------------------------------------------------------------

struct ToolRun {
  bool started = false;
  bool cancelled = false;
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  QString error;  // why it did not start
  bool Succeeded() const { return started && !cancelled && exitCode == 0; }
  // The reason for a message: the tool's last error line, or how it ended.
  QString Reason() const;
};

// Runs `program` with `arguments` (no shell) in `workDir` (empty: the
// current folder), handing each piece of standard output to `onOutput` as it
// comes. Stops the tool when `*cancel` turns true.
ToolRun RunTool(const QString& program, const QStringList& arguments, const QString& workDir,
                const std::function<void(const QByteArray&)>& onOutput = {},
                const std::atomic<bool>* cancel = nullptr);

// The ffmpeg tool's version line ("ffmpeg version 5.1.6-0+deb12u1 ..."), or "unknown".
QString ToolVersion(const QString& program);

}  // namespace brivan::exporting
