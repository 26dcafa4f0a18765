// Opening clips in the window on the full-size sample card: from the double
// click to both first pictures on their panels, from the end of one clip to
// the next clip's first pictures (the half-second pause included), and ten
// clips in a row: front and rear apart, resident memory after clip 1 and 10.
//   xvfb-run -a opening_bench [CARD]   (default /tmp/fullcard, made if missing)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "media/ff_player.h"
#include "tests/app/window_probe.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("SDL_AUDIODRIVER").isEmpty()) qputenv("SDL_AUDIODRIVER", "dummy");
  QApplication app(argc, argv);
  const QString card = argc > 1 ? QString(argv[1]) : QStringLiteral("/tmp/fullcard");
  if (!QDir(card + "/Normal").exists()) {
    std::printf("opening_bench: writing the full-size card in %s\n", qPrintable(card));
    const std::string cmd = std::string(BRIVAN_CLI) + " make-card --full '" + card.toStdString() + "'";
    if (std::system(cmd.c_str()) != 0) return 1;
  }
  QTemporaryDir exe;
  QDir().mkpath(exe.path() + "/env");
  brivan::app::TfrmMain w(exe.path());
  w.show();
  w.mnuEngClick();

  // Each player reports a position once its first picture is on the panel.
  bool frontShown = false, rearShown = false;
  qint64 endedAtMs = -1;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(w.playFront, &brivan::media::TFFPlayer::OnPosition, [&] { frontShown = true; });
  QObject::connect(w.playRear, &brivan::media::TFFPlayer::OnPosition, [&] { rearShown = true; });
  QObject::connect(w.playFront, &brivan::media::TFFPlayer::OnState, [&](QObject*, brivan::media::TPlayState s) {
    if (s == brivan::media::psEnd) endedAtMs = clock.elapsed();
  });

  w.prUseFolderSource(card + "/");
  (void)QTest::qWaitFor([&] { return WindowProbe::FDuration(w) > 0; }, 5000);
  const int rows = w.GridRowCount() - 1;

  // Double click to both first pictures, over every two-channel clip.
  std::vector<double> open;
  for (int round = 0; round < 2; ++round) {
    for (int row = 1; row <= rows; ++row) {
      w.GridSelectRow(row);
      frontShown = rearShown = false;
      QElapsedTimer t;
      t.start();
      w.grdFilesTVDblClick();
      const bool two = w.VideoStreamCount() == 2;
      if (!QTest::qWaitFor([&] { return frontShown && (rearShown || !two); }, 5000)) continue;
      if (two) open.push_back(t.nsecsElapsed() / 1e6);
    }
  }

  // Ten clips in a row, each played over its last 1.5 s, stepping by itself.
  std::vector<double> step;
  double maxApartMs = 0;
  long rssFirst = 0, rssTenth = 0;
  w.GridSelectRow(1);
  w.grdFilesTVDblClick();
  (void)QTest::qWaitFor([&] { return WindowProbe::FDuration(w) > 0; }, 5000);
  for (int clip = 1; clip <= 10; ++clip) {
    if (w.GridSelectedRow() == rows) {  // back to the top for the remaining clips
      w.GridSelectRow(1);
      w.grdFilesTVDblClick();
      (void)QTest::qWaitFor([&] { return WindowProbe::FDuration(w) > 0; }, 5000);
    }
    const int64_t from = WindowProbe::FDuration(w) - 1500000;
    w.playFront->Seek(from, brivan::media::sfNone, true);
    w.playRear->Seek(from, brivan::media::sfNone, true);
    w.playFront->TogglePause();
    w.playRear->TogglePause();
    endedAtMs = -1;
    const int row = WindowProbe::gintCurrentRow(w);
    while (endedAtMs < 0 && clock.elapsed() < 60000) {
      QTest::qWait(20);
      if (w.VideoStreamCount() == 2 && w.playRear->PlayState() == brivan::media::psPlay &&
          w.playFront->PlayState() == brivan::media::psPlay) {
        const double apart = std::llabs(w.playFront->CurrentPos() - w.playRear->CurrentPos()) / 1000.0;
        maxApartMs = std::max(maxApartMs, apart);
      }
    }
    if (clip == 1) rssFirst = RssMb();
    if (clip == 10) rssTenth = RssMb();
    if (row == rows) break;
    frontShown = rearShown = false;
    const auto nextShown = [&] {
      return WindowProbe::gintCurrentRow(w) != row && frontShown && (rearShown || w.VideoStreamCount() != 2);
    };
    if (QTest::qWaitFor(nextShown, 10000))
      step.push_back(clock.elapsed() - endedAtMs);
    QTest::qWait(50);
  }

  std::printf("two-channel openings measured:           %zu\n", open.size());
  std::printf("double click to both first pictures:     %8.1f ms median, %8.1f ms max (goal: at most 250)\n",
              Median(open), open.empty() ? 0.0 : *std::max_element(open.begin(), open.end()));
  std::printf("end of clip to next clip's pictures:     %8.1f ms median (the 500 ms pause between clips included)\n",
              Median(step));
  std::printf("front and rear apart while playing:      %8.1f ms at most (sampled every 20 ms)\n", maxApartMs);
  std::printf("resident memory after clip 1 / clip 10:  %ld MB / %ld MB\n", rssFirst, rssTenth);
  w.playFront->Stop(true);
  w.playRear->Stop(true);
  return 0;
}
