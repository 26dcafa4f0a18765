// Listing a card of 10,000 clips into the window's list, sorted and numbered,
// beside `find | sort` over the same tree; switching the language with all of
// them listed; the damaged-clip check of a 500-clip card in the background,
// beside a plain `brivan-cli probe` loop over the same clips; and grouping a
// card of 10,000 clips into trips beside the plain scan of it (run with
// "trips" for that figure alone). Runs unattended: every clip of the made-up
// card is a real (tiny) AVI, so opening the first one shows no message.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "display/map_graphics.h"
#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "catalogue/clip_triage_runner.h"

extern char** environ;
#include "trips_bench.h"

namespace {

constexpr int kPerFolder = 2500;
constexpr int kTriageClips = 500;

double MedianMs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A one-second 32x32 clip of a few kilobytes that the players open like any
// other; empty on failure.
QByteArray TinyClip(const QString& dir) {
  const QString path = dir + "/tiny.avi";
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=32x32:r=5", "-t",
                          "1", "-c:v", "mjpeg", "-f", "avi", path});
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void MakeTree(const QString& root, const QByteArray& clip) {
  const char* folders[] = {"Normal", "Emergency", "Manual", "Parking"};
  const char* prefixes[] = {"FILE", "EMER", "MANU", "PARK"};
  time_t t = 1717158896;
  for (int f = 0; f < 4; ++f) {
    QDir().mkpath(root + folders[f]);
    for (int i = 0; i < kPerFolder; ++i) {
      const QString path = QString("%1%2/%3%4.AVI").arg(root, folders[f], prefixes[f]).arg(i, 6, 10, QChar('0'));
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      file.write(clip);
      file.close();
      // Times interleave across the folders, as a real card's do.
      struct utimbuf times {t + i * 4 + f, t + i * 4 + f};
      ::utime(QFile::encodeName(path).constData(), &times);
    }
  }
}

// The sample card's clips (written by brivan-cli make-card when the build's
// card is missing), linked under 500 names: real 10-second two-channel clips.
QStringList TriageCard(const QString& root) {
  QString sample = BRIVAN_TESTCARD_DIR;
  if (!QFileInfo::exists(sample + "/Normal")) {
    sample = root + "/sample";
    QProcess maker;
    maker.start(BRIVAN_CLI, {"make-card", sample});
    if (!maker.waitForFinished(600000) || maker.exitCode() != 0) return {};
  }
  QStringList clips;
  for (const char* folder : {"Normal", "Emergency", "Manual", "Parking"}) {
    for (const QString& name : QDir(sample + "/" + folder).entryList({"*.AVI", "*.MOV"}, QDir::Files, QDir::Name))
      clips << sample + "/" + folder + "/" + name;
  }
  if (clips.isEmpty()) return {};
  QDir().mkpath(root + "/triage");
  QStringList card;
  for (int i = 0; i < kTriageClips; ++i) {
    const QString& from = clips[i % clips.size()];
    const QString to = QString("%1/triage/FILE%2.%3").arg(root).arg(i, 6, 10, QChar('0')).arg(QFileInfo(from).suffix());
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 && !QFile::copy(from, to))
      return {};
    card << to;
  }
  return card;
}

// `brivan-cli probe CLIP` as its own process, output discarded.
bool ProbeProcess(const QString& clip) {
  const QByteArray path = QFile::encodeName(clip);
  const char* argv[] = {BRIVAN_CLI, "probe", path.constData(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, BRIVAN_CLI, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return started == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The check of every clip through the background runner, while a 10 ms timer
// on the main thread measures the longest wait the list would see.
struct TriageRun {
  double ms = 0;
  double longestStallMs = 0;
  int cut = 0, ok = 0, other = 0;
};

TriageRun RunTriage(const QStringList& clips) {
  TriageRun run;
  brivan::catalogue::ClipTriageRunner runner;
  bool finished = false;
  QObject::connect(&runner, &brivan::catalogue::ClipTriageRunner::ClipTriaged,
                   [&](int, const QString&, const brivan::catalogue::ClipTriage& t) {
                     using brivan::catalogue::TriageState;
                     (t.state == TriageState::kOk ? run.ok : t.state == TriageState::kCut ? run.cut : run.other)++;
                   });
  QObject::connect(&runner, &brivan::catalogue::ClipTriageRunner::Finished, [&] { finished = true; });
  QElapsedTimer tick, total;
  QTimer heartbeat;
  heartbeat.setInterval(10);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    run.longestStallMs = std::max(run.longestStallMs, tick.nsecsElapsed() / 1e6);
    tick.restart();
  });
  total.start();
  tick.start();
  heartbeat.start();
  runner.Start(clips);
  while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  run.ms = total.nsecsElapsed() / 1e6;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  if (argc > 1 && std::string(argv[1]) == "trips") return TripsBench();
  if (TripsBench() != 0) return 1;
  brivan::display::ChooseSoftwareGraphics();  // as the program draws
  QApplication app(argc, argv);
  QTemporaryDir exe, card;
  QDir().mkpath(exe.path() + "/env");
  const QString root = card.path() + "/";
  const QByteArray clip = TinyClip(exe.path());
  if (clip.isEmpty()) {
    std::fprintf(stderr, "catalogue_bench: the ffmpeg tool could not write the card's clip\n");
    return 1;
  }
  MakeTree(root, clip);

  brivan::app::TfrmMain window(exe.path());
  window.show();
  window.mnuEngClick();

  const int runs = 7;
  std::vector<double> ours, reference, language;
  const std::string findCommand =
      "find '" + root.toStdString() + "' -iname '*.avi' -printf '%T@ %s %p\\n' | sort -n > /dev/null";
  // One of each first, so the tree is in the page cache for both.
  window.prUseFolderSource(root);
  if (std::system(findCommand.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    window.prUseFolderSource(root);
    ours.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    if (std::system(findCommand.c_str()) != 0) std::fprintf(stderr, "find failed\n");
    reference.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    if (i % 2) window.mnuEngClick(); else window.mnuJapClick();
    language.push_back(t.nsecsElapsed() / 1e6);
  }
  const int rows = window.GridRowCount() - 1;
  const double o = MedianMs(ours), r = MedianMs(reference);
  std::printf("clips listed:                      %d\n", rows);
  std::printf("list a folder source (window):     %8.1f ms (median of %d)\n", o, runs);
  std::printf("find -iname '*.avi' | sort -n:     %8.1f ms (median of %d)\n", r, runs);
  std::printf("ratio (ours / find|sort):          %8.2f  (goal: at most 3)\n", o / r);
  std::printf("language switch with %d rows:  %8.1f ms (median of %d)\n", rows, MedianMs(language), runs);

  // The trip column after a listing: grouped and read in the background
  // while a 10 ms timer on the main thread measures the longest wait the
  // list would see.
  {
    QElapsedTimer tick, total;
    QTimer heartbeat;
    double longestStallMs = 0, columnMs = -1;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
      longestStallMs = std::max(longestStallMs, tick.nsecsElapsed() / 1e6);
      tick.restart();
    });
    window.prUseFolderSource(root);
    const double listedMs = [&] {
      QElapsedTimer t;
      t.start();
      window.prUseFolderSource(root);
      return t.nsecsElapsed() / 1e6;
    }();
    total.start();
    tick.start();
    heartbeat.start();
    while (window.TripsRunning() || window.GridCell(brivan::catalogue::kColTrip, 1).isEmpty()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
      if (columnMs < 0 && !window.GridCell(brivan::catalogue::kColTrip, 1).isEmpty())
        columnMs = total.nsecsElapsed() / 1e6;
    }
    const double allMs = total.nsecsElapsed() / 1e6;
    std::printf("list a folder source, trips after it: %8.1f ms listing, then %.1f ms to the trip column,\n"
                "                                      %.1f ms to every trip's GPS; longest main-thread wait %.1f ms\n",
                listedMs, columnMs, allMs, longestStallMs);
  }

  // The damaged-clip check, warm: an untimed pass puts the clips in the page
  // cache for both.
  const QStringList triageCard = TriageCard(card.path());
  if (triageCard.size() != kTriageClips) {
    std::fprintf(stderr, "catalogue_bench: the 500-clip card could not be made\n");
    return 1;
  }
  RunTriage(triageCard);
  const TriageRun triage = RunTriage(triageCard);
  QElapsedTimer probeClock;
  probeClock.start();
  int probed = 0;
  for (const QString& c : triageCard) probed += ProbeProcess(c);
  const double probeMs = probeClock.nsecsElapsed() / 1e6;
  std::printf("clips checked (ok / cut / other):  %d / %d / %d\n", triage.ok, triage.cut, triage.other);
  std::printf("check %d clips (background):      %8.1f ms, %.2f ms a clip (goal: under 100)\n", kTriageClips,
              triage.ms, triage.ms / kTriageClips);
  std::printf("brivan-cli probe loop, %d clips:  %8.1f ms (%d probed)\n", kTriageClips, probeMs, probed);
  std::printf("ratio (check / probe loop):        %8.2f  (goal: at most 2)\n", triage.ms / probeMs);
  std::printf("longest main-thread wait:          %8.1f ms\n", triage.longestStallMs);
  return rows == 4 * kPerFolder && probed == kTriageClips && triage.ok == kTriageClips ? 0 : 1;
}
