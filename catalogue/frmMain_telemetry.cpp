// The main window's telemetry readers: run the AVI or MOV reader on the clip
// being opened and take over what it read. The readers themselves leave the
// telemetry in place when they refuse a clip; the opening clears it then.
// An opening reads on a worker thread while the players open the clip: the
// reader goes through the whole file, which takes as long as the rest of the
// opening.
#include <QFile>
#include <QFileInfo>
#include <exception>

#include "app/frmMain.h"
#include "telemetry/decode.h"
#include "telemetry/readers.h"

namespace brivan::app {

namespace {

std::string LocalPath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

}  // namespace

void TfrmMain::prTakeTelemetry(telemetry::ClipTelemetry&& t) {
  arrGPSDATA = std::move(t.gps);
  arrGPSDateUsable = std::move(t.gpsDateUsable);
  gintSensorCount = static_cast<int>(t.samples.size());
  arrGSENDATA = std::move(t.samples);
  arrGSENGraph = std::move(t.graph);
}

void TfrmMain::prReadClipTelemetry(const QString& fileName) { prTakeClipTelemetry(fileName, ReadTelemetryOf(fileName)); }

void TfrmMain::prStartClipTelemetry(const QString& fileName) {
  prFinishClipTelemetry();  // one read at a time
  // The refusal of a clip that is no RIFF file is said before the players
  // show anything, as a read on this thread would: it needs four bytes.
  if (telemetry::ClipKindOf(fileName.toStdString()) == telemetry::ClipKind::kAvi &&
      telemetry::RefusedAsNotRiff(LocalPath(fileName))) {
    prReadClipTelemetry(fileName);
    return;
  }
  telemetryFile_ = fileName;
  telemetryResult_ = std::async(std::launch::async, [fileName] {
    try {
      return ReadTelemetryOf(fileName);
    } catch (const std::exception& e) {  // out of memory: the clip shows no telemetry
      telemetry::ReadResult r;
      r.status = telemetry::ReadStatus::kOpenFailed;
      r.error = e.what();
      return r;
    }
  });
}

void TfrmMain::prFinishClipTelemetry() {
  if (!telemetryResult_.valid()) return;
  prTakeClipTelemetry(telemetryFile_, telemetryResult_.get());
}

telemetry::ReadResult TfrmMain::ReadTelemetryOf(const QString& fileName) {
  switch (telemetry::ClipKindOf(fileName.toStdString())) {
    case telemetry::ClipKind::kMov: return telemetry::ReadMovTelemetry(LocalPath(fileName), telemetry::LocalTodayDays());
    case telemetry::ClipKind::kAvi: return telemetry::ReadAviTelemetry(LocalPath(fileName), telemetry::LocalTodayDays());
    case telemetry::ClipKind::kOther: break;
  }
  return {};
}

void TfrmMain::prTakeClipTelemetry(const QString& fileName, telemetry::ReadResult&& r) {
  bool read = false;
  switch (telemetry::ClipKindOf(fileName.toStdString())) {
    case telemetry::ClipKind::kMov: read = prTakeMovTelemetry(std::move(r)); break;
    case telemetry::ClipKind::kAvi: read = prTakeAviTelemetry(fileName, std::move(r)); break;
    case telemetry::ClipKind::kOther: break;
  }
  if (!read) {
    arrGPSDATA.clear();
    arrGSENDATA.clear();
    arrGSENGraph.clear();
    gintSensorCount = 0;
  }
}

bool TfrmMain::prReadAviTelemetry(const QString& fileName) {
  return prTakeAviTelemetry(fileName, telemetry::ReadAviTelemetry(LocalPath(fileName), telemetry::LocalTodayDays()));
}

bool TfrmMain::prTakeAviTelemetry(const QString& fileName, telemetry::ReadResult&& r) {
  if (r.status == telemetry::ReadStatus::kNotRiff) {
    // An empty file is no other format: the camera wrote nothing into it.
    // The refusal of a file that holds something is a fixed English text in
    // every interface language.
    if (QFileInfo(fileName).size() == 0)
      prOpeningMessage(prNoPictureText(fileName));
    else
      prOpeningMessage(QStringLiteral("This blackbox clip is not RIFF format !"));
    return false;
  }
  // A file that cannot be opened is left to the players, which report it.
  if (r.status != telemetry::ReadStatus::kOk) return false;
  prTakeTelemetry(std::move(r.telemetry));
  return true;
}

bool TfrmMain::prReadMovTelemetry(const QString& fileName) {
  return prTakeMovTelemetry(telemetry::ReadMovTelemetry(LocalPath(fileName), telemetry::LocalTodayDays()));
}

bool TfrmMain::prTakeMovTelemetry(telemetry::ReadResult&& r) {
  // A GPS atom beyond 300 records is refused without a message.
  if (r.status != telemetry::ReadStatus::kOk) return false;
  prTakeTelemetry(std::move(r.telemetry));
  return true;
}

}  // namespace brivan::app
