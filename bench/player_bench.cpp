// player_bench: the two players as the window runs them, on the full-size
// sample clips, beside two mpv processes doing the same in the same run.
//   xvfb-run -a player_bench [--card DIR] [--seconds N] [--seeks N] [--opens N]
//                            [--sync-only | --window-only | --seek-only]
//   --seek-only: the exact seeks alone, with the CPU each costs (a figure
//   that a busy machine changes less than the time).
// Figures: open to the first picture of both players, exact seek to a random
// position (both pictures shown), a frame step forward and back (mpv's
// frame-step and frame-back-step; also 40 back in a row), a snapshot of both
// pictures as full-size PNG (mpv's screenshot-to-file), CPU per second of real-time playback into
// panels of the window's sizes, front/rear step at 1.0x and 2.0x, sound
// against the front picture, resident memory (playing, and paused with the
// pictures kept for steps back).
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/frmMain.h"
#include "playback/camera_pair.h"
#include "bench/mpv_pair.h"
#include "bench/machine_watch.h"
#include "catalogue/clip_list_model.h"
#include "widgets/glow_button.h"
#include "media/ff_decoder.h"
#include "media/ff_player.h"
#include "media/queues.h"
#include "playback/panel_sink.h"
#include "playback/snapshot.h"

using namespace brivan::media;
using brivan::playback::PanelVideoSink;
namespace fs = std::filesystem;

namespace {

using bench::LoadAverage;
using bench::RunDelays;
using bench::StallWatch;
using bench::WaitedMsPerSecond;

// ---- our side ----

// Runs the event loop, asleep between events as the window's own loop is,
// until `done` or `timeoutSec` has passed. (Polling in a busy loop here would
// take a core from the decoders on a two-core machine.) The sinks post an
// event with each picture, so `done` is looked at as soon as one arrives.
template <class Done>
bool RunUntil(Done done, double timeoutSec) {
  QTimer tick;  // wakes the loop for the timeout and for changes without events
  tick.start(20);
  const double t0 = NowSec();
  while (!done()) {
    if (NowSec() - t0 > timeoutSec) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// The event loop for `seconds`, `each` every 200 ms.
template <class Each>
void RunFor(double seconds, Each each) {
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, each);
  tick.start(200);
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// Forwards to the panel's sink and notes when each picture was handed over.
class TimingSink : public VideoSink {
 public:
  explicit TimingSink(std::shared_ptr<PanelVideoSink> panel) : panel_(std::move(panel)) {}
  void TargetSize(int& w, int& h) override { panel_->TargetSize(w, h); }
  bool BeginFrame(int w, int h, PictureBuffer& out) override { return panel_->BeginFrame(w, h, out); }
  void EndFrame(int64_t pts) override {
    panel_->EndFrame(pts);
    {
      std::lock_guard lock(mu_);
      log_.push_back({NowSec(), pts});
    }
    QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);  // wakes RunUntil
  }
  void Clear() override { panel_->Clear(); }
  void SetResizeNotifier(void (*n)(void*), void* c) override { panel_->SetResizeNotifier(n, c); }
  struct Entry {
    double wall;
    int64_t pts;
  };
  std::vector<Entry> Log() {
    std::lock_guard lock(mu_);
    return log_;
  }
  size_t Count() {
    std::lock_guard lock(mu_);
    return log_.size();
  }
  void Reset() {
    std::lock_guard lock(mu_);
    log_.clear();
  }

 private:
  std::shared_ptr<PanelVideoSink> panel_;
  std::mutex mu_;
  std::vector<Entry> log_;
};

struct SoundEntry {
  double wall;
  int64_t pts;
  int frames;
  int rate;
};

class Window {
 public:
  Window() {
    win.resize(1190, 610);
    win.setStyleSheet("background: rgb(91,91,91)");
    front = new QWidget(&win);
    rear = new QWidget(&win);
    front->setGeometry(-1, 70, 700, 393);
    rear->setGeometry(705, 70, 487, 273);
    for (QWidget* p : {front, rear}) p->setStyleSheet("background: black");
    win.show();
    frontSink = std::make_shared<TimingSink>(std::make_shared<PanelVideoSink>(front));
    rearSink = std::make_shared<TimingSink>(std::make_shared<PanelVideoSink>(rear));
    playRear.SetDisableAudio(true);
    playRear.FollowClockOf(&playFront);  // as the window's players
    sound.reserve(200000);
    playFront.SetOnAudioHook([this](QObject*, int64_t pts, const int16_t*, int size, int rate, int ch) {
      if (soundCount < sound.capacity()) sound[soundCount++] = {NowSec(), pts, size / 2 / ch, rate};
    });
    sound.resize(sound.capacity());
  }
  // The window's opening: both opened, paused, streams chosen, rear sought to
  // the front. Returns once both first pictures are on their panels.
  double Open(const std::string& clip) {
    playFront.Stop(true);
    playRear.Stop(true);
    QApplication::processEvents();
    frontSink->Reset();
    rearSink->Reset();
    QElapsedTimer t;
    t.start();
    const QString path = QString::fromStdString(clip);
    playFront.TryOpen(path, frontSink, false);
    playFront.Pause();
    playFront.SetAudioHook(true);
    playRear.TryOpen(path, rearSink, false);
    playRear.SetAudioHook(false);
    playRear.Pause();
    playRear.SetSyncType(stExternal);
    // What the file-opened handler does (it runs from the event loop).
    playFront.SetVideoStreamIndex(0);
    playFront.SetAudioStreamIndex(1);
    playRear.SetVideoStreamIndex(2);
    playRear.SetMute(true);
    const size_t rearBefore = rearSink->Count();
    playRear.Seek(playFront.CurrentPos(), sfNone, false);
    RunUntil([&] { return frontSink->Count() > 0 && rearSink->Count() > rearBefore; }, 5);
    QApplication::processEvents();  // painted
    return t.nsecsElapsed() / 1e6;
  }
  double SeekBoth(int64_t us) {
    const double t0 = NowSec();
    const size_t f0 = frontSink->Count(), r0 = rearSink->Count();
    playFront.Seek(us, sfNone, false);
    playRear.Seek(us, sfNone, false);
    RunUntil([&] { return frontSink->Count() != f0 && rearSink->Count() != r0; }, 5);
    QApplication::processEvents();
    return (NowSec() - t0) * 1000;
  }
  // One picture forward (> 0) or back (< 0) in both players, from pause;
  // returns once both new pictures are on their panels.
  double FrameStepBoth(int pictures) {
    const double t0 = NowSec();
    const size_t f0 = frontSink->Count(), r0 = rearSink->Count();
    playFront.StepFrame(pictures);
    playRear.StepFrame(pictures);
    RunUntil([&] { return frontSink->Count() != f0 && rearSink->Count() != r0; }, 5);
    QApplication::processEvents();
    return (NowSec() - t0) * 1000;
  }
  // Both pictures on screen as full-size PNG files, as the window's s key
  // writes them.
  double Snapshot(const std::string& folder) {
    const double t0 = NowSec();
    const ShownPicture front = playFront.ShownFrame(), rear = playRear.ShownFrame();
    std::vector<brivan::playback::SnapshotFile> files(2);
    files[0].picture = &front;
    files[0].path = QString::fromStdString(folder + "/FRONT.png");
    files[1].picture = &rear;
    files[1].path = QString::fromStdString(folder + "/REAR.png");
    for (auto& f : files) f.texts = {{"Clip", "bench"}, {"Position", "00:00:00.000"}};
    brivan::playback::WriteSnapshots(files);
    return (NowSec() - t0) * 1000;
  }
  void Play(double speed) {
    // As the window's speed control: a changed speed puts both on the wall
    // clock, the sound following it.
    for (TFFPlayer* p : {&playFront, &playRear}) {
      p->SetPlaybackSpeed(speed);
      if (speed != 1.0) p->SetSyncType(stExternal);
    }
    playRear.SetSyncType(stExternal);
    frontSink->Reset();
    rearSink->Reset();
    soundCount = 0;
    playFront.TogglePause();
    playRear.TogglePause();
  }
  QWidget win;
  QWidget* front;
  QWidget* rear;
  std::shared_ptr<TimingSink> frontSink, rearSink;
  TFFPlayer playFront, playRear;
  std::vector<SoundEntry> sound;
  std::atomic<size_t> soundCount{0};
};

// CPU seconds of another process (user and system), from /proc.
double CpuSecondsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

double RssMb(pid_t pid = 0) {
  std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      in >> kb;
      return kb / 1024;
    }
    std::getline(in, key);
  }
  return 0;
}

// The pts on screen at `wall` (last handed over at or before it), -1: none.
int64_t OnScreen(const std::vector<TimingSink::Entry>& log, double wall, double* since = nullptr) {
  auto it = std::upper_bound(log.begin(), log.end(), wall, [](double w, const TimingSink::Entry& e) {
    return w < e.wall;
  });
  if (it == log.begin()) return -1;
  --it;
  if (since) *since = it->wall;
  return it->pts;
}

struct StepFigures {
  double maxApartAwayMs = 0;   // away from the machine's stalls
  double soundMaxAwayMs = 0;   // likewise
  int stalls = 0;              // stalls of the machine while playing
  double longestStallMs = 0;
  double maxApartMs = 0;
  double maxApartAtSec = 0;  // seconds of playback where it was
  double soundMaxAtSec = 0;
  double overFramePct = 0;
  double soundMaxMs = -1;
  double soundP99Ms = -1;
  // Where the largest sound offset was: the sound's time, and the front
  // pictures handed over around the moment it was heard.
  std::string soundMaxWhere;
};

StepFigures Step(Window& w, double speed, double latencySec, const std::vector<StallWatch::Stall>& stalls) {
  StepFigures s;
  const auto f = w.frontSink->Log(), r = w.rearSink->Log();
  if (f.size() < 2 || r.size() < 2) return s;
  const double from = std::max(f.front().wall, r.front().wall) + 0.1;
  const double to = std::min(f.back().wall, r.back().wall);
  std::tie(s.stalls, s.longestStallMs) = StallWatch::Count(stalls, from, to);
  int looks = 0, over = 0;
  for (double t = from; t < to; t += 0.005) {
    const double apart = std::abs(OnScreen(f, t) - OnScreen(r, t)) / 1000.0;
    if (apart > s.maxApartMs) {
      s.maxApartMs = apart;
      s.maxApartAtSec = t - from;
    }
    if (!StallWatch::Near(stalls, t)) s.maxApartAwayMs = std::max(s.maxApartAwayMs, apart);
    ++looks;
    over += apart > 33.4;
  }
  s.overFramePct = looks ? 100.0 * over / looks : 0;
  // Sound: a block is heard `latency` after its hook call; the front picture
  // then on screen has moved on by the time since it was shown (at most one
  // frame).
  // Blocks of one device callback come within a fraction of a millisecond of
  // each other; each is heard after those before it in the same callback.
  std::vector<double> offs;
  double worst = -1;
  const size_t n = w.soundCount.load();
  double groupWall = -1, offsetSec = 0;
  for (size_t i = 0; i < n; ++i) {
    if (w.sound[i].wall - groupWall > 0.002) {
      groupWall = w.sound[i].wall;
      offsetSec = 0;
    }
    const double heard = groupWall + latencySec + offsetSec;
    offsetSec += static_cast<double>(w.sound[i].frames) / w.sound[i].rate;
    if (heard < from || heard > to) continue;
    double shownAt = 0;
    const int64_t pv = OnScreen(f, heard, &shownAt);
    if (pv < 0) continue;
    const double pictureTime = pv / 1e6 + std::min((heard - shownAt) * speed, 1 / 30.0);
    offs.push_back(std::abs(w.sound[i].pts / 1e6 - pictureTime) * 1000);
    if (!StallWatch::Near(stalls, heard)) s.soundMaxAwayMs = std::max(s.soundMaxAwayMs, offs.back());
    if (offs.back() > worst) {
      worst = offs.back();
      s.soundMaxAtSec = heard - from;
      char text[512];
      int used = std::snprintf(text, sizeof text, "sound %.3f s heard; pictures (time @ ms from then):",
                               w.sound[i].pts / 1e6);
      const auto at = std::upper_bound(f.begin(), f.end(), heard,
                                       [](double x, const TimingSink::Entry& e) { return x < e.wall; });
      for (auto e = at - std::min<ptrdiff_t>(at - f.begin(), 3); e != f.end() && e < at + 2; ++e)
        used += std::snprintf(text + used, sizeof text - used, " %.3f@%+.0f", e->pts / 1e6, (e->wall - heard) * 1000);
      s.soundMaxWhere = text;
    }
  }
  if (!offs.empty()) {
    std::sort(offs.begin(), offs.end());
    s.soundMaxMs = offs.back();
    s.soundP99Ms = offs[offs.size() * 99 / 100];
  }
  return s;
}

// ---- mpv ----

using Mpv = bench::MpvProcess;
using bench::HaveMpv;
using bench::MpvWindowArgs;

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

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Row(const char* what, double ours, double mpv, const char* unit, const char* limit) {
  if (mpv > 0)
    std::printf("%-44s %9.3f %-6s mpv %9.3f %-6s ratio %5.2f   %s\n", what, ours, unit, mpv, unit, ours / mpv, limit);
  else
    std::printf("%-44s %9.3f %-6s %-31s %s\n", what, ours, unit, "", limit);
}

std::string FindFullClip(const std::string& card) {
  std::vector<std::string> paths;
  if (fs::exists(card))
    for (const auto& e : fs::recursive_directory_iterator(card))
      if (e.is_regular_file() && e.path().extension() == ".AVI") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  for (const std::string& p : paths) {
    TFFDecoder d;
    if (d.LoadFile(p) && d.VideoStreamCount() == 2 && d.Streams()[0].width == 1920) return p;
  }
  return "";
}

// The program's own window, TfrmMain with all its widgets: the card listed,
// `clip` opened through the list's double click, Play clicked, then
// `seconds` of real-time playback. CPU seconds per second of the whole
// process while it plays.
struct WindowFigures {
  double cpu = 0;
  double rssMb = 0;
  bool played = false;
};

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

// One playback's figures; waitedMsPerSec < 0: not measured.
void SyncRows(const char* label, const StepFigures& s, double waitedMsPerSec) {
  std::printf("%s\n", label);
  Row("  front/rear apart at most", s.maxApartMs, 0, "ms", "<= 33 ms");
  Row("    at second of playback", s.maxApartAtSec, 0, "s", "");
  Row("    away from the machine's stalls", s.maxApartAwayMs, 0, "ms", "<= 33 ms");
  Row("    looks more than a frame apart", s.overFramePct, 0, "%", "");
  Row("  sound against front picture, max", s.soundMaxMs, 0, "ms", "<= 45 ms");
  Row("    at second of playback", s.soundMaxAtSec, 0, "s", "");
  Row("    away from the machine's stalls", s.soundMaxAwayMs, 0, "ms", "<= 45 ms");
  Row("    99th percentile", s.soundP99Ms, 0, "ms", "");
  if (!s.soundMaxWhere.empty()) std::printf("    %s\n", s.soundMaxWhere.c_str());
  std::printf("  stalls of the machine (a process beside this one woke from 2 ms of sleep %.0f ms late or more): %d, "
              "longest %.0f ms\n",
              StallWatch::kLateSec * 1000, s.stalls, s.longestStallMs);
  if (waitedMsPerSec >= 0)
    std::printf("  its threads waited for a CPU (summed): %.0f ms per second of playback\n", waitedMsPerSec);
}

// The machine's stalls with nothing playing: the ones the figures above
// leave out come as often without the program.
void MachineAlone(StallWatch& watch, double seconds) {
  const double from = NowSec();
  RunFor(seconds, [] {});
  const auto [n, longest] = StallWatch::Count(watch.Stalls(), from, NowSec());
  std::printf("the machine with nothing playing for %.0f s: %d stalls (a process woke from 2 ms of sleep %.0f ms late "
              "or more), longest %.0f ms\n",
              seconds, n, StallWatch::kLateSec * 1000, longest);
}

// --sync-only: the two players at 1.0x and 2.0x from the start, and at 2.0x
// after a seek while playing (measured from a second after it), with the
// rear player on its own wall clock and then following the front player's
// clock, in the same run: twice each, in turns, so that a change of the
// machine's load falls on both.
int SyncOnly(Window& w, const std::string& clip, int seconds, StallWatch& stalls) {
  MachineAlone(stalls, seconds / 2.0);
  for (const bool shared : {false, true, false, true}) {
    w.playRear.FollowClockOf(shared ? &w.playFront : nullptr);
    w.Open(clip);
    const double latency = w.playFront.AudioOutputLatencyUs() / 1e6;
    w.SeekBoth(0);
    w.Play(1.0);
    auto delays = RunDelays();
    RunFor(seconds, [] {});
    const double waitedOne = WaitedMsPerSecond(delays, RunDelays(), seconds);
    const StepFigures one = Step(w, 1.0, latency, stalls.Stalls());
    w.playFront.Pause();
    w.playRear.Pause();
    w.SeekBoth(0);
    w.Play(2.0);
    delays = RunDelays();
    RunFor(seconds / 2.0, [] {});
    const double waitedTwo = WaitedMsPerSecond(delays, RunDelays(), seconds / 2.0);
    const StepFigures two = Step(w, 2.0, latency, stalls.Stalls());
    // A click on the bar while playing: each player seeks on its own threads,
    // the rear's smaller pictures sooner than the front's.
    w.playFront.Seek(5000000, sfNone, false);
    w.playRear.Seek(5000000, sfNone, false);
    RunFor(1.0, [] {});
    w.frontSink->Reset();
    w.rearSink->Reset();
    w.soundCount = 0;
    delays = RunDelays();
    RunFor(seconds / 2.0, [] {});
    const double waitedAfter = WaitedMsPerSecond(delays, RunDelays(), seconds / 2.0);
    const StepFigures after = Step(w, 2.0, latency, stalls.Stalls());
    w.playFront.Pause();
    w.playRear.Pause();
    const char* how = shared ? "rear following the front player's clock" : "rear on its own wall clock";
    std::printf("\n== %s ==\n", how);
    SyncRows("1.0x from the start", one, waitedOne);
    SyncRows("2.0x from the start", two, waitedTwo);
    SyncRows("2.0x from a second after a seek while playing", after, waitedAfter);
    std::printf("load average: %s\n", LoadAverage().c_str());
  }
  std::printf("sound output: %s\n", w.playFront.AudioActive() ? "a device" : "silent driver (timed by the clock)");
  w.playFront.Stop(true);
  w.playRear.Stop(true);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string card = BRIVAN_BENCH_CARD_DIR;
  int seconds = 60, seeks = 20, opens = 10;
  // --window-only: just the window's playback, for a profiler.
  bool windowOnly = false;
  // --sync-only: just the two players' step and the sound, for both clocks.
  bool syncOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--window-only") windowOnly = true;
    if (std::string(argv[i]) == "--sync-only") syncOnly = true;
  }
  // --seek-only: just the exact seeks, with their CPU.
  bool seekOnly = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--seek-only") seekOnly = true;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--card") card = argv[++i];
    else if (a == "--seconds") seconds = std::atoi(argv[++i]);
    else if (a == "--seeks") seeks = std::atoi(argv[++i]);
    else if (a == "--opens") opens = std::atoi(argv[++i]);
  }
  std::string clip = FindFullClip(card);
  if (clip.empty()) {
    std::printf("player_bench: writing the full-size sample card in %s (takes a while)\n", card.c_str());
    const std::string cmd = std::string(BRIVAN_CLI) + " make-card --full " + card;
    if (std::system(cmd.c_str()) != 0 || (clip = FindFullClip(card)).empty()) {
      std::fprintf(stderr, "player_bench: no full-size two-channel clip in %s\n", card.c_str());
      return 1;
    }
  }
  QApplication app(argc, argv);
  if (windowOnly) {
    const WindowFigures only = PlayInWindow(clip, seconds);
    Row("CPU per second of playback in the window", only.cpu, 0, "s/s", "");
    return only.played ? 0 : 1;
  }
  const bool mpv = HaveMpv();
  std::printf("clip: %s\n", clip.c_str());
  if (!mpv) std::printf("mpv not found (apt-get install mpv): its column stays empty\n");
  {
    TFFPlayer probe;
    if (!probe.InitSDL()) probe.InitSDL();
  }

  Window w;
  std::mt19937 rng(2024);
  auto stallWatch = std::make_unique<StallWatch>();
  if (syncOnly) return SyncOnly(w, clip, seconds, *stallWatch);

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
