// Two idle mpv processes under IPC control, as a reference beside the
// window's two players: each opens the same clip (the front picture with its
// sound, the rear picture muted), paused, at the window's panel sizes.
#pragma once

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

struct MpvProcess {
  pid_t pid = -1;
  int sock = -1;
  std::string buffered;
  std::string matched;  // the last line WaitFor found
  int requests = 0;
  rusage usage{};

  bool Start(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"mpv"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
      execvp("mpv", argv.data());
      _exit(127);
    }
    return pid > 0;
  }
  bool Connect(const std::string& path) {
    for (int i = 0; i < 300; ++i) {
      sock = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
      if (connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
      close(sock);
      sock = -1;
      usleep(10000);
    }
    return false;
  }
  void Send(const std::string& json) {
    const std::string line = json + "\n";
    if (write(sock, line.data(), line.size()) < 0) return;
  }
  // Waits for an event line containing `what`.
  bool WaitFor(const std::string& what, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      size_t nl;
      while ((nl = buffered.find('\n')) != std::string::npos) {
        const std::string line = buffered.substr(0, nl);
        buffered.erase(0, nl + 1);
        if (line.find(what) != std::string::npos) {
          matched = line;
          return true;
        }
      }
      const int left = timeoutMs - static_cast<int>(t.elapsed());
      if (left <= 0) return false;
      pollfd p{sock, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      char buf[4096];
      const ssize_t n = read(sock, buf, sizeof buf);
      if (n <= 0) return false;
      buffered.append(buf, static_cast<size_t>(n));
    }
  }
  // The playback position, -1 when mpv does not answer.
  double TimePos() {
    const std::string id = std::to_string(++requests);
    Send(R"({"command":["get_property","time-pos"],"request_id":)" + id + "}");
    if (!WaitFor("\"request_id\":" + id, 2000)) return -1;
    const size_t at = matched.find("\"data\":");
    return at == std::string::npos ? -1 : std::atof(matched.c_str() + at + 7);
  }
  void Drain() {
    char buf[4096];
    pollfd p{sock, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && read(sock, buf, sizeof buf) > 0) {
    }
    buffered.clear();
  }
  void Quit() {
    if (sock >= 0) Send(R"({"command":["quit"]})");
  }
  // Waits for the process to end; its processor time in seconds.
  double Wait() {
    int status = 0;
    if (pid > 0) wait4(pid, &status, 0, &usage);
    if (sock >= 0) close(sock);
    sock = -1;
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  }
};

inline bool HaveMpv() { return std::system("mpv --version >/dev/null 2>&1") == 0; }

// The front window (picture and sound) or the rear one (second picture,
// muted) at the program's panel sizes and places.
inline std::vector<std::string> MpvWindowArgs(bool rear) {
  std::vector<std::string> a = {"--no-config", "--vo=x11", "--hr-seek=yes", "--really-quiet"};
  if (rear) {
    a.insert(a.end(), {"--vid=2", "--aid=no", "--geometry=487x273+705+70"});
  } else {
    a.insert(a.end(), {"--geometry=700x393+0+70"});
  }
  return a;
}

struct MpvPair {
  MpvProcess m[2];
  bool Start() {
    for (int i = 0; i < 2; ++i) {
      const std::string sock = "/tmp/brivan_bench_mpv" + std::to_string(getpid()) + "_" + std::to_string(i);
      std::vector<std::string> a = MpvWindowArgs(i == 1);
      a.insert(a.end(), {"--idle=yes", "--pause", "--force-window=yes", "--input-ipc-server=" + sock});
      if (!m[i].Start(a) || !m[i].Connect(sock)) return false;
    }
    return true;
  }
  // From the two loadfile commands to both first pictures shown.
  double Open(const std::string& clip) {
    for (MpvProcess& x : m) x.Drain();
    QElapsedTimer t;
    t.start();
    for (MpvProcess& x : m) x.Send(R"({"command":["loadfile",")" + clip + R"("]})");
    bool both = true;
    for (MpvProcess& x : m) both = x.WaitFor("playback-restart", 5000) && both;
    return both ? t.nsecsElapsed() / 1e6 : -1;
  }
  // The same at `seconds` into the clip (mpv's exact seek, as the window's).
  double OpenAt(const std::string& clip, double seconds) {
    // mpv takes its commands in order: the start holds for the loadfile.
    for (MpvProcess& x : m) x.Send(R"({"command":["set_property","start",")" + std::to_string(seconds) + R"("]})");
    return Open(clip);
  }
  void Stop() {
    for (MpvProcess& x : m) x.Quit();
    for (MpvProcess& x : m) x.Wait();
  }
};

}  // namespace bench
