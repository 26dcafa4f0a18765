// Opening clips in the window on the full-size sample card: from the double
// click to both first pictures on their panels (beside two mpv processes
// opening the same clip in the same run), from the end of one clip to
// the next clip's first pictures (the half-second pause included), and ten
// clips in a row: front and rear apart, resident memory after clip 1 and 10;
// then the same ten with the trip's next clip opened ahead: the gap on the
// panels from clip to clip, pictures missing there, and resident memory.
// Last, with the map open, the program's memory in the three moments that
// cost it most: playing with the next clip opened ahead, paused after clicks
// on the trip's route, and the step from one trip to the next (the map's
// renderer is a process of its own and not counted).
//   xvfb-run -a opening_bench [CARD]   (default /tmp/fullcard, made if missing)
// With --cold (as root, for cold_bench, which runs it behind a throttled card)
// every opening starts with the caches dropped, mpv's too, and the time to the
// clip's speed and G graph on screen is measured beside the pictures'.
//   xvfb-run -a opening_bench --cold CARD
// With --memory only the last part runs (the map open, the memory).
//   xvfb-run -a opening_bench --memory [CARD]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/frmMain.h"
#include "display/frmMap.h"
#include "display/map_graphics.h"
#include "playback/camera_pair.h"
#include "media/ff_player.h"
#include "bench/bench_window_probe.h"
#include "bench/mpv_pair.h"
#include "widgets/glow_button.h"
#include "widgets/panels.h"

namespace {

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long RssMb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long kb = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> kb;
      break;
    }
  }
  return kb / 1024;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Every paint of a picture panel that shows a picture: when, and which clip
// and picture its player had on screen.
class PanelPaints : public QObject {
 public:
  PanelPaints(QWidget* panel, brivan::media::TFFPlayer* player) : player_(player) {
    clock_.start();
    panel->installEventFilter(this);  // after the player's sink: sees the paint first
  }
  struct Paint {
    qint64 atUs;
    QString file;
    int64_t ptsUs;
  };
  std::vector<Paint> paints;

  // From the first paint of the last picture of `from` to the first paint
  // of a picture of `to`; -1 when either is missing.
  double GapMs(const QString& from, const QString& to) const {
    int64_t lastPts = -1;
    qint64 lastAt = -1, nextAt = -1;
    for (const Paint& p : paints) {
      if (p.file == from && p.ptsUs > lastPts) {
        lastPts = p.ptsUs;
        lastAt = p.atUs;
      }
      if (p.file == to && nextAt < 0) nextAt = p.atUs;
    }
    return lastAt < 0 || nextAt < 0 || from == to ? -1 : (nextAt - lastAt) / 1000.0;
  }
  // Pictures (at 30 a second) that never reached the panel in the last
  // second of `from` and the first of `to`.
  int MissingAround(const QString& from, const QString& to) const {
    int missing = 0;
    for (const QString& file : {from, to}) {
      std::vector<int64_t> pts;
      for (const Paint& p : paints)
        if (p.file == file) pts.push_back(p.ptsUs);
      if (pts.empty()) continue;
      std::sort(pts.begin(), pts.end());
      pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
      const int64_t lo = file == from ? pts.back() - 1000000 : 0, hi = file == from ? pts.back() : 1000000;
      int64_t prev = -1;
      for (int64_t t : pts) {
        if (t < lo || t > hi) continue;
        if (prev >= 0 && t - prev > 50000) missing += static_cast<int>((t - prev) / 33333) - 1;
        prev = t;
      }
    }
    return missing;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    const brivan::media::ShownPicture shown = player_->ShownFrame();
    if (!shown.Empty()) paints.push_back({clock_.nsecsElapsed() / 1000, player_->FileName(), shown.PtsUs()});
    return false;
  }

 private:
  brivan::media::TFFPlayer* player_;
  QElapsedTimer clock_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("SDL_AUDIODRIVER").isEmpty()) qputenv("SDL_AUDIODRIVER", "dummy");
  brivan::display::ChooseSoftwareGraphics();  // as the program draws
  QApplication app(argc, argv);
  const bool cold = argc > 2 && std::string(argv[1]) == "--cold";
  const bool memoryOnly = argc > 1 && std::string(argv[1]) == "--memory";  // only the part with the map
  const QString card = cold || (memoryOnly && argc > 2) ? QString(argv[2])
                       : argc > 1 && !memoryOnly        ? QString(argv[1])
                                                        : QStringLiteral("/tmp/fullcard");
  if (!QDir(card + "/Normal").exists()) {
    std::printf("opening_bench: writing the full-size card in %s\n", qPrintable(card));
    const std::string cmd = std::string(BRIVAN_CLI) + " make-card --full '" + card.toStdString() + "'";
    if (std::system(cmd.c_str()) != 0) return 1;
  }
  QTemporaryDir exe;
  QDir().mkpath(exe.path() + "/env");
  // The built map page in the program folder, for the last part.
  bool havePage = true;
  for (const char* file : {"map.html", "gmap_ufo.png", "leaflet/leaflet.js", "leaflet/leaflet.css"}) {
    const QString to = exe.path() + "/" + file;
    QDir().mkpath(QFileInfo(to).path());
    havePage = havePage && QFile::copy(QStringLiteral(BRIVAN_PROGRAM_DIR "/") + file, to);
  }
  brivan::app::TfrmMain w(exe.path());
  w.show();
  w.mnuEngClick();

  // Each player reports a position once its first picture is on the panel.
  bool frontShown = false, rearShown = false;
  qint64 endedAtMs = -1;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(w.cameras->Front(), &brivan::media::TFFPlayer::OnPosition, [&] { frontShown = true; });
  QObject::connect(w.cameras->Rear(), &brivan::media::TFFPlayer::OnPosition, [&] { rearShown = true; });
  QObject::connect(w.cameras->Front(), &brivan::media::TFFPlayer::OnState, [&](QObject*, brivan::media::TPlayState s) {
    if (s == brivan::media::psEnd) endedAtMs = clock.elapsed();
  });

  w.prUseFolderSource(card + "/");
  (void)QTest::qWaitFor([&] { return w.ClipDurationUs() > 0; }, 5000);
  const int rows = w.GridRowCount() - 1;

  const std::string loadBefore = LoadAverage();
  bench::MpvPair mpv;
  const bool haveMpv = bench::HaveMpv() && mpv.Start();
  if (cold) {
    // Each clip once, cold: both first pictures, then the speed and G graph
    // shown (the map draws from the same fix); mpv on the same clip, cold too.
    const auto dropCaches = [] {
      ::sync();
      std::ofstream("/proc/sys/vm/drop_caches") << "3" << std::flush;
    };
    std::vector<double> pictures, telemetry, mpvCold;
    for (int row = 1; row <= rows; ++row) {
      w.GridSelectRow(row);
      frontShown = rearShown = false;
      dropCaches();
      QElapsedTimer t;
      t.start();
      w.grdFilesTVDblClick();
      const bool two = w.VideoStreamCount() == 2;
      double picturesMs = -1, telemetryMs = -1;
      while (t.elapsed() < 10000 && (picturesMs < 0 || telemetryMs < 0)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (picturesMs < 0 && frontShown && (rearShown || !two)) picturesMs = t.nsecsElapsed() / 1e6;
        if (telemetryMs < 0 && !w.TheOpenClip().telemetry.gps.empty() && !w.TheOpenClip().telemetry.graph.empty() &&
            BenchWindowProbe::ShownSecond(w) >= 0)
          telemetryMs = t.nsecsElapsed() / 1e6;
      }
      if (!two || picturesMs < 0) continue;
      pictures.push_back(picturesMs);
      if (telemetryMs >= 0) telemetry.push_back(telemetryMs);
      QTest::qWait(100);
      if (haveMpv) {
        dropCaches();
        const double ms = mpv.Open(w.OpenClipPath().toStdString());
        if (ms > 0) mpvCold.push_back(ms);
      }
    }
    if (haveMpv) mpv.Stop();
    std::printf("cold openings measured:                   %zu (mpv: %zu)\n", pictures.size(), mpvCold.size());
    std::printf("double click to both first pictures:     %8.1f ms median, %8.1f ms max\n", Median(pictures),
                pictures.empty() ? 0.0 : *std::max_element(pictures.begin(), pictures.end()));
    std::printf("double click to the speed and G graph:   %8.1f ms median, %8.1f ms max (%zu clips)\n", Median(telemetry),
                telemetry.empty() ? 0.0 : *std::max_element(telemetry.begin(), telemetry.end()), telemetry.size());
    if (!mpvCold.empty()) {
      const double later = std::max(Median(pictures), Median(telemetry));
      std::printf("two mpv, loadfile to both first pictures:%8.1f ms median   ratio %.2f (the later of ours, median)\n",
                  Median(mpvCold), later / Median(mpvCold));
    }
    return 0;
  }

  // Double click to both first pictures, over every two-channel clip; mpv
  // opens each clip right after.
  std::vector<double> open, mpvOpen;
  for (int round = 0; round < (memoryOnly ? 0 : 2); ++round) {
    for (int row = 1; row <= rows; ++row) {
      w.GridSelectRow(row);
      frontShown = rearShown = false;
      QElapsedTimer t;
      t.start();
      w.grdFilesTVDblClick();
      const bool two = w.VideoStreamCount() == 2;
      if (!QTest::qWaitFor([&] { return frontShown && (rearShown || !two); }, 5000)) continue;
      if (!two) continue;
      open.push_back(t.nsecsElapsed() / 1e6);
      QTest::qWait(100);  // the window settles before mpv starts
      if (haveMpv) {
        const double ms = mpv.Open(w.OpenClipPath().toStdString());
        if (ms > 0) mpvOpen.push_back(ms);
      }
    }
  }
  if (haveMpv) mpv.Stop();
  const std::string loadAfterOpenings = LoadAverage();

  // Ten clips in a row, each played over its last seconds, stepping by
  // itself: once with the clip opened ahead dropped as soon as it is ready
  // (the step with its half-second pause), once with the trip's next clip
  // taking over. The gap is measured on the panels: from the first paint of
  // a clip's last picture to the first paint of the next clip's first one.
  PanelPaints frontPaints(w.pnlFront, w.cameras->Front()), rearPaints(w.pnlRear, w.cameras->Rear());
  bool dropAhead = false;
  QObject::connect(w.cameras->Front(), &brivan::media::TFFPlayer::OnNextPrepared, [&] {
    if (dropAhead) {
      w.cameras->Front()->DropNext();
      w.cameras->Rear()->DropNext();
    }
  });
  struct Run {
    std::vector<double> step, frontGap, rearGap;
    int handovers = 0, missing = 0;
    long rssMax = 0, rssFirst = 0, rssTenth = 0;
    double maxApartMs = 0;
  };
  const auto runSteps = [&](bool handover) {
    Run r;
    dropAhead = !handover;
    const int handoversBefore = BenchWindowProbe::HandoverCount(w);
    w.GridSelectRow(1);
    w.grdFilesTVDblClick();
    (void)QTest::qWaitFor([&] { return w.ClipDurationUs() > 0; }, 5000);
    bool playing = false;
    for (int clip = 1; clip <= 10; ++clip) {
      if (w.GridSelectedRow() == rows) {  // back to the top for the remaining clips
        w.GridSelectRow(1);
        w.grdFilesTVDblClick();
        (void)QTest::qWaitFor([&] { return w.ClipDurationUs() > 0; }, 5000);
        playing = false;
      }
      // The clip opened ahead needs a few seconds; a step by hand seeks anew.
      if (!playing) {
        const int64_t from = w.ClipDurationUs() - 4000000;
        w.cameras->Front()->Seek(from, brivan::media::sfNone, true);
        w.cameras->Rear()->Seek(from, brivan::media::sfNone, true);
        w.cameras->Front()->TogglePause();
        w.cameras->Rear()->TogglePause();
      } else {
        w.cameras->Front()->Seek(w.ClipDurationUs() - 4000000, brivan::media::sfNone, false);
        w.cameras->Rear()->Seek(w.ClipDurationUs() - 4000000, brivan::media::sfNone, false);
      }
      endedAtMs = -1;
      const int row = w.CurrentRow();
      const QString from = w.cameras->Front()->FileName();
      while (endedAtMs < 0 && clock.elapsed() < 120000) {
        QTest::qWait(20);
        if (clock.elapsed() % 100 < 20) r.rssMax = std::max(r.rssMax, RssMb());
        if (w.VideoStreamCount() == 2 && w.cameras->Rear()->PlayState() == brivan::media::psPlay &&
            w.cameras->Front()->PlayState() == brivan::media::psPlay) {
          const double apart = std::llabs(w.cameras->Front()->CurrentPos() - w.cameras->Rear()->CurrentPos()) / 1000.0;
          r.maxApartMs = std::max(r.maxApartMs, apart);
        }
      }
      if (clip == 1) r.rssFirst = RssMb();
      if (clip == 10) r.rssTenth = RssMb();
      if (row == rows) break;
      frontShown = rearShown = false;
      const auto nextShown = [&] {
        return w.CurrentRow() != row && frontShown && (rearShown || w.VideoStreamCount() != 2);
      };
      const bool shown = QTest::qWaitFor(nextShown, 10000);
      const QString to = w.cameras->Front()->FileName();
      const int before = r.handovers;
      r.handovers = BenchWindowProbe::HandoverCount(w) - handoversBefore;
      if (shown) r.step.push_back(clock.elapsed() - endedAtMs);
      QTest::qWait(300);
      r.rssMax = std::max(r.rssMax, RssMb());
      if (r.handovers > before || !handover) {
        const double fg = frontPaints.GapMs(from, to), rg = rearPaints.GapMs(from, to);
        if (fg >= 0) r.frontGap.push_back(fg);
        if (rg >= 0) r.rearGap.push_back(rg);
        r.missing += frontPaints.MissingAround(from, to) + rearPaints.MissingAround(from, to);
      }
      playing = w.cameras->Front()->PlayState() == brivan::media::psPlay;
      frontPaints.paints.clear();
      rearPaints.paints.clear();
    }
    w.cameras->Stop(true);
    return r;
  };
  const Run paused = memoryOnly ? Run{} : runSteps(false);
  const Run gapless = memoryOnly ? Run{} : runSteps(true);
  const auto maxOf = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
  std::vector<double> step = paused.step;
  double maxApartMs = std::max(paused.maxApartMs, gapless.maxApartMs);
  long rssFirst = paused.rssFirst, rssTenth = paused.rssTenth;

  if (!memoryOnly) {
    std::printf("load average before / after the openings: %s / %s\n", loadBefore.c_str(), loadAfterOpenings.c_str());
    std::printf("two-channel openings measured:           %zu (mpv: %zu)\n", open.size(), mpvOpen.size());
    std::printf("double click to both first pictures:     %8.1f ms median, %8.1f ms max (goal: at most 100 and 150)\n",
                Median(open), maxOf(open));
    if (!mpvOpen.empty())
      std::printf("two mpv, loadfile to both first pictures:%8.1f ms median, %8.1f ms max   ratio %.2f (median)\n",
                  Median(mpvOpen), maxOf(mpvOpen), Median(open) / Median(mpvOpen));
    else
      std::printf("two mpv: not measured (mpv missing or did not start)\n");
    std::printf("end of clip to next clip's pictures:     %8.1f ms median (the 500 ms pause between clips included)\n",
                Median(step));
    std::printf("load average (uptime):                   %s\n", LoadAverage().c_str());
    std::printf("clip to clip on the panels, front:        %8.1f ms median, %8.1f ms max with the pause; "
                "%8.1f ms median, %8.1f ms max opened ahead (goal: at most 40); ratio %.3f\n",
                Median(paused.frontGap), maxOf(paused.frontGap), Median(gapless.frontGap), maxOf(gapless.frontGap),
                Median(paused.frontGap) > 0 ? Median(gapless.frontGap) / Median(paused.frontGap) : 0.0);
    std::printf("clip to clip on the panels, rear:         %8.1f ms median, %8.1f ms max with the pause; "
                "%8.1f ms median, %8.1f ms max opened ahead\n",
                Median(paused.rearGap), maxOf(paused.rearGap), Median(gapless.rearGap), maxOf(gapless.rearGap));
    std::printf("clips that took over / steps measured:    %d / %zu (the rest change trips or wrap to the top)\n",
                gapless.handovers, gapless.step.size());
    std::printf("pictures missing on the panels at a boundary: %d with the pause, %d opened ahead\n", paused.missing,
                gapless.missing);
    std::printf("resident memory at most while stepping:  %ld MB with the pause, %ld MB opened ahead (goal: at most 350)\n",
                paused.rssMax, gapless.rssMax);
    std::printf("front and rear apart while playing:      %8.1f ms at most (sampled every 20 ms)\n", maxApartMs);
    std::printf("resident memory after clip 1 / clip 10:  %ld MB / %ld MB (goal: at most 200)\n", rssFirst, rssTenth);
  }
  w.cameras->Stop(true);
  if (!havePage) {
    std::printf("with the map open: not measured (build brivan_map_page first)\n");
    return 0;
  }
  std::fflush(stdout);

  // With the map open.
  brivan::display::TfrmMap map(exe.path() + "/");
  w.frmMap = &map;
  QTest::mouseClick(w.btnMap, Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return map.blDownloaded; }, 60000)) {
    std::printf("with the map open: not measured (the map page did not load)\n");
    return 0;
  }
  QTest::qWait(1000);
  const long mapOpenMb = RssMb();
  // Playing, the next clip opened ahead.
  const Run ahead = runSteps(true);
  // Paused after clicks on the route: each opens its clip at the fix clicked
  // (or seeks the open one), and the pictures for steps back fill in.
  w.GridSelectRow(1);
  w.grdFilesTVDblClick();
  (void)QTest::qWaitFor([&] { return w.ClipDurationUs() > 0; }, 5000);
  if (w.cameras->Front()->PlayState() == brivan::media::psPlay) {
    w.cameras->Front()->TogglePause();
    w.cameras->Rear()->TogglePause();
  }
  (void)QTest::qWaitFor([&] { return BenchWindowProbe::RouteId(w) > 0 && BenchWindowProbe::TripOfOpenClip(w) > 0; },
                        20000);
  QTest::qWait(1000);
  long routeMax = 0;
  int clicks = 0;
  for (int leg = 0; leg < 6; ++leg) {
    for (int second : {10, 40}) {
      map.routeClicked(BenchWindowProbe::RouteId(w), leg, second);
      ++clicks;
      for (int i = 0; i < 15; ++i) {
        QTest::qWait(100);
        routeMax = std::max(routeMax, RssMb());
      }
    }
  }
  // The step from the last clip of a trip to the first of the next, played
  // over the last seconds.
  long tripStepMax = 0;
  bool tripStepped = false;
  const auto openRow = [&](int row) {
    w.GridSelectRow(row);
    w.grdFilesTVDblClick();
    (void)QTest::qWaitFor([&] { return w.CurrentRow() == row && w.ClipDurationUs() > 0; }, 5000);
    return BenchWindowProbe::TripOfOpenClip(w);
  };
  for (int row = 1; row < rows && !tripStepped; ++row) {
    const int trip = openRow(row), nextTrip = openRow(row + 1);
    if (trip <= 0 || nextTrip <= 0 || trip == nextTrip) continue;
    openRow(row);
    const int64_t from = w.ClipDurationUs() - 3000000;
    w.cameras->Front()->Seek(from, brivan::media::sfNone, true);
    w.cameras->Rear()->Seek(from, brivan::media::sfNone, true);
    if (w.cameras->Front()->PlayState() != brivan::media::psPlay) {
      w.cameras->Front()->TogglePause();
      w.cameras->Rear()->TogglePause();
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000 && !tripStepped) {
      QTest::qWait(50);
      tripStepMax = std::max(tripStepMax, RssMb());
      tripStepped = w.CurrentRow() == row + 1 && w.ClipDurationUs() > 0;
    }
    for (int i = 0; i < 20; ++i) {
      QTest::qWait(100);
      tripStepMax = std::max(tripStepMax, RssMb());
    }
  }
  w.cameras->Stop(true);
  std::printf("\nwith the map open (the program alone; goal: at most 300 MB in each):\n");
  std::printf("  the map shown, nothing playing:          %4ld MB\n", mapOpenMb);
  std::printf("  playing, the next clip opened ahead:     %4ld MB at most (%d clips took over)\n", ahead.rssMax,
              ahead.handovers);
  std::printf("  paused after %2d clicks on the route:     %4ld MB at most\n", clicks, routeMax);
  if (tripStepped)
    std::printf("  the step from one trip to the next:      %4ld MB at most\n", tripStepMax);
  else
    std::printf("  the step from one trip to the next:      not measured (the card holds one trip)\n");
  return 0;
}
