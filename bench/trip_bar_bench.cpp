// The seek bar over a whole trip on the full-size sample card: from a click
// on the bar to both pictures of the clip there, at the moment clicked, on
// the panels, over about twenty clicks spread along the trip (most open
// another clip, some seek in the open one); beside two mpv processes loading
// the same clip at the same moment in the same run.
//   xvfb-run -a trip_bar_bench [CARD]   (default /tmp/fullcard, made if missing)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "bench/mpv_pair.h"
#include "display/map_graphics.h"
#include "media/ff_player.h"
#include "playback/camera_pair.h"
#include "widgets/glow_button.h"
#include "widgets/seek_bar.h"

namespace {

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("SDL_AUDIODRIVER").isEmpty()) qputenv("SDL_AUDIODRIVER", "dummy");
  brivan::display::ChooseSoftwareGraphics();  // as the program draws
  QApplication app(argc, argv);
  const QString card = argc > 1 ? QString(argv[1]) : QStringLiteral("/tmp/fullcard");
  if (!QDir(card + "/Normal").exists()) {
    std::printf("trip_bar_bench: writing the full-size card in %s\n", qPrintable(card));
    const std::string cmd = std::string(BRIVAN_CLI) + " make-card --full '" + card.toStdString() + "'";
    if (std::system(cmd.c_str()) != 0) return 1;
  }
  QTemporaryDir exe;
  QDir().mkpath(exe.path() + "/env");
  brivan::app::TfrmMain w(exe.path());
  w.show();
  w.mnuEngClick();
  w.prUseFolderSource(card + "/");
  if (!QTest::qWaitFor([&] { return w.ClipDurationUs() > 0; }, 10000) ||
      !QTest::qWaitFor([&] { return !w.TripsRunning() && !w.prTripText(1).isEmpty(); }, 60000)) {
    std::printf("trip_bar_bench: the card's first clip or its trips did not come\n");
    return 1;
  }
  QTest::mouseClick(w.btnTripBar, Qt::LeftButton, {}, w.btnTripBar->rect().center());
  if (!w.TripBarShown()) {
    std::printf("trip_bar_bench: the bar does not span a trip\n");
    return 1;
  }
  QTest::qWait(500);
  const auto* bar = static_cast<brivan::widgets::SeekBar*>(w.trkBar);
  std::printf("trip of the first clip: %.0f s, %zu clips\n", w.prBarSpanUs() / 1e6, bar->Marks().ticks.size() + 1);

  const std::string loadBefore = LoadAverage();
  std::fflush(stdout);  // mpv's processes start from a copy of this one
  // When the clip there reported itself open, before the seek to the place.
  double openedMs = -1;
  QElapsedTimer sinceClick;
  QObject::connect(w.cameras, &brivan::playback::CameraPair::Opened, [&] { openedMs = sinceClick.nsecsElapsed() / 1e6; });
  std::vector<double> opened, frontAt, rearAt;
  bench::MpvPair mpv;
  const bool haveMpv = bench::HaveMpv() && mpv.Start();
  brivan::media::TFFPlayer* players[] = {w.cameras->Front(), w.cameras->Rear()};
  std::vector<double> ours, theirs;
  int missed = 0, otherClip = 0;
  constexpr int kClicks = 21;
  for (int i = 0; i < kClicks; ++i) {
    // Places spread over the trip, not in order (the golden ratio's steps).
    const double share = 0.03 + 0.94 * std::fmod(0.11 + i * 0.618034, 1.0);
    const int x = bar->PixelOfShare(share);
    const int64_t barUs = w.prTimeAtBarPixel(x);
    const QString name = w.prTripBarTip(barUs).section(QLatin1Char('\n'), 1);
    const bool another = !w.OpenClipPath().endsWith(name);
    QElapsedTimer t;
    t.start();
    sinceClick.start();
    openedMs = -1;
    QTest::mouseClick(w.trkBar, Qt::LeftButton, {}, QPoint(x, w.trkBar->height() / 2));
    // Both panels show the clip there at the moment clicked (the picture
    // under it, at most one picture's time before).
    // When each camera's picture there came (the other may still be on its way).
    double cameraMs[2] = {-1, -1};
    const auto landed = [&] {
      if (!w.OpenClipPath().endsWith(name)) return false;
      const int64_t offsetUs = barUs - w.prBarUsOf(0);
      bool both = true;
      for (int c = 0; c < 2; ++c) {
        brivan::media::TFFPlayer* p = players[c];
        const brivan::media::ShownPicture shown = p->ShownFrame();
        if (!p->FileName().endsWith(name) || shown.Empty() || shown.PtsUs() > offsetUs + 1000 ||
            shown.PtsUs() < offsetUs - 40000) {
          both = false;
          continue;
        }
        if (cameraMs[c] < 0) cameraMs[c] = t.nsecsElapsed() / 1e6;
      }
      return both;
    };
    double ms = -1;
    while (t.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      if (landed()) {
        ms = t.nsecsElapsed() / 1e6;
        break;
      }
    }
    if (ms < 0) {
      ++missed;
      continue;
    }
    ours.push_back(ms);
    if (another && openedMs > 0) opened.push_back(openedMs);
    frontAt.push_back(cameraMs[0]);
    rearAt.push_back(cameraMs[1]);
    otherClip += another ? 1 : 0;
    QTest::qWait(150);  // the window settles before mpv starts
    if (haveMpv) {
      const double mpvMs = mpv.OpenAt(w.OpenClipPath().toStdString(), (barUs - w.prBarUsOf(0)) / 1e6);
      if (mpvMs > 0) theirs.push_back(mpvMs);
    }
  }
  if (haveMpv) mpv.Stop();
  w.cameras->Stop(true);
  const auto maxOf = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
  std::printf("load average before / after:              %s / %s (2 cores: mpv and we share them)\n",
              loadBefore.c_str(), LoadAverage().c_str());
  std::printf("clicks on the trip's bar measured:        %zu (%d opened another clip; %d did not land)\n", ours.size(),
              otherClip, missed);
  std::printf("click to both pictures at the place:      %8.1f ms median, %8.1f ms max (goal: at most 100 median)\n",
              Median(ours), maxOf(ours));
  std::printf("  of which the clip there opened:         %8.1f ms median (the players have it, paused)\n",
              Median(opened));
  std::printf("  the front picture there / the rear's:   %8.1f / %.1f ms median\n", Median(frontAt), Median(rearAt));
  if (!theirs.empty())
    std::printf("two mpv, loadfile at the place to both:   %8.1f ms median, %8.1f ms max   ratio %.2f (median)\n",
                Median(theirs), maxOf(theirs), Median(ours) / Median(theirs));
  else
    std::printf("two mpv: not measured (mpv missing or did not start)\n");
  return 0;
}
