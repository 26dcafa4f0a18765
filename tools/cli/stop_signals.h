// A long command's stop: while a StopSignals lives, an interrupt, a
// termination or a hang-up sets gStop and gSignalled, and the command stops
// its tool and removes what it had begun (the evidence package, the drive).
#pragma once

#include <atomic>
#include <csignal>

namespace brivan::cli {

extern std::atomic<bool> gStop;       // set by a signal, or by the command when a step fails
extern std::atomic<bool> gSignalled;  // set by a signal only

class StopSignals {
 public:
  StopSignals();  // clears both flags
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[3];
};

}  // namespace brivan::cli
