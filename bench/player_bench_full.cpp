// player_bench's whole run, and --seek-only, which ends it after the exact
// seeks: opening, exact seeks with the CPU and decoding each costs, frame
// steps both ways (also 40 back in a row), snapshots, real-time playback at
// 1.0x and 2.0x, resident memory, and the program's own window, each beside
// two mpv processes doing the same in the same run; then the table.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/mpv_pair.h"
#include "bench/player_bench.h"

using namespace brivan::media;
namespace fs = std::filesystem;

namespace bench::player {

namespace {

using Mpv = bench::MpvProcess;

// Two idle mpv processes under IPC control, with the seeks, steps and
// screenshots this benchmark times.
struct MpvPair : bench::MpvPair {
  double Seek(double seconds) {
    for (Mpv& x : m) x.Drain();
    QElapsedTimer t;
    t.start();
    char cmd[128];
    std::snprintf(cmd, sizeof cmd, R"({"command":["seek", %.3f, "absolute+exact"]})", seconds);
    for (Mpv& x : m) x.Send(cmd);
    for (Mpv& x : m) x.WaitFor("playback-restart", 5000);
    return t.nsecsElapsed() / 1e6;
  }
  // frame-step or frame-back-step in both: a step back is a seek, done at
  // its playback-restart; a step forward is done when the position moved.
  double FrameStep(bool back) {
    double before[2];
    for (int i = 0; i < 2; ++i) {
      m[i].Drain();
      before[i] = m[i].TimePos();
    }
    QElapsedTimer t;
    t.start();
    for (Mpv& x : m) x.Send(back ? R"({"command":["frame-back-step"]})" : R"({"command":["frame-step"]})");
    for (int i = 0; i < 2; ++i) {
      if (back) {
        m[i].WaitFor("playback-restart", 5000);
        continue;
      }
      while (t.elapsed() < 5000 && m[i].TimePos() == before[i]) {
      }
    }
    return t.nsecsElapsed() / 1e6;
  }
  // screenshot-to-file of the video in both, as PNG; done when both answered.
  double Screenshot(const std::string& folder) {
    for (Mpv& x : m) x.Drain();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 2; ++i)
      m[i].Send(R"({"command":["screenshot-to-file",")" + folder + "/mpv" + std::to_string(i) +
                R"(.png","video"],"request_id":9001})");
    for (Mpv& x : m) x.WaitFor("\"request_id\":9001", 5000);
    return t.nsecsElapsed() / 1e6;
  }
};

// What each player's video decoder did for the exact seeks: the pictures it
// decoded from the keyframe up to the target, and its time for them.
struct SeekWork {
  std::vector<double> pictures, ms;
  uint64_t pictures0 = 0;
  double seconds0 = 0;
  void Begin(const TFFPlayer& p) {
    pictures0 = p.PicturesDecoded();
    seconds0 = p.DecodeSeconds();
  }
  void End(const TFFPlayer& p) {
    pictures.push_back(static_cast<double>(p.PicturesDecoded() - pictures0));
    ms.push_back((p.DecodeSeconds() - seconds0) * 1000);
  }
  double MsPerPicture() const {
    double n = 0, t = 0;
    for (size_t i = 0; i < ms.size(); ++i) {
      n += pictures[i];
      t += ms[i];
    }
    return n > 0 ? t / n : 0;
  }
};

void SeekWorkRows(const std::vector<double>& seekMs, const SeekWork& front, const SeekWork& rear) {
  // The rest: the seek in the file, the hand-over and the scaling into the
  // panel, beside the front's decoding.
  std::printf("  where an exact seek's time goes (each player decodes on one thread, both at once):\n");
  for (const auto& [name, w] : {std::pair{"front", &front}, std::pair{"rear", &rear}}) {
    char what[64];
    std::snprintf(what, sizeof what, "    %s: pictures decoded (median)", name);
    Row(what, Median(w->pictures), 0, "", "");
    std::snprintf(what, sizeof what, "    %s: decoding them (median)", name);
    Row(what, Median(w->ms), 0, "ms", "");
    std::snprintf(what, sizeof what, "    %s: per picture", name);
    Row(what, w->MsPerPicture(), 0, "ms", "");
  }
  std::vector<double> beside;
  for (size_t i = 0; i < seekMs.size() && i < front.ms.size(); ++i) beside.push_back(seekMs[i] - front.ms[i]);
  Row("    the rest of the seek (median)", Median(beside), 0, "ms", "");
}

}  // namespace

int FullRun(Window& w, const std::string& clip, const Options& options, bool mpv,
            std::unique_ptr<StallWatch> stallWatch) {
  const int seconds = options.seconds, seeks = options.seeks, opens = options.opens;
  const bool seekOnly = options.seekOnly;
  std::mt19937 rng(2024);

  // Opening.
  std::vector<double> ourOpen, mpvOpen;
  for (int i = 0; i < opens; ++i) ourOpen.push_back(w.Open(clip));
  MpvPair pair;
  const bool pairOk = mpv && pair.Start();
  if (pairOk)
    for (int i = 0; i < opens; ++i)
      if (const double ms = pair.Open(clip); ms >= 0) mpvOpen.push_back(ms);

  // Exact seeks, both players paused.
  std::vector<int64_t> targets;
  for (int i = 0; i < seeks; ++i) targets.push_back(1000000 + static_cast<int64_t>(rng() % 57000000));
  std::vector<double> ourSeek, mpvSeek;
  SeekWork frontWork, rearWork;
  const double seekCpu0 = CpuSeconds();
  for (int64_t t : targets) {
    frontWork.Begin(w.playFront);
    rearWork.Begin(w.playRear);
    ourSeek.push_back(w.SeekBoth(t));
    frontWork.End(w.playFront);
    rearWork.End(w.playRear);
  }
  const double ourSeekCpuMs = (CpuSeconds() - seekCpu0) * 1000 / std::max<size_t>(1, targets.size());
  double mpvSeekCpuMs = 0;
  if (pairOk) {
    const double mpvCpu0 = CpuSecondsOf(pair.m[0].pid) + CpuSecondsOf(pair.m[1].pid);
    for (int64_t t : targets) mpvSeek.push_back(pair.Seek(t / 1e6));
    mpvSeekCpuMs = (CpuSecondsOf(pair.m[0].pid) + CpuSecondsOf(pair.m[1].pid) - mpvCpu0) * 1000 /
                   std::max<size_t>(1, targets.size());
  }
  if (seekOnly) {
    if (pairOk) pair.Stop();
    std::printf("\n%-44s %9s %-6s %-31s %s\n", "figure", "Brivan", "", "mpv (2 processes)", "limit");
    Row("exact seek, both pictures shown (median)", Median(ourSeek), Median(mpvSeek), "ms", "<= 200 ms");
    Row("CPU per exact seek, both", ourSeekCpuMs, mpvSeekCpuMs, "ms", "");
    SeekWorkRows(ourSeek, frontWork, rearWork);
    std::printf("load average at the end: %s\n", LoadAverage().c_str());
    return 0;
  }

  // Frame steps from pause at the same places: one forward, then one back
  // (decoded from the keyframe before).
  std::vector<double> ourForward, ourBack, mpvForward, mpvBack;
  for (int64_t t : targets) {
    w.SeekBoth(t);
    ourForward.push_back(w.FrameStepBoth(+1));
    ourBack.push_back(w.FrameStepBoth(-1));
  }
  if (pairOk)
    for (int64_t t : targets) {
      pair.Seek(t / 1e6);
      mpvForward.push_back(pair.FrameStep(false));
      mpvBack.push_back(pair.FrameStep(true));
    }

  // Steps back in a row, as a held key gives them (30 a second, or slower
  // when a step takes longer), over one or two keyframes: the group before
  // is read while the steps go on.
  constexpr int kStepsInARow = 40;
  constexpr double kKeyRepeatSec = 1.0 / 30;
  const auto keyRepeat = [&](double since) {
    while (NowSec() - since < kKeyRepeatSec) QApplication::processEvents(QEventLoop::AllEvents, 1);
  };
  const size_t rowPlaces = std::min<size_t>(3, targets.size());
  std::vector<double> ourRow, mpvRow;
  double rssPaused = 0;
  const uint64_t seeksBefore = w.playFront.StepBackSeeks() + w.playRear.StepBackSeeks();
  for (size_t i = 0; i < rowPlaces; ++i) {
    w.SeekBoth(targets[i]);
    for (int k = 0; k < kStepsInARow; ++k) {
      const double t0 = NowSec();
      ourRow.push_back(w.FrameStepBoth(-1));
      rssPaused = std::max(rssPaused, RssMb());
      keyRepeat(t0);
    }
  }
  const uint64_t rowSeeks = w.playFront.StepBackSeeks() + w.playRear.StepBackSeeks() - seeksBefore;
  if (pairOk)
    for (size_t i = 0; i < rowPlaces; ++i) {
      pair.Seek(targets[i] / 1e6);
      for (int k = 0; k < kStepsInARow; ++k) {
        const double t0 = NowSec();
        mpvRow.push_back(pair.FrameStep(true));
        keyRepeat(t0);
      }
    }

  // Snapshots of both pictures at the same places, as PNG at full size.
  const std::string shots = fs::temp_directory_path().string() + "/player_bench_shots" + std::to_string(getpid());
  fs::create_directories(shots);
  std::vector<double> ourShot, mpvShot;
  for (size_t i = 0; i < targets.size() && i < 8; ++i) {
    w.SeekBoth(targets[i]);
    ourShot.push_back(w.Snapshot(shots));
  }
  if (pairOk)
    for (size_t i = 0; i < targets.size() && i < 8; ++i) {
      pair.Seek(targets[i] / 1e6);
      mpvShot.push_back(pair.Screenshot(shots));
    }
  fs::remove_all(shots);
  if (pairOk) pair.Stop();

  // Real-time playback from the start.
  w.SeekBoth(0);
  double rssMax = 0;
  const double cpu0 = CpuSeconds(), wall0 = NowSec();
  w.Play(1.0);
  RunFor(seconds, [&] { rssMax = std::max(rssMax, RssMb()); });
  const double ourCpu = (CpuSeconds() - cpu0) / (NowSec() - wall0);
  const StepFigures step1 = Step(w, 1.0, w.playFront.AudioOutputLatencyUs() / 1e6, stallWatch->Stalls());
  w.playFront.Pause();
  w.playRear.Pause();

  double mpvCpu = 0, mpvRss = 0;
  if (mpv) {
    Mpv m[2];
    for (int i = 0; i < 2; ++i) {
      auto args = MpvWindowArgs(i == 1);
      args.insert(args.end(), {"--end=" + std::to_string(seconds), clip});
      m[i].Start(args);
    }
    const double t0 = NowSec();
    while (NowSec() - t0 < seconds - 1) {
      mpvRss = std::max(mpvRss, RssMb(m[0].pid) + RssMb(m[1].pid));
      QThread::msleep(200);
    }
    double cpu = 0;
    for (Mpv& x : m) cpu += x.Wait();
    mpvCpu = cpu / (NowSec() - t0);
  }

  // Twice the speed, from the start.
  MachineAlone(*stallWatch, seconds / 2.0);
  w.SeekBoth(0);
  w.Play(2.0);
  RunFor(std::min(seconds, 60) / 2.0, [] {});
  const StepFigures step2 = Step(w, 2.0, w.playFront.AudioOutputLatencyUs() / 1e6, stallWatch->Stalls());
  w.playFront.Stop(true);
  w.playRear.Stop(true);
  w.win.hide();
  QApplication::processEvents();
  stallWatch.reset();  // its wake-ups stay out of the window's CPU figure

  // The same clip in the program's window, against the two mpv windows above.
  const WindowFigures inWindow = PlayInWindow(clip, seconds);

  std::printf("\n%-44s %9s %-6s %-31s %s\n", "figure", "Brivan", "", "mpv (2 processes)", "limit");
  Row("open to first picture, both (median)", Median(ourOpen), Median(mpvOpen), "ms", "<= 200 ms");
  Row("exact seek, both pictures shown (median)", Median(ourSeek), Median(mpvSeek), "ms", "<= 200 ms");
  Row("CPU per exact seek, both", ourSeekCpuMs, mpvSeekCpuMs, "ms", "");
  SeekWorkRows(ourSeek, frontWork, rearWork);
  Row("frame step forward, both (median)", Median(ourForward), Median(mpvForward), "ms", "<= 100 ms");
  Row("frame step back, both (median)", Median(ourBack), Median(mpvBack), "ms", "<= 100 ms");
  Row("frame step back, both (slowest)", Max(ourBack), Max(mpvBack), "ms", "<= 100 ms");
  Row("frame step back 40 in a row, 30/s, both (median)", Median(ourRow), Median(mpvRow), "ms", "<= 100 ms");
  Row("frame step back 40 in a row, 30/s, both (slowest)", Max(ourRow), Max(mpvRow), "ms", "<= 100 ms");
  std::printf("%-44s %9d of %zu (both players)\n", "  steps back in a row that had to seek", static_cast<int>(rowSeeks),
              2 * ourRow.size());
  Row("snapshot of both pictures, PNG (median)", Median(ourShot), Median(mpvShot), "ms", "<= 200 ms");
  Row("snapshot of both pictures, PNG (slowest)", Max(ourShot), Max(mpvShot), "ms", "<= 200 ms");
  Row("CPU per second of playback, 1.0x", ourCpu, mpvCpu, "s/s", "<= 1.2x mpv");
  Row("CPU per second of playback in the window", inWindow.cpu, mpvCpu, "s/s", "<= 1.0x mpv");
  if (!inWindow.played) std::printf("  (the window did not play both pictures to the end of the run)\n");
  Row("resident memory while both play", rssMax, mpvRss, "MB", "<= 300 MB");
  Row("resident memory, window playing", inWindow.rssMb, mpvRss, "MB", "");
  Row("resident memory paused, pictures kept", rssPaused, 0, "MB", "");
  SyncRows("playback at 1.0x from the start", step1, -1);
  SyncRows("playback at 2.0x from the start", step2, -1);
  std::printf("load average at the end: %s\n", LoadAverage().c_str());
  std::printf("sound output: %s\n", w.playFront.AudioActive() ? "a device" : "silent driver (timed by the clock)");
  return 0;
}

}  // namespace bench::player
