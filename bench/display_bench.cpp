// Telemetry display benchmark: what the main thread spends on the refresh made
// once per second of playback (speed LED, time text, coordinates and the map
// call into the page) over the fixes of a 60 s clip, and on drawing the
// G-sensor graph of 600 samples. Needs an X server for the map's browser
// engine:  xvfb-run -a build/bench/display_bench
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "display/map_graphics.h"
#include "app/frmMain.h"
#include "display/frmMap.h"
#include "display/telemetry_text.h"
#include "widgets/image_box.h"
#include "widgets/indicators.h"
#include "bench/bench_window_probe.h"

namespace {

struct Figures {
  double median, p90, max;
};

Figures Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back()};
}

void Print(const char* what, const Figures& f, double budgetMs) {
  std::printf("%-52s median %7.3f ms  p90 %7.3f ms  max %7.3f ms  (budget %.0f ms: median at %.1f%%)\n", what,
              f.median, f.p90, f.max, budgetMs, 100.0 * f.median / budgetMs);
}

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool CopyFile(const QString& from, const QString& to) {
  QDir().mkpath(QFileInfo(to).absolutePath());
  return QFile::copy(from, to);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  brivan::display::ChooseSoftwareGraphics();  // as the program draws
  QApplication app(argc, argv);

  // A program folder of our own with the built page.
  QTemporaryDir dir;
  const QString exe = dir.path() + "/";
  for (const char* file : {"map.html", "gmap_ufo.png", "leaflet/leaflet.js", "leaflet/leaflet.css"}) {
    if (!CopyFile(QStringLiteral(BRIVAN_PROGRAM_DIR "/") + file, exe + file)) {
      std::fprintf(stderr, "display_bench: %s is missing in the program folder; build brivan_map_page first\n", file);
      return 1;
    }
  }
  QDir().mkpath(exe + "env");

  brivan::app::TfrmMain main(exe);
  brivan::display::TfrmMap map(exe);
  main.frmMap = &map;
  main.show();
  map.show();
  if (!QTest::qWaitFor([&] { return map.blDownloaded; }, 60000)) {
    std::fprintf(stderr, "display_bench: the map page did not load\n");
    return 1;
  }

  // A 60 s clip: one fix per second along a curving road, speeds 40..100 km/h.
  BenchWindowProbe::SetOpenClip(main, exe + "FILE0001.AVI");
  std::vector<brivan::telemetry::TGPSDATA> fixes(60);
  for (int s = 0; s < 60; ++s) {
    fixes[s].dwLat = 35.6812 + 0.00025 * s;
    fixes[s].dwLon = 139.7671 + 0.0002 * s + 0.0001 * std::sin(s / 6.0);
    fixes[s].usSpeed = 70 + static_cast<int>(30 * std::sin(s / 9.0));
  }
  BenchWindowProbe::SetFixes(main, std::move(fixes));
  main.prUseSpeedUnit(1);

  // Five plays of the clip; between seconds the event loop runs as it does in
  // playback, so the page has drawn the previous call.
  std::vector<double> refresh, refreshPainted;
  QElapsedTimer t;
  for (int play = 0; play < 5; ++play) {
    BenchWindowProbe::SetShownSecond(main, -1);
    for (int s = 0; s < 60; ++s) {
      const int64_t pts = s * 1'000'000LL + 12'000;
      t.start();
      main.stxTimeStamp->setText(main.prUpdateGpsInfo(pts));
      refresh.push_back(t.nsecsElapsed() / 1e6);
      // The same second refreshed again (the last shown second set back),
      // now with the read-outs painted at once rather than by the event loop.
      QTest::qWait(20);
      BenchWindowProbe::SetShownSecond(main, s - 1);
      t.start();
      main.stxTimeStamp->setText(main.prUpdateGpsInfo(pts));
      main.lblKMH->repaint();
      main.stxTimeStamp->repaint();
      map.numLat->repaint();
      map.numLon->repaint();
      refreshPainted.push_back(t.nsecsElapsed() / 1e6);
      QTest::qWait(20);
    }
  }

  // All the main thread spends because of one refresh, the page's redraw
  // included (the browser's own work on this thread and the repaint of the
  // view): main-thread CPU time in the 400 ms after a refresh, less the same
  // window without one.
  auto windowCpuMs = [&](bool refreshFirst, int s) {
    const double before = ThreadCpuMs();
    if (refreshFirst) main.stxTimeStamp->setText(main.prUpdateGpsInfo(s * 1'000'000LL + 12'000));
    QTest::qWait(400);
    return ThreadCpuMs() - before;
  };
  std::vector<double> idle, busy;
  for (int s = 0; s < 15; ++s) idle.push_back(windowCpuMs(false, s));
  BenchWindowProbe::SetShownSecond(main, -1);
  for (int s = 0; s < 60; ++s) busy.push_back(windowCpuMs(true, s));
  // The same with the map window hidden, as it is until the user opens it.
  std::vector<double> busyHidden;
  map.hide();
  QTest::qWait(500);
  BenchWindowProbe::SetShownSecond(main, -1);
  for (int s = 0; s < 30; ++s) busyHidden.push_back(windowCpuMs(true, s));
  map.show();
  QTest::qWait(500);
  const double idleMedian = Summarise(idle).median;
  for (double& ms : busy) ms -= idleMedian;
  for (double& ms : busyHidden) ms -= idleMedian;

  // For reference: how long the page takes to run one call and answer, off
  // the main thread (the main thread only posts the call).
  std::vector<double> roundTrip;
  for (int i = 0; i < 60; ++i) {
    bool done = false;
    t.start();
    map.WebBrowser->page()->runJavaScript(brivan::display::SetLatLagCall(35.70 + i * 0.0002, 139.78, false),
                                          [&](const QVariant&) { done = true; });
    if (!QTest::qWaitFor([&] { return done; }, 5000)) continue;
    roundTrip.push_back(t.nsecsElapsed() / 1e6);
    QTest::qWait(5);
  }

  // The graph of 600 samples (60 s at 10 samples a second), as a clip
  // opening draws it: the empty graph, then the series and the frame.
  std::vector<brivan::telemetry::TGSensorData> series(600);
  for (int i = 0; i < 600; ++i)
    series[i] = {static_cast<int32_t>(20 * std::sin(i / 7.0)), static_cast<int32_t>(-16 + 8 * std::cos(i / 5.0)),
                 static_cast<int32_t>(30 * std::sin(i / 40.0))};
  BenchWindowProbe::SetSensorGraph(main, std::move(series));
  std::vector<double> graph, graphPainted;
  for (int i = 0; i < 200; ++i) {
    t.start();
    main.prClearSensorGraph();
    main.prDrawSensorGraph();
    graph.push_back(t.nsecsElapsed() / 1e6);
    t.start();
    main.prClearSensorGraph();
    main.prDrawSensorGraph();
    main.imgSensor->repaint();
    graphPainted.push_back(t.nsecsElapsed() / 1e6);
  }

  std::printf("Telemetry display, main thread (%zu refreshes over a 60 s clip's fixes, 200 graphs)\n", refresh.size());
  Print("refresh per second (speed, time, coordinates, map call)", Summarise(refresh), 2.0);
  Print("  the same with the read-outs painted at once", Summarise(refreshPainted), 2.0);
  Print("  main-thread CPU per refresh, page redraw included", Summarise(busy), 2.0);
  Print("  the same with the map window hidden", Summarise(busyHidden), 2.0);
  const Figures trip = Summarise(roundTrip);
  std::printf("%-52s median %7.3f ms  p90 %7.3f ms  max %7.3f ms  (browser process, not the main thread)\n",
              "page: setLatLag call to its answer", trip.median, trip.p90, trip.max);
  Print("graph of 600 samples (empty graph + series + frame)", Summarise(graph), 5.0);
  Print("  the same with the image painted at once", Summarise(graphPainted), 5.0);
  return 0;
}
