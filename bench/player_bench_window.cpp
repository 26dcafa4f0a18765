// player_bench --window-only, and the last figure of the whole run: the
// program's own window, TfrmMain with all its widgets, playing the clip in
// real time, and the CPU and memory of the whole process meanwhile.
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>

#include "app/frmMain.h"
#include "bench/player_bench.h"
#include "catalogue/clip_list_model.h"
#include "playback/camera_pair.h"
#include "widgets/glow_button.h"

using namespace brivan::media;
namespace fs = std::filesystem;

namespace bench::player {

// The card listed, `clip` opened through the list's double click, Play
// clicked, then `seconds` of real-time playback. CPU seconds per second of
// the whole process while it plays.
WindowFigures PlayInWindow(const std::string& clip, int seconds) {
  WindowFigures r;
  QTemporaryDir exe;
  QDir().mkpath(exe.path() + "/env");
  brivan::app::TfrmMain w(exe.path());
  w.move(0, 0);
  w.show();
  w.mnuEngClick();
  const QString card = QString::fromStdString(fs::path(clip).parent_path().parent_path().string()) + "/";
  w.prUseFolderSource(card);
  // The list's check of every clip for damage reads the whole card once in
  // the background: done before playback is measured.
  (void)QTest::qWaitFor([&] { return !w.TriageRunning(); }, 60000);
  int row = 0;
  for (int i = 1; i < w.GridRowCount(); ++i)
    if (w.GridCell(brivan::catalogue::kColPath, i) == QString::fromStdString(clip)) row = i;
  if (row == 0) return r;
  w.GridSelectRow(row);
  w.grdFilesTVDblClick();
  if (!QTest::qWaitFor([&] { return w.ClipDurationUs() > 0 && w.VideoStreamCount() == 2; }, 5000)) return r;
  QTest::qWait(300);
  if (w.cameras->Front()->PlayState() != psPlay)
    QTest::mouseClick(w.btnPlay, Qt::LeftButton, {}, w.btnPlay->rect().center());
  if (!QTest::qWaitFor([&] { return w.cameras->Front()->PlayState() == psPlay; }, 2000)) return r;
  QTest::qWait(2000);  // past the opening's own work (the telemetry read)
  const double cpu0 = CpuSeconds(), wall0 = NowSec();
  RunFor(seconds, [&] { r.rssMb = std::max(r.rssMb, RssMb()); });
  r.cpu = (CpuSeconds() - cpu0) / (NowSec() - wall0);
  r.played = w.cameras->Front()->PlayState() == psPlay && w.cameras->Rear()->PlayState() == psPlay;
  w.cameras->Stop(true);
  return r;
}

}  // namespace bench::player
