// What the machine did to a benchmark beside the program's own work: moments
// it ran nothing at all (a sleeping process beside it woken late), the time
// the process's threads waited for a CPU, and the load average. On a shared
// machine these tell a figure of the program from one of the machine.
#pragma once

#include <algorithm>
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
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "media/queues.h"

namespace bench {

using brivan::media::NowSec;

// Moments the machine ran nothing: a process of its own beside the benchmark
// asks to sleep 2 ms and wakes 20 ms late or more. It does no work, so the
// scheduler runs it as soon as a CPU is free: its late wake-ups are the
// machine's (another guest, the host), not the benchmark's own load, which a
// thread inside the benchmark could not tell apart. Both pictures stop
// together then, and the one scheduled first afterwards is ahead for a moment.
class StallWatch {
 public:
  static constexpr double kLateSec = 0.02;
  StallWatch() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      Watch(fds[1]);  // never returns
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    fd_ = fds[0];
    thread_ = std::thread([this] { Read(); });
  }
  ~StallWatch() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;
  bool Watching() const { return fd_ >= 0; }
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
  // The stalls between `from` and `to`: how many, and the longest in ms.
  static std::pair<int, double> Count(const std::vector<Stall>& stalls, double from, double to) {
    int n = 0;
    double longest = 0;
    for (const Stall& x : stalls)
      if (x.to > from && x.from < to) {
        ++n;
        longest = std::max(longest, (x.to - x.from) * 1000);
      }
    return {n, longest};
  }

 private:
  // In the child: only calls a forked copy of a threaded process may make.
  [[noreturn]] static void Watch(int fd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const timespec nap{0, 2000000};
    for (;;) {
      const double t = Mono();
      nanosleep(&nap, nullptr);
      const double woke = Mono();
      if (woke - t - 0.002 >= kLateSec) {
        const double rec[2] = {t + 0.002, woke};
        if (write(fd, rec, sizeof rec) != static_cast<ssize_t>(sizeof rec)) _exit(0);
      }
    }
  }
  // The clock NowSec reads (steady_clock is CLOCK_MONOTONIC here).
  static double Mono() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
  }
  void Read() {
    double rec[2];
    while (read(fd_, rec, sizeof rec) == static_cast<ssize_t>(sizeof rec)) {
      std::lock_guard lock(mu_);
      stalls_.push_back({rec[0], rec[1]});
    }
  }
  pid_t pid_ = -1;
  int fd_ = -1;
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
