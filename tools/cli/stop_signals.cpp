// The stop flags and their signal handlers (see stop_signals.h).
#include "cli/stop_signals.h"

namespace brivan::cli {

std::atomic<bool> gStop{false};
std::atomic<bool> gSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);  // set from a signal handler

namespace {

extern "C" void OnStopSignal(int) {
  gSignalled.store(true);
  gStop.store(true);
}

}  // namespace

StopSignals::StopSignals() {
  gStop.store(false);
  gSignalled.store(false);
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &old_[i]);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old_[i], nullptr);
}

}  // namespace brivan::cli
