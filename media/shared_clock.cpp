// The shared clock's sequence counter: the writer makes it odd while it
// changes the fields, a reader retries when it saw it odd or changed.
#include "media/shared_clock.h"

namespace brivan::media {

void SharedClock::Publish(uint64_t epoch, double ptsSec, double atSec, double speed, bool paused) {
  const uint32_t s = seq_.load(std::memory_order_relaxed);
  seq_.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  readEpoch_.store(epoch, std::memory_order_relaxed);
  pts_.store(ptsSec, std::memory_order_relaxed);
  at_.store(atSec, std::memory_order_relaxed);
  speed_.store(speed, std::memory_order_relaxed);
  paused_.store(paused, std::memory_order_relaxed);
  seq_.store(s + 2, std::memory_order_release);
}

bool SharedClock::Read(double nowSec, double* ptsSec) const {
  uint64_t epoch;
  double pts, at, speed;
  bool paused;
  for (;;) {
    const uint32_t s1 = seq_.load(std::memory_order_acquire);
    if (s1 & 1) continue;  // being written: a handful of stores
    epoch = readEpoch_.load(std::memory_order_relaxed);
    pts = pts_.load(std::memory_order_relaxed);
    at = at_.load(std::memory_order_relaxed);
    speed = speed_.load(std::memory_order_relaxed);
    paused = paused_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (seq_.load(std::memory_order_relaxed) == s1) break;
  }
  if (epoch != epoch_.load(std::memory_order_acquire)) return false;
  if (paused) {
    *ptsSec = pts;
    return true;
  }
  if (nowSec - at > kFreshSec) return false;
  *ptsSec = pts + (nowSec - at) * speed;
  return true;
}

}  // namespace brivan::media
