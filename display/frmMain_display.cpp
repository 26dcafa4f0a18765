// The main window's telemetry display: speed, time text, coordinates and map
// once per second of playback, the G-sensor graph with its cursor and value
// labels, the map button, and the browser setting written at start.
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <algorithm>
#include <optional>

#include "app/frmMain.h"
#include "source/open_clip.h"
#include "display/frmMap.h"
#include "display/sensor_graph.h"
#include "display/telemetry_text.h"
#include "telemetry/readers.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"
#include "widgets/indicators.h"

namespace brivan::app {

namespace {

bool IsClipWithTelemetry(const QString& fileName) {
  return telemetry::ClipKindOf(fileName.toStdString()) != telemetry::ClipKind::kOther;
}

// The value labels keep a size of 60 x 13 whatever the text.
void SetValueLabel(QLabel* label, const QString& text) {
  label->setText(text);
  label->resize(60, 13);
}

}  // namespace

void TfrmMain::prConnectDisplay() { connect(btnMap, &GlowButton::clicked, this, &TfrmMain::btnMapClick); }

QString TfrmMain::prUpdateGpsInfo(int64_t ptsUs) {
  if (ptsUs == display::kNoPtsUs) return QStringLiteral("N/A");
  const int64_t second = display::GpsSecond(ptsUs);
  // Any other second than the one shown refreshes, so a seek backwards shows
  // the new place at once.
  const std::vector<telemetry::TGPSDATA>& gps = TheOpenClip().telemetry.gps;
  if (second >= 0 && second < static_cast<int64_t>(gps.size()) && second != gintSecs &&
      IsClipWithTelemetry(OpenClipPath())) {
    const telemetry::TGPSDATA& fix = gps[static_cast<size_t>(second)];
    if (const std::optional<int> speed = display::SpeedInUnit(fix.usSpeed, gintSpeedUnit)) lblKMH->setValue(*speed);
    if (frmMap && display::FixGoesToMap(fix, gdblDefaultLAT, gdblDefaultLON)) {
      frmMap->prDrawPolyLine(fix.dwLat, fix.dwLon,
                             display::StartsTrack(gintMapSecond, second, gdblMapUTC, fix.sUTC));
      gintMapSecond = static_cast<int>(second);
      gdblMapUTC = fix.sUTC;
      frmMap->numLat->setValue(fix.dwLat);
      frmMap->numLon->setValue(fix.dwLon);
    }
    gintSecs = static_cast<int>(second);
  }
  return display::TimeText(ptsUs);
}

void TfrmMain::prForgetShownFix() {
  gintSecs = -1;
  // The map's line is continued from the last fix drawn only when the next
  // clip's first fix follows it in time.
  gintMapSecond = -1;
}

void TfrmMain::prClearReadouts() {
  // The speed shows again at the clip's first fix; without GPS it stays blank.
  lblKMH->clear();
  // The G values are those of the clip's first sample, where the cursor
  // stands; without samples they stay empty.
  for (QLabel* label : {lblLR, lblFR, lblUD}) SetValueLabel(label, QString());
  prMoveSensorCursor(0);
  // A marker stays only where one of this clip's fixes will move it.
  const std::vector<telemetry::TGPSDATA>& gps = TheOpenClip().telemetry.gps;
  const bool anyFixForMap = std::any_of(gps.begin(), gps.end(), [this](const telemetry::TGPSDATA& fix) {
    return display::FixGoesToMap(fix, gdblDefaultLAT, gdblDefaultLON);
  });
  if (frmMap && !anyFixForMap) frmMap->prHideMarker();
}

void TfrmMain::prUseSpeedUnit(int unit) { gintSpeedUnit = unit; }

void TfrmMain::prShowSpeedUnit() {
  switch (gintSpeedUnit) {
    case 0: lblSpeedUnit->setText("km/h"); break;
    case 1: lblSpeedUnit->setText("mi/h"); break;
    case 2: lblSpeedUnit->setText("knots"); break;
    default: break;
  }
  lblSpeedUnit->adjustSize();
}

void TfrmMain::prUseDefaultPosition(double lat, double lon) {
  gdblDefaultLAT = lat;
  gdblDefaultLON = lon;
}

void TfrmMain::prClearSensorGraph() {
  shpLine->move(45, shpLine->y());
  display::DrawEmptySensorGraph(imgSensor->canvas());
  prDrawSensorFrame();
}

void TfrmMain::prDrawSensorGraph() {
  // The knocks under the series: the series stays readable across them.
  display::DrawEmptySensorGraph(imgSensor->canvas());
  display::DrawKnockMarks(imgSensor->canvas(), prKnockSamplesOfOpenClip(), TheOpenClip().telemetry.graph.size());
  display::DrawSensorSeries(imgSensor->canvas(), TheOpenClip().telemetry.graph);
  prDrawSensorFrame();
}

void TfrmMain::prDrawSensorFrame() {
  display::DrawSensorFrame(imgSensor->canvas());
  imgSensor->update();
}

void TfrmMain::prMoveSensorCursor(int barPosition) {
  const int maximum = trkBar->maximum();
  shpLine->move(display::SensorCursorLeft(barPosition, maximum, imgSensor->width()), shpLine->y());
  const std::vector<telemetry::TGSensorData>& graph = TheOpenClip().telemetry.graph;
  const int idx = display::SensorIndexAt(barPosition, maximum, TheOpenClip().SensorCount());
  // At the very end, or without samples, the labels keep what they show.
  if (idx < 0 || static_cast<size_t>(idx) >= graph.size()) return;
  const telemetry::TGSensorData& g = graph[static_cast<size_t>(idx)];
  SetValueLabel(lblLR, display::GValueText(g.x));
  SetValueLabel(lblUD, display::GValueText(g.y));
  SetValueLabel(lblFR, display::GValueText(g.z));
}

void TfrmMain::prParkSensorCursor() { shpLine->move(imgSensor->width() + 10, shpLine->y()); }

void TfrmMain::btnMapClick() {
  if (!frmMap) return;
  frmMap->show();
  frmMap->raise();
  frmMap->activateWindow();
}

void TfrmMain::prShowTripRoute(int routeId, const std::vector<telemetry::RouteLeg>& legs, int currentLeg) {
  if (!frmMap) return;
  // The map window is handed over after creation; its clicks come here from
  // the first route on.
  connect(frmMap, &display::TfrmMap::routeClicked, this, &TfrmMain::prOpenRoutePoint, Qt::UniqueConnection);
  frmMap->prDrawTripRoute(routeId, legs, currentLeg);
}

void TfrmMain::prHighlightRouteLeg(int currentLeg) {
  if (frmMap) frmMap->prHighlightRouteLeg(currentLeg);
}

void TfrmMain::prRelabelMap() {
  if (frmMap) frmMap->prApplyLang();
}

}  // namespace brivan::app
