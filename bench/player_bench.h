// player_bench's shared parts: the run's options, the two players as the
// window runs them on panels of the window's sizes, the event loop helpers,
// the process's CPU and memory, the table row, and one entry per mode.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "bench/machine_watch.h"
#include "media/ff_player.h"
#include "media/video_sink.h"
#include "playback/panel_sink.h"

namespace bench::player {

// What the command line asked for.
struct Options {
  std::string card;  // the full-size sample card
  int seconds = 60, seeks = 20, opens = 10;
  bool windowOnly = false;  // --window-only: just the window's playback, for a profiler
  bool syncOnly = false;    // --sync-only: just the two players' step and the sound, for both clocks
  bool seekOnly = false;    // --seek-only: just the exact seeks, with their CPU
};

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
class TimingSink : public brivan::media::VideoSink {
 public:
  explicit TimingSink(std::shared_ptr<brivan::playback::PanelVideoSink> panel) : panel_(std::move(panel)) {}
  void TargetSize(int& w, int& h) override { panel_->TargetSize(w, h); }
  bool BeginFrame(int w, int h, brivan::media::PictureBuffer& out) override { return panel_->BeginFrame(w, h, out); }
  void EndFrame(int64_t pts) override;
  void Clear() override { panel_->Clear(); }
  void SetResizeNotifier(void (*n)(void*), void* c) override { panel_->SetResizeNotifier(n, c); }
  struct Entry {
    double wall;
    int64_t pts;
  };
  std::vector<Entry> Log();
  size_t Count();
  void Reset();

 private:
  std::shared_ptr<brivan::playback::PanelVideoSink> panel_;
  std::mutex mu_;
  std::vector<Entry> log_;
};

struct SoundEntry {
  double wall;
  int64_t pts;
  int frames;
  int rate;
};

// The two players on panels of the window's sizes, the rear following the
// front's clock as in the window, with the times of the pictures and sound.
class Window {
 public:
  Window();
  // The window's opening: both opened, paused, streams chosen, rear sought to
  // the front. Returns once both first pictures are on their panels.
  double Open(const std::string& clip);
  double SeekBoth(int64_t us);
  // One picture forward (> 0) or back (< 0) in both players, from pause;
  // returns once both new pictures are on their panels.
  double FrameStepBoth(int pictures);
  // Both pictures on screen as full-size PNG files, as the window's s key
  // writes them.
  double Snapshot(const std::string& folder);
  void Play(double speed);
  QWidget win;
  QWidget* front;
  QWidget* rear;
  std::shared_ptr<TimingSink> frontSink, rearSink;
  brivan::media::TFFPlayer playFront, playRear;
  std::vector<SoundEntry> sound;
  std::atomic<size_t> soundCount{0};
};

// CPU seconds of another process (user and system), from /proc.
double CpuSecondsOf(pid_t pid);
// CPU seconds of this process.
double CpuSeconds();
// Resident memory of a process (0: this one), MB.
double RssMb(pid_t pid = 0);

double Max(const std::vector<double>& v);
double Median(std::vector<double> v);
// One row of the table: ours, mpv's beside it when measured, and their ratio.
void Row(const char* what, double ours, double mpv, const char* unit, const char* limit);

// The first clip of the card with two pictures of full size; empty: none.
std::string FindFullClip(const std::string& card);

// The program's own window playing `clip` (player_bench_window.cpp).
struct WindowFigures {
  double cpu = 0;
  double rssMb = 0;
  bool played = false;
};
WindowFigures PlayInWindow(const std::string& clip, int seconds);

// Front/rear step and the sound against the picture over the last playback
// of `w` (player_bench_sync.cpp).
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
StepFigures Step(Window& w, double speed, double latencySec, const std::vector<StallWatch::Stall>& stalls);
// One playback's figures; waitedMsPerSec < 0: not measured.
void SyncRows(const char* label, const StepFigures& s, double waitedMsPerSec);
// The machine's stalls with nothing playing for `seconds`, printed.
void MachineAlone(StallWatch& watch, double seconds);

// The modes after the window's own: --sync-only (player_bench_sync.cpp), and
// the whole run, which --seek-only ends after the seeks (player_bench_full.cpp).
int SyncOnly(Window& w, const std::string& clip, int seconds, StallWatch& stalls);
int FullRun(Window& w, const std::string& clip, const Options& options, bool mpv,
            std::unique_ptr<StallWatch> stallWatch);

}  // namespace bench::player
