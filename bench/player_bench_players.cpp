// player_bench's side of the program: the two players on panels of the
// window's sizes as the window opens, seeks, steps, snapshots and plays them,
// with the time each picture was handed over; and what every mode reads
// beside them (the process's CPU and memory, the table row, the clip).
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/player_bench.h"
#include "media/ff_decoder.h"
#include "playback/snapshot.h"

using namespace brivan::media;
using brivan::playback::PanelVideoSink;
namespace fs = std::filesystem;

namespace bench::player {

// Shows the picture on the panel first, then stamps it, so each logged wall time comes after the
// hand-over. The log grows in call order, which keeps its wall times ascending for the binary
// search over it in Step.
void TimingSink::EndFrame(int64_t pts) {
  panel_->EndFrame(pts);
  {
    std::lock_guard lock(mu_);
    log_.push_back({NowSec(), pts});
  }
  QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);  // wakes RunUntil
}

// Returns a copy taken under the lock, so a caller can scan it while the players keep appending.
std::vector<TimingSink::Entry> TimingSink::Log() {
  std::lock_guard lock(mu_);
  return log_;
}

size_t TimingSink::Count() {
  std::lock_guard lock(mu_);
  return log_.size();
}

void TimingSink::Reset() {
  std::lock_guard lock(mu_);
  log_.clear();
}

Window::Window() {
  win.resize(1190, 610);
  win.setStyleSheet("background: rgb(91,91,91)");
  front = new QWidget(&win);
  rear = new QWidget(&win);
  front->setGeometry(-1, 70, 700, 393);
  rear->setGeometry(705, 70, 487, 273);
  for (QWidget* p : {front, rear}) p->setStyleSheet("background: black");
  win.show();
  // Each sink wraps the panel's own sink, so a picture is both shown and timed.
  frontSink = std::make_shared<TimingSink>(std::make_shared<PanelVideoSink>(front));
  rearSink = std::make_shared<TimingSink>(std::make_shared<PanelVideoSink>(rear));
  playRear.SetDisableAudio(true);
  playRear.FollowClockOf(&playFront);  // as the window's players
  sound.reserve(200000);
  playFront.SetOnAudioHook([this](QObject*, int64_t pts, const int16_t*, int size, int rate, int ch) {
    // size is in bytes of int16 samples over all channels: 4096 bytes of stereo give 4096 / 2 / 2
    // = 1024 frames.
    if (soundCount < sound.capacity()) sound[soundCount++] = {NowSec(), pts, size / 2 / ch, rate};
  });
  sound.resize(sound.capacity());
}

double Window::Open(const std::string& clip) {
  // Stopping both and running the event loop before the resets keeps pictures of the previous clip
  // out of the new logs.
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
  // The rear may already have handed over pictures while opening, so its wait counts from here and
  // needs a picture from the seek.
  const size_t rearBefore = rearSink->Count();
  playRear.Seek(playFront.CurrentPos(), sfNone, false);
  RunUntil([&] { return frontSink->Count() > 0 && rearSink->Count() > rearBefore; }, 5);
  QApplication::processEvents();  // painted
  // Nanoseconds to milliseconds.
  return t.nsecsElapsed() / 1e6;
}

double Window::SeekBoth(int64_t us) {
  const double t0 = NowSec();
  // Each player must hand over at least one new picture; one alone finishing doesn't end the wait.
  const size_t f0 = frontSink->Count(), r0 = rearSink->Count();
  playFront.Seek(us, sfNone, false);
  playRear.Seek(us, sfNone, false);
  RunUntil([&] { return frontSink->Count() != f0 && rearSink->Count() != r0; }, 5);
  QApplication::processEvents();
  return (NowSec() - t0) * 1000;
}

double Window::FrameStepBoth(int pictures) {
  const double t0 = NowSec();
  const size_t f0 = frontSink->Count(), r0 = rearSink->Count();
  playFront.StepFrame(pictures);
  playRear.StepFrame(pictures);
  RunUntil([&] { return frontSink->Count() != f0 && rearSink->Count() != r0; }, 5);
  QApplication::processEvents();
  return (NowSec() - t0) * 1000;
}

double Window::Snapshot(const std::string& folder) {
  const double t0 = NowSec();
  // The snapshot files point at these locals, so WriteSnapshots must run before they go out of
  // scope.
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

void Window::Play(double speed) {
  // As the window's speed control: a changed speed puts both on the wall
  // clock, the sound following it.
  for (TFFPlayer* p : {&playFront, &playRear}) {
    p->SetPlaybackSpeed(speed);
    if (speed != 1.0) p->SetSyncType(stExternal);
  }
  playRear.SetSyncType(stExternal);
  // Clearing both logs and the sound count here makes Step see only this playback.
  frontSink->Reset();
  rearSink->Reset();
  soundCount = 0;
  // TogglePause starts playback only when both players are paused, as Open and SyncOnly leave
  // them.
  playFront.TogglePause();
  playRear.TogglePause();
}

double CpuSecondsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The name in parentheses may hold spaces or ')', so the last ')' marks its end. The +2 skips ")
  // " to reach the state field.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());
  // Clock ticks to seconds: 250 ticks at 100 ticks per second give 2.5 s. A missing process yields
  // an empty line and returns 0.
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // User plus system time of the whole process, all its threads included.
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

double RssMb(pid_t pid) {
  // pid 0 reads this process's own status.
  std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      in >> kb;
      return kb / 1024;
    }
    // Skips the rest of a line whose first word isn't the key.
    std::getline(in, key);
  }
  return 0;
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // For an even count this takes the upper middle: {1,2,3,4} gives 3.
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
  // Sorting makes the result the first matching path in name order, not the directory's listing
  // order.
  std::sort(paths.begin(), paths.end());
  for (const std::string& p : paths) {
    TFFDecoder d;
    // Matches only clips with exactly two video streams whose first is 1920 wide. The extension
    // test is case-sensitive.
    if (d.LoadFile(p) && d.VideoStreamCount() == 2 && d.Streams()[0].width == 1920) return p;
  }
  // Empty when the card is missing or nothing matches.
  return "";
}

}  // namespace bench::player
