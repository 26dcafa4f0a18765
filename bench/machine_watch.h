// What the machine did to a benchmark beside the program's own work: moments
// it did not run the process at all (a sleeping thread woken late), the time
// the process's threads waited for a CPU, and the load average. On a shared
// machine these tell a figure of the program from one of the machine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "media/queues.h"

namespace bench {

using brivan::media::NowSec;

// Moments the machine did not run this process: a thread that asks to sleep
// 10 ms and wakes much later. On a loaded machine both pictures stop together
// then, and the one scheduled first afterwards is ahead for a moment.
class StallWatch {
 public:
  StallWatch() : thread_([this] { Run(); }) {}
  ~StallWatch() {
    stop_ = true;
    thread_.join();
  }
  struct Stall {
    double from, to;
  };
  std::vector<Stall> Stalls() {
    std::lock_guard lock(mu_);
    return stalls_;
  }
  // Whether `t` lies in a stall or the half second after it (the catching up).
  static bool Near(const std::vector<Stall>& stalls, double t) {
    for (const Stall& x : stalls)
      if (t >= x.from - 0.02 && t <= x.to + 0.5) return true;
    return false;
  }

 private:
  void Run() {
    while (!stop_) {
      const double t = NowSec();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const double woke = NowSec();
      if (woke - t > 0.06) {
        std::lock_guard lock(mu_);
        stalls_.push_back({t + 0.01, woke});
      }
    }
  }
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<Stall> stalls_;
  std::thread thread_;
};

inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string l;
  std::getline(in, l);
  return l;
}

// Nanoseconds each thread of this process has waited for a CPU so far
// (the kernel's run delay), by thread id. A machine shared with other work
// makes the pictures late without any stall of a single thread.
inline std::map<int, uint64_t> RunDelays() {
  std::map<int, uint64_t> delays;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(e.path() / "schedstat");
    uint64_t onCpu = 0, waited = 0;
    if (in >> onCpu >> waited) delays[std::atoi(e.path().filename().c_str())] = waited;
  }
  return delays;
}

// Milliseconds the threads waited for a CPU between two RunDelays, per
// second of `seconds`.
inline double WaitedMsPerSecond(const std::map<int, uint64_t>& before, const std::map<int, uint64_t>& after,
                                 double seconds) {
  uint64_t ns = 0;
  for (const auto& [tid, waited] : after) {
    const auto it = before.find(tid);
    ns += waited - (it != before.end() && it->second <= waited ? it->second : 0);
  }
  return seconds > 0 ? ns / 1e6 / seconds : 0;
}

}  // namespace bench
