// The engine's hand-over points between its threads: bounded packet and frame
// queues carrying serial numbers (a seek bumps the serial, so stale packets
// and frames are recognised and dropped), the clocks, and the lock-free ring
// that feeds the sound device's callback.
#pragma once

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

extern "C" {
struct AVPacket;
struct AVFrame;
}

namespace brivan::media {

// Monotonic wall time in seconds.
double NowSec();

// Packets from the read thread to one decoder thread. Guarded by its mutex;
// the serial is also readable without it.
class PacketQueue {
 public:
  PacketQueue() = default;
  ~PacketQueue();
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;

  // Takes the packet's data when accepted. Refused (false, packet untouched)
  // when the queue was flushed since the reader took `serial`, or aborted.
  bool Put(AVPacket* pkt, int serial);
  // An empty packet telling the decoder to drain (end of the stream).
  bool PutEnd(int streamIndex, int serial);
  // 1: a packet (moved into `out`), 0: none and !block, -1: aborted.
  int Get(AVPacket* out, int* serial, bool block);
  // Drops every packet, bumps the serial and records what the decoder should
  // drop before (the seek target, INT64_MIN for none). Returns the new serial.
  int Flush(int64_t dropBeforeUs, bool keyframeOnly);
  void Abort();
  void Restart();  // after Abort: usable again
  void Wake();     // a blocked Get looks at the abort flag again

  int Serial() const { return serial_.load(); }
  const std::atomic<int>& SerialRef() const { return serial_; }
  // The seek target for `serial` (INT64_MIN when none or serial is old).
  int64_t DropBeforeUs(int serial, bool* keyframeOnly) const;
  int Packets() const;
  int64_t Bytes() const;
  double DurationSec() const;  // of the queued packets, by their durations
  void SetTimeBase(int num, int den);

 private:
  struct Entry {
    AVPacket* pkt;
    int serial;
  };
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Entry> q_;         // guarded by mu_
  int64_t bytes_ = 0;           // guarded by mu_
  int64_t durationTs_ = 0;      // guarded by mu_
  bool abort_ = false;          // guarded by mu_
  int64_t dropBeforeUs_ = INT64_MIN;  // guarded by mu_, for serial_
  bool keyframeOnly_ = false;         // guarded by mu_
  double timeBase_ = 0;               // guarded by mu_
  std::atomic<int> serial_{1};        // written under mu_
};

// A decoded (and filtered) picture waiting to be shown.
struct QueuedFrame {
  AVFrame* frame = nullptr;
  // The picture as decoded when a filter chain made `frame` from it; null
  // when `frame` is the decoded picture itself. A snapshot takes this one.
  AVFrame* source = nullptr;
  int64_t ptsUs = 0;       // from the start of the clip
  int64_t durationUs = 0;
  int serial = 0;
  // The filter text's version `frame` was made with: a picture filtered
  // before the text changed is filtered again before it is shown.
  uint64_t filterVersion = 0;
};

// Frees both pictures of a queued frame.
void FreeQueuedFrame(QueuedFrame* f);

// Pictures from the video decoder thread to the presenting thread; bounded.
class FrameQueue {
 public:
  explicit FrameQueue(size_t capacity) : capacity_(capacity) {}
  ~FrameQueue();
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Waits for room. Gives up (false, frame freed) when aborted or when
  // `currentSerial` moved past the frame's serial.
  bool Push(QueuedFrame f, const std::atomic<int>& currentSerial);
  // Copies of the first / second entry (the frame stays owned by the queue).
  bool Peek(QueuedFrame* out, size_t at = 0) const;
  // Removes the first entry; its frame goes to `out` (or is freed).
  void Pop(QueuedFrame* out = nullptr);
  size_t Size() const;
  void Abort();
  void Restart();
  void Wake();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<QueuedFrame> q_;  // guarded by mu_
  size_t capacity_;
  bool abort_ = false;  // guarded by mu_
};

// A clock in media seconds that runs at `speed` times the wall clock unless
// paused. Short critical sections: the audio callback sets one.
class Clock {
 public:
  double Get(double now) const;
  // Where the clock would stand at `now` had it run since it was last set,
  // paused or not (sound set it while its engine waited).
  double Running(double now) const;
  void Set(double pts, double now, int serial);
  void SetPaused(bool paused, double now);
  void SetSpeed(double speed, double now);
  int Serial() const;
  double LastSetWall() const;
  bool Valid() const;
  void Invalidate();

 private:
  mutable std::mutex mu_;
  double pts_ = NAN;       // guarded by mu_
  double at_ = 0;          // guarded by mu_: wall time of pts_
  double speed_ = 1.0;     // guarded by mu_
  bool paused_ = false;    // guarded by mu_
  int serial_ = -1;        // guarded by mu_
};

// Blocks of device-ready samples from the audio decoder thread (the one
// producer) to the sound device's callback (the one consumer). Lock-free; the
// memory is allocated once when the device opens.
struct AudioBlock {
  int64_t ptsUs = 0;   // media time of the first sample
  int serial = 0;
  double speed = 1.0;  // media seconds per second of this block's sound
  int frames = 0;      // sample frames in data
  int16_t* data = nullptr;
};

class AudioRing {
 public:
  void Allocate(int blocks, int framesPerBlock, int channels);
  int FramesPerBlock() const { return framesPerBlock_; }
  // Producer side.
  AudioBlock* Writable();
  void Commit();
  // Consumer side.
  AudioBlock* Readable();
  void Release();
  bool Empty() const { return head_.load() == tail_.load(); }

 private:
  std::vector<AudioBlock> blocks_;
  std::vector<int16_t> storage_;
  int framesPerBlock_ = 0;
  std::atomic<uint32_t> head_{0};  // written by the producer
  std::atomic<uint32_t> tail_{0};  // written by the consumer
};

}  // namespace brivan::media
