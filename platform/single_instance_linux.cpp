// The single-instance lock on Linux: an flock on a file in the user's private
// run-time folder, named after the desktop session, so that one instance runs
// per session and no other user can take or block the lock. The kernel
// releases the lock when the process ends, however it ends.
#include "platform/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace brivan::platform {

namespace {

bool Absolute(const char* path) { return path && path[0] == '/'; }

// Opens a folder and checks it belongs to this user alone. followLinks is
// false for the folders we make ourselves: a link there was put by someone else.
bool CheckPrivate(const std::string& folder, bool followLinks, std::string* error) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    if (error) *error = folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!statted) {
    if (error) *error = folder + ": cannot be examined";
    return false;
  }
  if (st.st_uid != ::getuid()) {
    if (error) *error = folder + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    if (error) *error = folder + " is open to other users";
    return false;
  }
  return true;
}

// Makes one folder level with 0700 rights, or accepts the one that is there.
bool MakeFolder(const std::string& folder) { return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST; }

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (Absolute(home)) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && Absolute(pw->pw_dir)) return pw->pw_dir;
  return {};
}

// Letters, digits, '-', '_' and '.'; everything else becomes '_'. A key from
// the environment must not change the folder the lock goes to.
std::string FileNameSafe(std::string text) {
  for (char& c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) c = '_';
  }
  if (text.size() > 64) text.resize(64);
  return text;
}

// One letter telling where the key came from, then the key itself.
std::string Key(char kind, const std::string& value) {
  std::string key(1, kind);
  key += FileNameSafe(value);
  return key;
}

}  // namespace

std::string PrivateRuntimeFolder(std::string* error) {
  // The runtime folder only when it is this user's alone: some systems point
  // it at /tmp or a shared folder, and the lock must not sit there.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (Absolute(runtime) && CheckPrivate(runtime, true, nullptr)) return runtime;
  // Otherwise a folder in the user's own cache, where no other user can put
  // anything first (a fixed name in /tmp could be taken).
  std::string cache;
  const char* xdgCache = std::getenv("XDG_CACHE_HOME");
  if (Absolute(xdgCache)) {
    cache = xdgCache;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) {
      if (error) *error = "no home folder for the run-time files";
      return {};
    }
    cache = home + "/.cache";
  }
  while (cache.size() > 1 && cache.back() == '/') cache.pop_back();
  const std::string brivan = cache + "/brivan";
  const std::string run = brivan + "/run";
  if (!MakeFolder(cache) || !MakeFolder(brivan) || !MakeFolder(run)) {
    if (error) *error = run + ": " + std::strerror(errno);
    return {};
  }
  return CheckPrivate(run, false, error) ? run : std::string();
}

std::string DesktopSessionKey() {
  if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) return Key('s', id);
  // The audit session a login gets; 4294967295 means the process has none.
  std::ifstream audit("/proc/self/sessionid");
  std::string sessionId;
  if (audit >> sessionId && !sessionId.empty() && sessionId != "4294967295") return Key('a', sessionId);
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) return Key('w', wayland);
  if (const char* x = std::getenv("DISPLAY"); x && *x) return Key('x', x);
  return "user";
}

SingleInstanceLock::SingleInstanceLock(std::string name) : name_(std::move(name)) {}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

std::string SingleInstanceLock::PathFor(const std::string& name) {
  const std::string folder = PrivateRuntimeFolder();
  if (folder.empty()) return {};
  return folder + "/" + FileNameSafe(name) + "-" + DesktopSessionKey() + ".lock";
}

bool SingleInstanceLock::Acquire(int timeoutMs) {
  if (held_) return true;
  lastError_.clear();
  if (fd_ < 0) {
    const std::string folder = PrivateRuntimeFolder(&lastError_);
    if (folder.empty()) return false;
    const std::string path = folder + "/" + FileNameSafe(name_) + "-" + DesktopSessionKey() + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      lastError_ = path + ": " + std::strerror(errno);
      return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
      lastError_ = path + " is not this user's lock file";
      ::close(fd_);
      fd_ = -1;
      return false;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd_);
  fd_ = -1;
  return false;
}

void SingleInstanceLock::Release() {
  if (fd_ >= 0) {
    if (held_) ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
  held_ = false;
}

}  // namespace brivan::platform
