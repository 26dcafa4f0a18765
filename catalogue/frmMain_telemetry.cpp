// The main window's telemetry: read the clip being opened through the one
// telemetry entry and take over what it read. The readers themselves leave
// the telemetry in place when they refuse a clip; the opening clears it then.
// An opening reads on a worker thread while the players open the clip: the
// reader goes through the whole file, which takes as long as the rest of the
// opening.
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <utility>

#include "app/frmMain.h"
#include "i18n/text_ids.h"
#include "source/open_clip.h"
#include "telemetry/clip_telemetry.h"
#include "telemetry/decode.h"
#include "platform/file_names.h"

namespace brivan::app {

namespace {

std::string LocalPath(const QString& fileName) { return platform::FileNameBytes(fileName).toStdString(); }

}  // namespace

void TfrmMain::prTakeTelemetry(telemetry::ClipTelemetry&& t) {
  openClip_->telemetry = std::move(t);
}

void TfrmMain::prReadClipTelemetry(const QString& fileName) { prTakeClipTelemetry(fileName, ReadTelemetryOf(fileName)); }

bool TfrmMain::prReadOrKeepTelemetry(const QString& fileName) {
  return prTakeOrKeepTelemetry(fileName, ReadTelemetryOf(fileName));
}

void TfrmMain::prStartClipTelemetry(const QString& fileName) {
  prFinishClipTelemetry();  // one read at a time
  // The refusal of a clip that is no RIFF file is taken before the players
  // open it, as a read on this thread would: it needs four bytes.
  if (telemetry::ClipKindOf(fileName.toStdString()) == telemetry::ClipKind::kAvi &&
      telemetry::RefusedAsNotRiff(LocalPath(fileName))) {
    prReadClipTelemetry(fileName);
    return;
  }
  telemetryFile_ = fileName;
  telemetryResult_ = std::make_unique<std::future<telemetry::ReadResult>>(std::async(std::launch::async, [fileName] {
    try {
      return ReadTelemetryOf(fileName);
    } catch (const std::exception& e) {  // out of memory: the clip shows no telemetry
      telemetry::ReadResult r;
      r.status = telemetry::ReadStatus::kOpenFailed;
      r.error = e.what();
      return r;
    }
  }));
}

void TfrmMain::prFinishClipTelemetry() {
  if (!telemetryResult_) return;
  std::unique_ptr<std::future<telemetry::ReadResult>> read = std::move(telemetryResult_);
  prTakeClipTelemetry(telemetryFile_, read->get());
}

telemetry::ReadResult TfrmMain::ReadTelemetryOf(const QString& fileName) {
  const telemetry::TelemetrySource source = telemetry::TelemetrySource::OfClip(LocalPath(fileName));
  if (source.clipKind == telemetry::ClipKind::kOther) return {};  // no clip: nothing is read
  return telemetry::ReadClipTelemetry(source, telemetry::LocalTodayDays());
}

void TfrmMain::prTakeClipTelemetry(const QString& fileName, telemetry::ReadResult&& r) {
  if (prTakeOrKeepTelemetry(fileName, std::move(r))) return;
  openClip_->telemetry = {};
}

bool TfrmMain::prTakeOrKeepTelemetry(const QString& fileName, telemetry::ReadResult&& r) {
  if (telemetry::TelemetryKindOf(fileName.toStdString()) == telemetry::ClipKind::kOther) return false;
  // Only the AVI reader refuses a clip for its first bytes.
  if (r.status == telemetry::ReadStatus::kNotRiff) {
    // An empty file is no other format: the camera wrote nothing into it.
    // The refusal of a file that holds something is a fixed English text in
    // every interface language.
    // It is said of a clip the players show (another container under an AVI
    // name); of one they cannot show, that it is not a video comes first.
    if (QFileInfo(fileName).size() == 0)
      prOpeningMessage(prNoPictureText(fileName));
    else
      prHoldOpeningMessage(QStringLiteral("This blackbox clip is not RIFF format !"));
    return false;
  }
  // Another camera's GPS that exiftool should have read: the status line
  // says why the map stays empty, and the first time exiftool is found
  // missing the opening says so too.
  if (r.status == telemetry::ReadStatus::kHelperMissing || r.status == telemetry::ReadStatus::kHelperFailed) {
    const bool missing = r.status == telemetry::ReadStatus::kHelperMissing;
    gpsNote_ = missing ? TextOf(i18n::kTextExifToolMissing)
                       : TextOf(i18n::kTextExifToolFailed).arg(QString::fromStdString(r.error));
    if (missing && !std::exchange(exifToolMissingSaid_, true)) prHoldOpeningMessage(gpsNote_);
    return false;
  }
  // A file that cannot be opened is left to the players, which report it; a
  // MOV clip's GPS atom beyond 300 records is refused without a message.
  if (r.status != telemetry::ReadStatus::kOk) return false;
  prTakeTelemetry(std::move(r.telemetry));
  return true;
}

}  // namespace brivan::app
