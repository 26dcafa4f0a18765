// The main window's telemetry readers: run the AVI or MOV reader on the clip
// being opened and take over what it read. A clip the reader refuses, or
// cannot open, leaves the telemetry of the previous clip in place.
#include <QFile>

#include "app/frmMain.h"
#include "telemetry/decode.h"
#include "telemetry/readers.h"
#include "widgets/image_box.h"

namespace brivan::app {

namespace {

// Replaces the whole telemetry state; the G arrays and the count always agree.
void TakeTelemetry(TfrmMain& w, telemetry::ClipTelemetry&& t) {
  w.arrGPSDATA = std::move(t.gps);
  w.gintSensorCount = static_cast<int>(t.samples.size());
  w.arrGSENDATA = std::move(t.samples);
  w.arrGSENGraph = std::move(t.graph);
}

std::string LocalPath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

}  // namespace

bool TfrmMain::prReadAviTelemetry(const QString& fileName) {
  telemetry::ReadResult r = telemetry::ReadAviTelemetry(LocalPath(fileName), telemetry::LocalTodayDays());
  if (r.status == telemetry::ReadStatus::kNotRiff) {
    // Fixed English text in every interface language.
    widgets::ShowMessage(QStringLiteral("This blackbox clip is not RIFF format !"));
    return false;
  }
  // A file that cannot be opened is left to the players, which report it.
  if (r.status != telemetry::ReadStatus::kOk) return false;
  TakeTelemetry(*this, std::move(r.telemetry));
  return true;
}

bool TfrmMain::prReadMovTelemetry(const QString& fileName) {
  telemetry::ReadResult r = telemetry::ReadMovTelemetry(LocalPath(fileName), telemetry::LocalTodayDays());
  // A GPS atom beyond 300 records is refused without a message.
  if (r.status != telemetry::ReadStatus::kOk) return false;
  TakeTelemetry(*this, std::move(r.telemetry));
  return true;
}

}  // namespace brivan::app
