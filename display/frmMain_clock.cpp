// The time of day in the title bar: the camera's clock of the picture on
// screen (the clip's name plus the position, to the millisecond) over the GPS
// time (UTC) of that second's fix, following every position report of the
// front player (the camera pair's position and stop reports reach it from
// playback/frmMain_playback.cpp): playback, seeks and frame steps.
#include <QFileInfo>
#include <QLabel>

#include "app/frmMain.h"
#include "telemetry/clip_clock.h"
#include "source/open_clip.h"

namespace brivan::app {

telemetry::PictureMoment TfrmMain::prMomentAt(int64_t ptsUs) const {
  const source::OpenClip& clip = TheOpenClip();
  telemetry::PictureMoment m = telemetry::MomentOf(QFileInfo(clip.Path()).fileName().toStdString(), ptsUs,
                                                   clip.telemetry.gps, clip.telemetry.gpsDateUsable);
  // Another camera's clip: the clock its source read from the name's other
  // form or the file's creation time.
  if (m.cameraMs == telemetry::kNoClockMs && clip.source.cameraStartMs != telemetry::kNoClockMs)
    m.cameraMs = clip.source.cameraStartMs + m.positionUs / 1000;
  return m;
}

void TfrmMain::prShowClock(int64_t ptsUs) {
  if (ptsUs < 0 || OpenClipPath().isEmpty()) return;
  const telemetry::PictureMoment m = prMomentAt(ptsUs);
  QStringList lines;
  if (m.cameraMs != telemetry::kNoClockMs) lines << QString::fromStdString(telemetry::ClockText(m.cameraMs));
  if (m.gpsMs != telemetry::kNoClockMs)
    lines << QStringLiteral("GPS ") + QString::fromStdString(telemetry::TimeOfDayText(m.gpsMs)) + QStringLiteral(" UTC");
  lblClock->setText(lines.join(QLatin1Char('\n')));
}

void TfrmMain::prClearClock() { lblClock->clear(); }

}  // namespace brivan::app
