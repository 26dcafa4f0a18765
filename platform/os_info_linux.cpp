// Operating-system facts about the running program, on Linux.
#include "platform/os_info.h"

#include <climits>
#include <cstdio>
#include <sys/utsname.h>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace brivan::platform {

// Reads at most two runs of digits of up to nine each: "6.1.0-18-amd64" gives "6.1", while "6",
// "6." or "6-rc" give "6.0", and text that starts with no digit gives "0.0".
std::string OSVersionTextFromRelease(const std::string& release) {
  unsigned long parts[2] = {0, 0};
  size_t i = 0;
  for (int p = 0; p < 2; ++p) {
    size_t start = i;
    unsigned long v = 0;
    while (i < release.size() && release[i] >= '0' && release[i] <= '9' && i - start < 9)
      v = v * 10 + static_cast<unsigned long>(release[i++] - '0');
    if (i == start) return p == 0 ? "0.0" : std::to_string(parts[0]) + ".0";
    parts[p] = v;
    if (p == 0) {
      if (i >= release.size() || release[i] != '.') return std::to_string(parts[0]) + ".0";
      ++i;
    }
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]);
}

std::string GetOSVersionText() {
  struct utsname u {};
  // If uname fails, the result is "0.0", the same as for a release with no version.
  if (::uname(&u) != 0) return "0.0";
  return OSVersionTextFromRelease(u.release);
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink does not add a NUL, so the returned length sizes the string.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string FileVersionText() { return BRIVAN_FILE_VERSION; }

std::string UserName() {
  const uid_t uid = ::geteuid();
  const passwd* pw = ::getpwuid(uid);
  // A user with no passwd entry gets "uid " and the number, such as "uid 1000".
  std::string name = pw && pw->pw_name ? std::string(pw->pw_name) : "uid " + std::to_string(uid);
  const char* caller = std::getenv("SUDO_USER");
  // The sudo caller is added only when SUDO_USER is set, not empty, and differs from the effective
  // user's name.
  if (caller && *caller && name != caller) name += std::string(" (sudo from ") + caller + ")";
  return name;
}

std::string HostName() {
  char name[256] = {};
  // One byte is held back so that the name stays NUL-terminated even when gethostname cuts it
  // short.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

void EndOwnProcess(int exitCode) {
  // _exit skips atexit handlers and static destructors, so the C streams are flushed here first.
  std::fflush(nullptr);
  ::_exit(exitCode);
}

}  // namespace brivan::platform
