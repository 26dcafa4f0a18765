// The clock of one player that another player's pictures follow: the front
// player tells the time of the picture it shows, running on from it (without
// pictures, or paused, its own clock: the sound's or the wall's), and the
// rear player shows the picture of that time, so the two cameras show the
// same moment whatever each one's decoding and seeking cost.
//
// One engine's control thread publishes; any thread reads, without a lock (a
// sequence counter around the fields, as the audio callback and the control
// threads must never wait on each other). A seek asked on the main thread
// makes every reading published before it stale at once, until the leading
// engine shows the first picture at the new position.
#pragma once

#include <atomic>
#include <cstdint>

namespace brivan::media {

class SharedClock {
 public:
  // A running reading older than this is no clock any more: the leading
  // player ended, stopped or stalls for long.
  static constexpr double kFreshSec = 0.5;

  // Main thread (a seek asked of the leading player) or its control thread
  // (a seek of its own): the readings published so far are stale. Returns
  // the new epoch.
  uint64_t BeginSeek() { return epoch_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  // The epoch the leading engine publishes under once it has taken every
  // seek asked so far.
  uint64_t Epoch() const { return epoch_.load(std::memory_order_acquire); }

  // The leading engine's control thread only: the clock reads `ptsSec` at
  // wall time `atSec` and runs at `speed` (or stands, `paused`).
  void Publish(uint64_t epoch, double ptsSec, double atSec, double speed, bool paused);

  // Any thread: the leading clock at wall time `nowSec`; false when it has
  // published nothing since the last seek, or its last running reading is
  // older than kFreshSec.
  bool Read(double nowSec, double* ptsSec) const;

 private:
  std::atomic<uint64_t> epoch_{1};
  // The reading: written by the publisher between two odd/even steps of seq_.
  std::atomic<uint32_t> seq_{0};
  std::atomic<uint64_t> readEpoch_{0};
  std::atomic<double> pts_{0};
  std::atomic<double> at_{0};
  std::atomic<double> speed_{1};
  std::atomic<bool> paused_{false};
};

}  // namespace brivan::media
