// The export commands through the console job runner beside the same ffmpeg
// command run by hand, on the full-size sample clip: a front export and a
// minute of front stills. While each job runs, a 60 Hz timer on the main
// thread (the pace the window draws at) shows whether the event loop stays
// free. Then the evidence package: without its side-by-side video against
// one cp of the clip, and that video's encode speed against real time.
// With --evidence-pair, the package of a front and rear pair of MP4 files
// (4K H.265 front, 1080p H.265 rear) against cp of both files and ffmpeg's
// stream copy of each camera by hand.
//
//   export_bench [--evidence] [CARD]
//   export_bench --evidence-pair [FRONT]
//     CARD: a full-size card (made with `brivan-cli make-card --full CARD`
//     when missing); --evidence: the evidence package only. FRONT: a pair's
//     front file (default: the full-size H.265 4K pair card's first, made with
//     `brivan-cli make-card --full --kind paired-hevc-4k` when missing).
//   export_bench --pair [CARD]
//     a camera that records front and rear apart, at its heaviest (a 4K H.265
//     front and a 1080p H.265 rear, CARD made with `brivan-cli make-card --full
//     --kind paired-hevc-4k` when missing, the --evidence-pair card by default): each
//     camera's export from its own file, and the rear's minute of stills at
//     the front's moments, beside the same ffmpeg commands by hand.
// The machine's load (1-minute average) is printed beside the figures.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "export/console_job.h"
#include "export/export_commands.h"
#include "export/ffmpeg_output.h"

extern char** environ;

using namespace brivan::exporting;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Run {
  double ms = 0;
  bool ok = false;
  int reads = 0;          // pieces of output the job delivered
  int lastPercent = -1;   // the progress shown last before the closing report
  double maxGapMs = 0;    // longest wait between two 60 Hz ticks of the main loop
  int lateTicks = 0;      // ticks that came more than a frame late
  double ownCpuMs = 0;    // this program's processor time meanwhile (all threads)
  double toolCpuMs = 0;   // ffmpeg's processor time
};

double CpuMs(int who) {
  rusage u{};
  getrusage(who, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs `start` (which calls `done` once, from any thread) with a 60 Hz timer
// on the main thread meanwhile.
Run WithFrameClock(const std::function<void(Run&, const std::function<void()>& done)>& start) {
  Run run;
  QEventLoop loop;
  QTimer frame;
  frame.setTimerType(Qt::PreciseTimer);
  frame.setInterval(16);
  QElapsedTimer sinceTick;
  QObject::connect(&frame, &QTimer::timeout, [&] {
    const double gap = sinceTick.nsecsElapsed() / 1e6;
    sinceTick.restart();
    run.maxGapMs = std::max(run.maxGapMs, gap);
    if (gap > 33) ++run.lateTicks;
  });
  const double own = CpuMs(RUSAGE_SELF), tool = CpuMs(RUSAGE_CHILDREN);
  sinceTick.start();
  frame.start();
  start(run, [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
  loop.exec();
  frame.stop();
  run.ownCpuMs = CpuMs(RUSAGE_SELF) - own;
  run.toolCpuMs = CpuMs(RUSAGE_CHILDREN) - tool;
  return run;
}

// The command as typed in a terminal, its output thrown away: the reference.
Run ByHand(const QString& program, const QStringList& args) {
  return WithFrameClock([&](Run& run, const std::function<void()>& done) {
    std::thread([&run, done, program, args] {
      std::vector<QByteArray> bytes{QFile::encodeName(program)};
      for (const QString& a : args) bytes.push_back(QFile::encodeName(a));
      std::vector<char*> argv;
      for (QByteArray& b : bytes) argv.push_back(b.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      QElapsedTimer t;
      t.start();
      pid_t pid = 0;
      int status = 0;
      run.ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
               waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      run.ms = t.nsecsElapsed() / 1e6;
      posix_spawn_file_actions_destroy(&actions);
      done();
    }).detach();
  });
}

// The job as the window runs it: progress read from every piece of output.
Run ThroughRunner(const QString& program, const QStringList& args, bool stills, qint64 offsetUs) {
  FfmpegProgress progress;
  QElapsedTimer t;
  return WithFrameClock([&](Run& run, const std::function<void()>& done) {
    t.start();
    new TRunConsoleAndCaptureThread(
        1, program, args,
        [&run, &t, done](TRunConsoleAndCaptureThread* job, const int) {
          run.ok = job->Succeeded();
          run.ms = t.nsecsElapsed() / 1e6;
          done();
        },
        [&run, &progress, stills, offsetUs](TRunConsoleAndCaptureThread*, const int, QByteArray data) {
          ++run.reads;
          progress.Feed(data);
          const qint64 span = stills ? StillSpanUs(progress.DurationUs(), offsetUs) : progress.DurationUs();
          if (!progress.Ended()) run.lastPercent = std::max(run.lastPercent, progress.PercentOf(span));
        },
        [](TRunConsoleAndCaptureThread*, const int, QByteArray) {});
  });
}

void Compare(const char* name, const QString& tool, const QStringList& args, bool stills, int runs,
             const std::function<void()>& clean, qint64 offsetUs = 0) {
  std::vector<double> ours, reference;
  Run lastOurs, worstOurs, worstReference;
  std::vector<double> ownCpu, refCpu, toolCpu;
  // One of each first, so the clip is in the page cache for both.
  clean();
  ByHand(tool, args);
  clean();
  ThroughRunner(tool, args, stills, offsetUs);
  for (int i = 0; i < runs; ++i) {
    // Alternate which goes first, so neither always meets a warmer machine.
    for (int k = 0; k < 2; ++k) {
      clean();
      const bool runner = (i + k) % 2 == 0;
      const Run r = runner ? ThroughRunner(tool, args, stills, offsetUs) : ByHand(tool, args);
      if (!r.ok) std::fprintf(stderr, "%s: a run failed\n", name);
      Run& worst = runner ? worstOurs : worstReference;
      worst.maxGapMs = std::max(worst.maxGapMs, r.maxGapMs);
      worst.lateTicks += r.lateTicks;
      (runner ? ours : reference).push_back(r.ms);
      (runner ? ownCpu : refCpu).push_back(r.ownCpuMs);
      if (runner) toolCpu.push_back(r.toolCpuMs);
      if (runner) lastOurs = r;
    }
  }
  const double o = Median(ours), r = Median(reference);
  std::printf("%-31s runner %9.1f ms   ffmpeg by hand %9.1f ms   ratio %.3f   (medians of %d)\n", name, o, r, o / r,
              runs);
  std::printf("%-31s pieces of output %d, last progress shown before the end %d%%\n", "", lastOurs.reads,
              lastOurs.lastPercent);
  std::printf("%-31s processor time: ffmpeg %.0f ms; this program meanwhile %.1f ms with the runner, %.1f ms by hand\n",
              "", Median(toolCpu), Median(ownCpu), Median(refCpu));
  std::printf("%-31s main loop at 60 Hz, runner: longest gap %.1f ms, %d late ticks; by hand: %.1f ms, %d late\n", "",
              worstOurs.maxGapMs, worstOurs.lateTicks, worstReference.maxGapMs, worstReference.lateTicks);
}

double Load() {
  double load[1] = {-1};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Each camera of the 4K H.265 pair from its own file, and the rear's stills.
int PairBench(const QString& card, const QString& tool, const QString& outDir) {
  const QString front = card + "/Normal/2024_0531_123400_F.MP4", rear = card + "/Normal/2024_0531_123401_R.MP4";
  if (!QFileInfo::exists(front) || !QFileInfo::exists(rear)) {
    std::printf("making the 4K H.265 card in %s (minutes)\n", qPrintable(card));
    const QString cli = QStringLiteral(BRIVAN_PROGRAM_DIR "/brivan-cli");
    if (!ByHand(cli, {"make-card", "--full", "--force", "--kind", "paired-hevc-4k", card}).ok || !QFileInfo::exists(rear)) {
      std::fprintf(stderr, "no pair at %s\n", qPrintable(front));
      return 1;
    }
  }
  // The rear's name is a second later: its file's time is the front's - 1 s.
  const brivan::source::ClipSource pair = brivan::source::ClipSource::OfPair(front, rear, -1'000'000, 0);
  std::printf("pair %s (%.1f MB) + %s (%.1f MB), tool %s\nload %.2f\n", qPrintable(front), QFileInfo(front).size() / 1e6,
              qPrintable(rear), QFileInfo(rear).size() / 1e6, qPrintable(tool), Load());
  for (const TCamera camera : {TCamera::Front, TCamera::Rear}) {
    const CameraPicture picture = PictureOf(camera, pair);
    const QString file = outDir + (camera == TCamera::Front ? "/Front" : "/Rear") + CopySuffix(picture);
    Compare(camera == TCamera::Front ? "pair front export (4K H.265)" : "pair rear export (1080p H.265)", tool,
            ClipExportArguments(picture, file), false, 7, [&] { QFile::remove(file); });
  }
  const QString stills = outDir + "/stills";
  const CameraPicture rearPicture = PictureOf(TCamera::Rear, pair);
  Compare("pair rear stills (a minute)", tool, StillArguments(TCamera::Rear, rearPicture, stills, ClipStem(front)), true,
          3,
          [&] {
            QDir(stills).removeRecursively();
            QDir().mkpath(stills);
          },
          rearPicture.offsetUs);
  std::printf("stills written per run: %lld; load %.2f\n", static_cast<long long>(QDir(stills).entryList(QDir::Files).size()),
              Load());
  return 0;
}

// A pair's package without its side-by-side video, against what a user does
// by hand for the same files: cp of both, and ffmpeg's stream copy of each
// camera's pictures (the rear from the range's moment in its own file).
// Alternating, each package timed beside its reference; then the video's
// encode against the clip's own length.
int EvidencePairBench(QString front) {
  const QString cli = QStringLiteral(BRIVAN_PROGRAM_DIR "/brivan-cli");
  if (front.isEmpty()) {
    const QString card = QStringLiteral(BRIVAN_FULLCARD_DIR "-paired-hevc-4k");
    front = card + "/Normal/2024_0531_123400_F.MP4";
    if (!QFileInfo::exists(front)) {
      std::printf("making the 4K H.265 pair card in %s (some minutes)\n", qPrintable(card));
      if (!ByHand(cli, {"make-card", "--full", "--force", "--kind", "paired-hevc-4k", card}).ok) return 1;
    }
  }
  const QString rear = QString(front).replace(QLatin1String("123400_F."), QLatin1String("123401_R."));
  if (!QFileInfo::exists(front) || !QFileInfo::exists(rear)) {
    std::fprintf(stderr, "no pair at %s and %s\n", qPrintable(front), qPrintable(rear));
    return 1;
  }
  QTemporaryDir out(QDir::tempPath() + "/export_bench-XXXXXX");
  const QString pkg = out.path() + "/package", hand = out.path() + "/hand";
  const QString tool = FfmpegTool(QString());
  std::printf("pair %s (%.1f MB) + %s (%.1f MB)\n", qPrintable(front), QFileInfo(front).size() / 1e6, qPrintable(rear),
              QFileInfo(rear).size() / 1e6);
  auto byHand = [&] {
    QDir(hand).removeRecursively();
    QDir().mkpath(hand);
    double ms = 0;
    for (const QStringList& a :
         {QStringList{"cp", front, rear, hand + "/"},
          QStringList{tool, "-v", "error", "-i", "file:" + front, "-map", "0:v:0", "-c", "copy", "file:" + hand + "/f.mp4"},
          QStringList{tool, "-v", "error", "-ss", "0", "-i", "file:" + rear, "-map", "0:v:0", "-c", "copy",
                      "file:" + hand + "/r.mp4"}}) {
      const Run r = ByHand(a.first(), a.mid(1));
      if (!r.ok) std::fprintf(stderr, "%s failed\n", qPrintable(a.first()));
      ms += r.ms;
    }
    return ms;
  };
  auto package = [&](bool composite) {
    QDir(pkg).removeRecursively();
    QStringList a{"evidence"};
    if (!composite) a << "--no-composite";
    const Run r = ByHand(cli, a << front << pkg);
    if (!r.ok) std::fprintf(stderr, "the package failed\n");
    return r.ms;
  };
  std::vector<double> ours, reference, ratios;
  const double loadBefore = Load();
  for (int i = 0; i < 6; ++i) {
    const bool first = i % 2 == 0;
    const double a = first ? package(false) : byHand();
    const double b = first ? byHand() : package(false);
    if (i == 0) continue;  // warms the page cache
    const double o = first ? a : b, r = first ? b : a;
    ours.push_back(o);
    reference.push_back(r);
    ratios.push_back(o / r);
  }
  std::printf("%-31s package %9.1f ms   cp + ffmpeg -c copy by hand %9.1f ms   ratio %.2f (median of pair ratios "
              "%.2f)   (medians of %zu, load %.2f to %.2f)\n",
              "pair evidence, no composite", Median(ours), Median(reference), Median(ours) / Median(reference),
              Median(ratios), ours.size(), loadBefore, Load());
  const double fullMs = package(true);
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1",
                          "file:" + pkg + "/composite.mp4"});
  probe.waitForFinished(-1);
  const double seconds = probe.readAllStandardOutput().trimmed().toDouble();
  const double encodeMs = fullMs - Median(ours);
  std::printf("%-31s encode %9.1f ms   real time %9.1f ms   speed %.2fx real time   (load %.2f)\n",
              "pair composite.mp4", encodeMs, seconds * 1e3, seconds * 1e3 / encodeMs, Load());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.removeAll(QStringLiteral("--evidence-pair")) > 0) return EvidencePairBench(args.value(0));
  const bool evidenceOnly = args.removeAll(QStringLiteral("--evidence")) > 0;
  if (args.removeAll(QStringLiteral("--pair")) > 0) {
    QTemporaryDir out(QDir::tempPath() + "/export_bench-XXXXXX");
    return PairBench(!args.isEmpty() ? args.first() : QStringLiteral(BRIVAN_FULLCARD_DIR "-paired-hevc-4k"),
                     FfmpegTool(QString()), out.path());
  }
  const QString card = !args.isEmpty() ? args.first() : QStringLiteral(BRIVAN_FULLCARD_DIR);
  const QString clip = card + "/Normal/FILE240531_123400.AVI";
  if (!QFileInfo::exists(clip)) {
    std::printf("making the full-size card in %s (about 95 s)\n", qPrintable(card));
    const QString cli = QStringLiteral(BRIVAN_PROGRAM_DIR "/brivan-cli");
    if (!ByHand(cli, {"make-card", "--full", "--force", card}).ok || !QFileInfo::exists(clip)) {
      std::fprintf(stderr, "no clip at %s\n", qPrintable(clip));
      return 1;
    }
  }
  const QString tool = FfmpegTool(QString());
  QTemporaryDir out(QDir::tempPath() + "/export_bench-XXXXXX");
  const QString file = out.path() + "/Front.avi";
  const QString stills = out.path() + "/stills";
  std::printf("clip %s (%.1f MB), tool %s\n", qPrintable(clip), QFileInfo(clip).size() / 1e6, qPrintable(tool));

  std::printf("load %.2f\n", Load());
  if (!evidenceOnly) {
    Compare("front export (-c copy)", tool, ClipExportArguments(TCamera::Front, clip, file), false, 15,
            [&] { QFile::remove(file); });
    Compare("front stills (a minute, mjpeg)", tool, StillArguments(TCamera::Front, clip, stills, ClipStem(clip)), true,
            3, [&] {
              QDir(stills).removeRecursively();
              QDir().mkpath(stills);
            });
    std::printf("stills written per run: %lld\n",
                static_cast<long long>(QDir(stills).entryList(QDir::Files).size()));
  }

  // The evidence package: without its side-by-side video against one cp of
  // the clip (page cache warm: one of each first), then the video's encode
  // against the clip's own length.
  const QString cli = QStringLiteral(BRIVAN_PROGRAM_DIR "/brivan-cli");
  const QString pkg = out.path() + "/package";
  const QString copied = out.path() + "/copied.AVI";
  auto timed = [](const QString& program, const QStringList& args, double* cpuMs = nullptr) {
    const Run r = ByHand(program, args);
    if (!r.ok) std::fprintf(stderr, "%s failed\n", qPrintable(program));
    if (cpuMs) *cpuMs = r.toolCpuMs;
    return r.ms;
  };
  // Each package beside a cp of the same clip, alternating; the ratio of
  // each pair, so a busy moment of the machine weighs on both.
  std::vector<double> packages, copies, ratios, packageCpu, copyCpu;
  const double loadBefore = Load();
  for (int i = 0; i < 8; ++i) {
    QDir(pkg).removeRecursively();
    QFile::remove(copied);
    double pCpu = 0, cCpu = 0;
    const double p = timed(cli, {"evidence", "--no-composite", clip, pkg}, &pCpu);
    const double c = timed("cp", {clip, copied}, &cCpu);
    if (i > 0) {  // the first warms the page cache
      packages.push_back(p);
      copies.push_back(c);
      ratios.push_back(p / c);
      packageCpu.push_back(pCpu);
      copyCpu.push_back(cCpu);
    }
  }
  const double pkgMs = Median(packages), cpMs = Median(copies);
  std::printf("%-31s package %9.1f ms   cp %9.1f ms   ratio %.2f (median of pair ratios %.2f)   (medians of %zu, "
              "load %.2f to %.2f)\n",
              "evidence, no composite", pkgMs, cpMs, pkgMs / cpMs, Median(ratios), packages.size(), loadBefore, Load());
  std::printf("%-31s processor time: package %.0f ms, cp %.0f ms, ratio %.2f\n", "", Median(packageCpu),
              Median(copyCpu), Median(packageCpu) / Median(copyCpu));
  QDir(pkg).removeRecursively();
  const double fullMs = timed(cli, {"evidence", clip, pkg});
  const QString seconds = QString::fromLocal8Bit(
      [&] {
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1",
                                "file:" + pkg + "/composite.mp4"});
        probe.waitForFinished(-1);
        return probe.readAllStandardOutput().trimmed();
      }());
  const double encodeMs = fullMs - pkgMs;
  std::printf("%-31s encode %9.1f ms   real time %9.1f ms   speed %.2fx real time   (load %.2f)\n",
              "evidence composite.mp4", encodeMs, seconds.toDouble() * 1e3, seconds.toDouble() * 1e3 / encodeMs, Load());
  return 0;
}
