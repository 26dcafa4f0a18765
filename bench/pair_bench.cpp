// A camera that records front and rear apart, at its heaviest: a 4K H.265
// front at 20 Mb/s with a 1080p H.265 rear at 8 Mb/s (make-card --full --kind
// paired-hevc-4k). In one run, beside two mpv processes (one a file, at the
// panels' sizes and places):
//  1. from the double click on a pair's row to both first pictures on their
//     panels, against the two loadfile commands to both first pictures;
//  2. playing the pair in real time for SECONDS (default 60): pictures that
//     never reached each panel, and the processor time, against two
//     `mpv --vo=x11` playing the same files (their dropped-frame counts).
//   xvfb-run -a -s "-screen 0 1280x800x24" pair_bench [CARD [SECONDS]]
//   (default /tmp/pairhevc4k, made if missing)
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "bench/mpv_pair.h"
#include "catalogue/clip_list_model.h"
#include "display/map_graphics.h"
#include "media/ff_player.h"
#include "playback/camera_pair.h"
#include "widgets/panels.h"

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

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// The pictures each panel painted, by their time in their file.
class PanelPictures : public QObject {
 public:
  PanelPictures(QWidget* panel, brivan::media::TFFPlayer* player) : player_(player) { panel->installEventFilter(this); }
  std::set<int64_t> pts;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const brivan::media::ShownPicture shown = player_->ShownFrame();
      if (!shown.Empty()) pts.insert(shown.PtsUs());
    }
    return false;
  }

 private:
  brivan::media::TFFPlayer* player_;
};

// Two mpv, each its own file: the front with its sound, the rear muted.
struct MpvFiles {
  bench::MpvProcess m[2];
  bool Start(bool paused) {
    for (int i = 0; i < 2; ++i) {
      const std::string sock = "/tmp/brivan_pairbench_mpv" + std::to_string(getpid()) + "_" + std::to_string(i);
      std::vector<std::string> a = {"--no-config", "--vo=x11", "--hr-seek=yes", "--really-quiet", "--idle=yes",
                                    "--force-window=yes", "--input-ipc-server=" + sock};
      if (paused) a.push_back("--pause");
      a.push_back(i == 1 ? "--geometry=487x273+705+70" : "--geometry=700x393+0+70");
      if (i == 1) a.push_back("--aid=no");
      if (!m[i].Start(a) || !m[i].Connect(sock)) return false;
    }
    return true;
  }
  double Open(const std::string& front, const std::string& rear) {
    for (bench::MpvProcess& x : m) x.Drain();
    QElapsedTimer t;
    t.start();
    m[0].Send(R"({"command":["loadfile",")" + front + R"("]})");
    m[1].Send(R"({"command":["loadfile",")" + rear + R"("]})");
    bool both = true;
    for (bench::MpvProcess& x : m) both = x.WaitFor("playback-restart", 15000) && both;
    return both ? t.nsecsElapsed() / 1e6 : -1;
  }
  int Dropped(bench::MpvProcess& x) {
    int total = 0;
    for (const char* property : {"frame-drop-count", "decoder-frame-drop-count"}) {
      const std::string id = std::to_string(++x.requests);
      x.Send(std::string(R"({"command":["get_property",")") + property + R"("],"request_id":)" + id + "}");
      if (!x.WaitFor("\"request_id\":" + id, 2000)) continue;
      const size_t at = x.matched.find("\"data\":");
      if (at != std::string::npos) total += std::atoi(x.matched.c_str() + at + 7);
    }
    return total;
  }
  double Stop() {
    for (bench::MpvProcess& x : m) x.Quit();
    double cpu = 0;
    for (bench::MpvProcess& x : m) cpu += x.Wait();
    return cpu;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Each line out before an mpv is forked: the child would write the buffer again.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (qgetenv("SDL_AUDIODRIVER").isEmpty()) qputenv("SDL_AUDIODRIVER", "dummy");
  brivan::display::ChooseSoftwareGraphics();
  QApplication app(argc, argv);
  const QString card = argc > 1 ? QString(argv[1]) : QStringLiteral("/tmp/pairhevc4k");
  const int seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 60;
  if (!QDir(card + "/Normal").exists()) {
    // The folder goes to a shell in single quotes: one of its own would end them.
    if (card.contains(QLatin1Char('\''))) {
      std::fprintf(stderr, "pair_bench: a card folder without a ' in its name, please\n");
      return 2;
    }
    std::printf("pair_bench: writing the 4K H.265 card in %s (minutes)\n", qPrintable(card));
    const std::string cmd = std::string(BRIVAN_CLI) + " make-card --full --kind paired-hevc-4k '" + card.toStdString() + "'";
    if (std::system(cmd.c_str()) != 0) return 1;
  }
  QTemporaryDir exe;
  QDir().mkpath(exe.path() + "/env");
  brivan::app::TfrmMain w(exe.path());
  w.show();
  w.mnuEngClick();
  bool frontShown = false, rearShown = false;
  QObject::connect(w.cameras->Front(), &brivan::media::TFFPlayer::OnPosition, [&] { frontShown = true; });
  QObject::connect(w.cameras->Rear(), &brivan::media::TFFPlayer::OnPosition, [&] { rearShown = true; });
  w.prUseFolderSource(card + "/");
  (void)QTest::qWaitFor([&] { return w.ClipDurationUs() > 0; }, 15000);
  const int rows = w.GridRowCount() - 1;
  const std::string loadBefore = LoadAverage();

  // 1. Openings: every pair's row, twice; mpv opens the same two files after each.
  MpvFiles mpv;
  const bool haveMpv = bench::HaveMpv() && mpv.Start(true);
  std::vector<double> ours, theirs;
  int pairRow = 0;
  for (int round = 0; round < 2; ++round) {
    for (int row = 1; row <= rows; ++row) {
      const brivan::source::ClipSource& source = w.GridSource(row);
      if (!source.rear.Present() || source.RearInFrontFile()) continue;
      if (!pairRow) pairRow = row;
      w.GridSelectRow(row);
      frontShown = rearShown = false;
      QElapsedTimer t;
      t.start();
      w.grdFilesTVDblClick();
      if (!QTest::qWaitFor([&] { return frontShown && rearShown; }, 15000)) continue;
      ours.push_back(t.nsecsElapsed() / 1e6);
      QTest::qWait(200);
      if (haveMpv) {
        const double ms = mpv.Open(source.front.file.toStdString(), source.rear.file.toStdString());
        if (ms > 0) theirs.push_back(ms);
      }
    }
  }
  if (haveMpv) mpv.Stop();
  std::printf("load average before: %s, after the openings: %s\n", loadBefore.c_str(), LoadAverage().c_str());
  std::printf("pairs opened: %zu (mpv: %zu)\n", ours.size(), theirs.size());
  std::printf("double click to both first pictures:      %8.1f ms median\n", Median(ours));
  if (!theirs.empty())
    std::printf("two mpv, loadfile to both first pictures: %8.1f ms median   ratio %.2f\n", Median(theirs),
                Median(ours) / Median(theirs));
  if (!pairRow) return 1;

  // 2. Real time: the first pair played for `seconds`.
  w.GridSelectRow(pairRow);
  w.grdFilesTVDblClick();
  (void)QTest::qWaitFor([&] { return w.ClipDurationUs() > 0; }, 15000);
  const brivan::source::ClipSource played = w.GridSource(pairRow);
  PanelPictures front(w.pnlFront, w.cameras->Front()), rear(w.pnlRear, w.cameras->Rear());
  const double cpuBefore = CpuSeconds();
  QElapsedTimer t;
  t.start();
  w.cameras->ResumeAfterOpening();
  const int64_t clipUs = w.ClipDurationUs();
  const double spanSec = std::min<double>(seconds, clipUs / 1e6);
  QTest::qWait(static_cast<int>(spanSec * 1000));
  const double cpuOurs = CpuSeconds() - cpuBefore;
  const double wallSec = t.nsecsElapsed() / 1e9;
  const int64_t reachedUs = w.cameras->CurrentPos();
  w.cameras->Pause();
  // Pictures due in the span played (30 a second) that no paint showed.
  const auto missing = [&](const std::set<int64_t>& pts, int64_t offsetUs) {
    const int64_t endUs = reachedUs + offsetUs;
    const int due = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(endUs, clipUs)) * 30 / 1000000);
    int shown = 0;
    for (int64_t p : pts)
      if (p <= endUs) ++shown;
    return std::max(0, due - shown);
  };
  const int frontMissing = missing(front.pts, 0), rearMissing = missing(rear.pts, played.rearOffsetUs);
  // Which ones: at the start, in a burst, or one here and there.
  const auto which = [&](const std::set<int64_t>& pts, int64_t offsetUs) {
    std::set<int> seen;
    for (int64_t p : pts) seen.insert(static_cast<int>((p - offsetUs + 16666) / 33333));
    const int last = static_cast<int>(std::min<int64_t>(reachedUs, clipUs) * 30 / 1000000);
    std::string list;
    int listed = 0;
    for (int n = 0; n < last && listed < 12; ++n)
      if (!seen.count(n) && n * int64_t{33333} + offsetUs >= 0) {
        list.append(1, ' ').append(std::to_string(n));
        ++listed;
      }
    return list.empty() ? std::string(" none") : list;
  };
  std::printf("missed pictures by number: front%s; rear%s\n", which(front.pts, 0).c_str(),
              which(rear.pts, played.rearOffsetUs).c_str());
  std::printf("played %.1f s of the pair in %.1f s: front %zu pictures shown, %d missed; rear %zu shown, %d missed\n",
              reachedUs / 1e6, wallSec, front.pts.size(), frontMissing, rear.pts.size(), rearMissing);
  std::printf("our processor time: %.1f s (%.0f%% of one core)\n", cpuOurs, 100 * cpuOurs / wallSec);
  w.cameras->Stop(true);

  if (bench::HaveMpv()) {
    MpvFiles play;
    if (play.Start(false)) {
      const double opened = play.Open(played.front.file.toStdString(), played.rear.file.toStdString());
      QTest::qWait(static_cast<int>(spanSec * 1000));
      const int dropped = play.Dropped(play.m[0]) + play.Dropped(play.m[1]);
      const double cpuMpv = play.Stop();
      std::printf("two mpv --vo=x11 (opened in %.0f ms) over %.1f s: %d pictures dropped, processor time %.1f s\n", opened,
                  spanSec, dropped, cpuMpv);
      std::printf("missed pictures: ours %d, mpv %d; processor time ratio %.2f\n", frontMissing + rearMissing, dropped,
                  cpuMpv > 0 ? cpuOurs / cpuMpv : 0.0);
    }
  }
  std::printf("load average after: %s\n", LoadAverage().c_str());
  return 0;
}
