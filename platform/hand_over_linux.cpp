// Hand-over on Linux: a Unix stream socket in the private run-time folder. The
// sender writes the source and a NUL, the receiver answers one byte.
#include "platform/hand_over.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/single_instance.h"

namespace brivan::platform {

namespace {

// The one byte the receiver answers and the sender checks for.
constexpr char kAnswer = '1';
// How long AcceptOne waits for a sender's text; it runs on the main thread, so the wait is short.
constexpr int kReadTimeoutMs = 1000;

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  // Zeroing first leaves the rest of sun_path as NULs; a path that leaves no room for its
  // terminating NUL is refused rather than cut.
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits for fd to be ready for events, at most until the deadline.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The time left is worked out again on every pass, so a retry after EINTR never waits past the
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    // A poll that times out loops back and ends at the time check; any error other than EINTR
    // gives up.
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

std::string HandOverSocketPath(const std::string& name) {
  std::string lock = SingleInstanceLock::PathFor(name);
  if (lock.size() < 5) return {};
  // The lock path's last five characters are replaced by ".sock", so the socket sits beside the
  // lock under the same stem; a path shorter than that gives none.
  lock.replace(lock.size() - 5, 5, ".sock");
  sockaddr_un addr{};
  // The path is returned only when it fits in a socket address.
  return FillAddress(lock, addr) ? lock : std::string();
}

HandOverServer::HandOverServer(std::string name) : name_(std::move(name)) {}

HandOverServer::~HandOverServer() {
  // Only an instance that is listening removes the socket file.
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

bool HandOverServer::Listen() {
  lastError_.clear();
  // Listen on a server that already listens does nothing.
  if (fd_ >= 0) return true;
  path_ = HandOverSocketPath(name_);
  sockaddr_un addr{};
  if (!FillAddress(path_, addr)) {
    lastError_ = "no private folder for the hand-over socket, or its path is too long";
    return false;
  }
  // Non-blocking, so accept in AcceptOne returns at once when nobody waits.
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) {
    lastError_ = std::strerror(errno);
    return false;
  }
  // Only a socket is removed: anything else in its place stays and fails the bind.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path_.c_str());
  // chmod to 0600 after bind limits the socket to its owner; if any of the three steps fails, the
  // descriptor is closed and reset to -1, so a later Listen starts over.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path_.c_str(), 0600) != 0 ||
      ::listen(fd_, 8) != 0) {
    lastError_ = path_ + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool HandOverServer::AcceptOne(std::string& source) {
  source.clear();
  if (fd_ < 0) return false;
  const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) return false;
  bool ok = false;
  ucred peer{};
  socklen_t len = sizeof peer;
  // SO_PEERCRED gives the connecting process's user; a sender that is another user is closed
  // without anything being read.
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    std::string text;
    char buf[4096];
    // Reads until a NUL arrives, the text grows past kMaxSourceBytes, the deadline passes or the
    // sender closes; bytes after the NUL are ignored.
    while (!ok && text.size() <= kMaxSourceBytes && WaitFor(client, POLLIN, deadline)) {
      const ssize_t n = ::read(client, buf, sizeof buf);
      if (n <= 0) {
        // EAGAIN after a wake-up with no data retries within the same deadline.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;
      }
      text.append(buf, static_cast<size_t>(n));
      const size_t end = text.find('\0');
      if (end != std::string::npos) {
        source = text.substr(0, end);
        ok = true;
      }
    }
    // Success also needs the answer byte to go out; MSG_NOSIGNAL stops a sender that has closed
    // from raising SIGPIPE.
    if (ok) ok = ::send(client, &kAnswer, 1, MSG_NOSIGNAL) == 1;
  }
  ::close(client);
  if (!ok) source.clear();
  return ok;
}

bool SendToRunningInstance(const std::string& name, const std::string& source, int timeoutMs) {
  // Checked before connecting: a source the receiver would refuse as too long, or one with a NUL
  // that would end the message early.
  if (source.size() > HandOverServer::kMaxSourceBytes || source.find('\0') != std::string::npos) return false;
  sockaddr_un addr{};
  if (!FillAddress(HandOverSocketPath(name), addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A full queue or a stuck receiver must not hold the second start.
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  // The same budget also bounds the wait for the answer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const std::string message = source + '\0';
  size_t done = 0;
  while (ok && done < message.size()) {
    const ssize_t n = ::send(fd, message.data() + done, message.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A send that returns zero or fails, including on the send timeout, ends with false.
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  char answer = 0;
  // The answer must be exactly the one byte kAnswer, read before the deadline.
  ok = ok && WaitFor(fd, POLLIN, deadline) && ::read(fd, &answer, 1) == 1 && answer == kAnswer;
  ::close(fd);
  return ok;
}

}  // namespace brivan::platform
