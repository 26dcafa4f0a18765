// Packet and frame queues, clocks and the sound ring of the engine.
#include "media/queues.h"

#include <chrono>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace brivan::media {

// Steady clock, so changes to the system time never move it; only differences between two calls
// mean anything.
double NowSec() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- PacketQueue ----

PacketQueue::~PacketQueue() {
  // Each queued entry owns its packet, so whatever is still queued is freed here.
  for (Entry& e : q_) av_packet_free(&e.pkt);
}

bool PacketQueue::Put(AVPacket* pkt, int serial) {
  // The holder is allocated before locking, so the lock covers only the checks and the move; when
  // the packet is refused, the caller's packet keeps its data.
  AVPacket* copy = av_packet_alloc();
  if (!copy) return false;
  {
    std::lock_guard lock(mu_);
    // A reader that took serial 3 before a Flush raised it to 4 has its packet refused here.
    if (abort_ || serial != serial_.load()) {
      av_packet_free(&copy);
      return false;
    }
    av_packet_move_ref(copy, pkt);
    // Running sums that Get and Flush take back; durationTs_ is in stream ticks until DurationSec
    // converts it.
    bytes_ += copy->size;
    durationTs_ += copy->duration;
    q_.push_back({copy, serial});
  }
  cv_.notify_one();
  return true;
}

bool PacketQueue::PutEnd(int streamIndex, int serial) {
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return false;
  pkt->stream_index = streamIndex;
  // Put moves the empty packet's reference into its own holder, so freeing pkt afterwards frees
  // only the emptied shell.
  const bool ok = Put(pkt, serial);
  av_packet_free(&pkt);
  return ok;
}

int PacketQueue::Get(AVPacket* out, int* serial, bool block) {
  std::unique_lock lock(mu_);
  for (;;) {
    // Checked on every pass, so Abort ends a waiting Get even when packets are still queued.
    if (abort_) return -1;
    if (!q_.empty()) {
      Entry e = q_.front();
      q_.pop_front();
      bytes_ -= e.pkt->size;
      durationTs_ -= e.pkt->duration;
      av_packet_move_ref(out, e.pkt);
      av_packet_free(&e.pkt);
      *serial = e.serial;
      return 1;
    }
    if (!block) return 0;
    // Inside the loop, so a spurious wakeup only re-checks the queue.
    cv_.wait(lock);
  }
}

int PacketQueue::Flush(int64_t dropBeforeUs, bool keyframeOnly) {
  int serial;
  {
    std::lock_guard lock(mu_);
    for (Entry& e : q_) av_packet_free(&e.pkt);
    q_.clear();
    bytes_ = 0;
    durationTs_ = 0;
    dropBeforeUs_ = dropBeforeUs;
    keyframeOnly_ = keyframeOnly;
    // Written under the lock but stored atomically, so Serial() can read it without the lock: 4
    // becomes 5 and is returned.
    serial = serial_.load() + 1;
    serial_.store(serial);
  }
  cv_.notify_all();
  return serial;
}

void PacketQueue::Abort() {
  {
    std::lock_guard lock(mu_);
    abort_ = true;
  }
  cv_.notify_all();
}

void PacketQueue::Restart() {
  std::lock_guard lock(mu_);
  // Only the flag is cleared: packets, serial and seek target stay as they were.
  abort_ = false;
}

void PacketQueue::Wake() { cv_.notify_all(); }

int64_t PacketQueue::DropBeforeUs(int serial, bool* keyframeOnly) const {
  std::lock_guard lock(mu_);
  if (keyframeOnly) *keyframeOnly = keyframeOnly_;
  // keyframeOnly is reported whatever the serial. A decoder still on serial 4 after a flush to 5
  // gets INT64_MIN.
  return serial == serial_.load() ? dropBeforeUs_ : INT64_MIN;
}

int PacketQueue::Packets() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(q_.size());
}

int64_t PacketQueue::Bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

double PacketQueue::DurationSec() const {
  std::lock_guard lock(mu_);
  // For example, 90000 ticks in a 1/90000 time base give 1.0 second; before SetTimeBase this is 0.
  return static_cast<double>(durationTs_) * timeBase_;
}

void PacketQueue::SetTimeBase(int num, int den) {
  std::lock_guard lock(mu_);
  // A zero denominator gives 0 instead of dividing by zero.
  timeBase_ = den ? static_cast<double>(num) / den : 0;
}

// ---- FrameQueue ----

void FreeQueuedFrame(QueuedFrame* f) {
  av_frame_free(&f->frame);
  av_frame_free(&f->source);
}

FrameQueue::~FrameQueue() {
  for (QueuedFrame& f : q_) FreeQueuedFrame(&f);
}

bool FrameQueue::Push(QueuedFrame f, const std::atomic<int>& currentSerial) {
  {
    std::unique_lock lock(mu_);
    while (q_.size() >= capacity_ && !abort_ && f.serial == currentSerial.load()) cv_.wait(lock);
    if (!abort_ && f.serial == currentSerial.load()) {
      q_.push_back(f);
      return true;
    }
  }
  // Reached only when the frame was not queued, so it is freed here.
  FreeQueuedFrame(&f);
  return false;
}

bool FrameQueue::Peek(QueuedFrame* out, size_t at) const {
  std::lock_guard lock(mu_);
  if (q_.size() <= at) return false;
  *out = q_[at];
  return true;
}

void FrameQueue::Pop(QueuedFrame* out) {
  {
    std::lock_guard lock(mu_);
    if (q_.empty()) return;
    QueuedFrame f = q_.front();
    q_.pop_front();
    if (out)
      *out = f;
    else
      FreeQueuedFrame(&f);
  }
  // Lets a Push that is waiting for room look again.
  cv_.notify_all();
}

size_t FrameQueue::Size() const {
  std::lock_guard lock(mu_);
  return q_.size();
}

void FrameQueue::Abort() {
  {
    std::lock_guard lock(mu_);
    abort_ = true;
  }
  cv_.notify_all();
}

void FrameQueue::Restart() {
  std::lock_guard lock(mu_);
  abort_ = false;
}

void FrameQueue::Wake() { cv_.notify_all(); }

// ---- Clock ----

double Clock::Get(double now) const {
  std::lock_guard lock(mu_);
  // A paused clock stays where SetPaused froze it.
  if (paused_) return pts_;
  return pts_ + (now - at_) * speed_;
}

double Clock::Running(double now) const {
  std::lock_guard lock(mu_);
  return pts_ + (now - at_) * speed_;
}

void Clock::Set(double pts, double now, int serial) {
  std::lock_guard lock(mu_);
  pts_ = pts;
  at_ = now;
  serial_ = serial;
}

void Clock::SetPaused(bool paused, double now) {
  std::lock_guard lock(mu_);
  if (paused == paused_) return;
  // The time run so far is folded in: pts 10, set at 100, speed 2, paused at 101 gives 12.
  // Resuming only moves at_, so the clock continues from 12.
  if (paused)
    pts_ = pts_ + (now - at_) * speed_;
  at_ = now;
  paused_ = paused;
}

void Clock::SetSpeed(double speed, double now) {
  std::lock_guard lock(mu_);
  // A paused clock keeps the moment it was set: Running counts from there.
  if (!paused_) {
    // The old speed covers the time until now, and the new speed applies from now: pts 5 at 0,
    // speed 1, now 2 gives pts 7.
    pts_ = pts_ + (now - at_) * speed_;
    at_ = now;
  }
  speed_ = speed;
}

int Clock::Serial() const {
  std::lock_guard lock(mu_);
  return serial_;
}

double Clock::LastSetWall() const {
  std::lock_guard lock(mu_);
  return at_;
}

bool Clock::Valid() const {
  std::lock_guard lock(mu_);
  return !std::isnan(pts_);
}

void Clock::Invalidate() {
  std::lock_guard lock(mu_);
  pts_ = NAN;
  serial_ = -1;
}

// ---- AudioRing ----

void AudioRing::Allocate(int blocks, int framesPerBlock, int channels) {
  framesPerBlock_ = framesPerBlock;
  // For example, 8 blocks of 1024 frames and 2 channels give 16384 samples, and block 3 starts at
  // 6144. Reassigning storage moves every block's data pointer.
  storage_.assign(static_cast<size_t>(blocks) * framesPerBlock * channels, 0);
  blocks_.assign(blocks, AudioBlock{});
  for (int i = 0; i < blocks; ++i)
    blocks_[i].data = storage_.data() + static_cast<size_t>(i) * framesPerBlock * channels;
  head_ = 0;
  tail_ = 0;
}

AudioBlock* AudioRing::Writable() {
  const uint32_t h = head_.load(std::memory_order_relaxed);
  // Unsigned subtraction gives the count of filled blocks even after head_ wraps; when every block
  // is filled, nothing is writable.
  if (h - tail_.load(std::memory_order_acquire) >= blocks_.size()) return nullptr;
  return &blocks_[h % blocks_.size()];
}

// The release store, paired with Readable's acquire load, publishes the block's contents before
// the consumer sees it.
void AudioRing::Commit() { head_.fetch_add(1, std::memory_order_release); }

AudioBlock* AudioRing::Readable() {
  const uint32_t t = tail_.load(std::memory_order_relaxed);
  if (t == head_.load(std::memory_order_acquire)) return nullptr;
  return &blocks_[t % blocks_.size()];
}

// Paired with Writable's acquire load, so the producer reuses a block only after the consumer is
// done with it.
void AudioRing::Release() { tail_.fetch_add(1, std::memory_order_release); }

}  // namespace brivan::media
