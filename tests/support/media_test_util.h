// Helpers of the player tests: the sample card's clips, a sink that records
// what was shown, an event log, waiting with the event loop running, and
// reference pictures and sound decoded by the ffmpeg tool.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/ff_player.h"
#include "media/video_sink.h"

namespace brivan::media::test {

// Clips of the sample card: front 640x360 (stream 0), sound (1), rear 320x180
// (2), 10 s, 30 fps, a keyframe each second.
std::string TwoChannelAvi();
std::string TwoChannelMov();
std::string FrontOnlyAvi();
constexpr int64_t kFrameUs = 33333;  // one picture at 30 fps

// Runs the Qt event loop until `done` or `timeoutMs`; answers `done()`.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);
void Spin(int ms);

// Records every picture shown: its time, when it was shown, and the latest
// picture itself (area width x height, RGB32).
class RecordingSink : public VideoSink {
 public:
  RecordingSink(int width = 64, int height = 36) : width_(width), height_(height) {}
  void TargetSize(int& w, int& h) override {
    w = width_;
    h = height_;
  }
  bool BeginFrame(int w, int h, PictureBuffer& out) override;
  void EndFrame(int64_t ptsUs) override;
  void Clear() override;

  struct Shown {
    int64_t ptsUs;
    double wallSec;
  };
  std::vector<Shown> History() const;
  int64_t LastPts() const;  // -1: none
  size_t Count() const;
  bool Cleared() const;
  // The latest picture (rows of w 32-bit pixels) and its size.
  std::vector<uint32_t> Picture(int* w = nullptr, int* h = nullptr) const;

 private:
  const int width_, height_;
  mutable std::mutex mu_;
  std::vector<uint32_t> filling_;
  int fillW_ = 0, fillH_ = 0;
  std::vector<uint32_t> picture_;  // guarded by mu_
  int picW_ = 0, picH_ = 0;        // guarded by mu_
  std::vector<Shown> history_;     // guarded by mu_
  bool cleared_ = false;           // guarded by mu_
};

// The signals of one player, in arrival order.
struct PlayerEvent {
  enum Kind { kFileOpen, kPosition, kState, kFilterError } kind;
  int64_t value;  // duration, position or state
};

class EventLog : public QObject {
 public:
  explicit EventLog(TFFPlayer* player);
  std::vector<PlayerEvent> events;
  std::vector<int64_t> Positions() const;
  std::vector<TPlayState> States() const;
  bool HasState(TPlayState s) const;
  int Count(PlayerEvent::Kind k) const;
  int64_t openDurationUs = -1;
  int openFrameW = 0, openFrameH = 0;
};

// A player drawing into a RecordingSink, sound on the silent driver.
struct TestPlayer {
  explicit TestPlayer(int sinkW = 64, int sinkH = 36);
  TFFPlayer player;
  std::shared_ptr<RecordingSink> sink;
  EventLog log{&player};
};

// The ffmpeg tool's decode of stream `stream` at `seconds` (accurate seek),
// scaled to w x h as 32-bit BGRA (the RGB32 layout on little-endian).
std::vector<uint32_t> ReferencePicture(const std::string& clip, int stream, double seconds, int w, int h);
// Mean absolute difference per colour channel of two pictures (0..255).
double PictureDistance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
// The raw signed 16-bit samples of a stream, as the ffmpeg tool decodes them.
std::vector<int16_t> ReferenceSound(const std::string& clip, int stream);
// Runs the ffmpeg tool with `args`; true on success.
bool RunFfmpeg(const std::vector<std::string>& args);
// The ffmpeg tool's scale filter to w x h with the filter the player uses for
// stream `stream` of `clip` at that size.
QString ScaleAsThePlayer(const std::string& clip, int stream, int w, int h);

std::string TempDir();  // a fresh folder for this test
std::vector<char> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<char>& bytes);

}  // namespace brivan::media::test
