// The helper process on Linux: posix_spawnp with a socket for the child's
// standard input (written with MSG_NOSIGNAL, so a child that died gives an
// error and not a SIGPIPE that would end us) and a pipe for its output, both
// waited on with poll and a deadline.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace brivan::platform {

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, std::string* error) {
  if (argv.empty()) {
    if (error) *error = "no program named";
    return nullptr;
  }
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    CloseFd(in[0]), CloseFd(in[1]), CloseFd(out[0]), CloseFd(out[1]);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, in[1], 0);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  CloseFd(in[1]);
  CloseFd(out[1]);
  if (rc != 0) {
    if (error) *error = rc == ENOENT ? argv[0] + " is not installed" : argv[0] + ": " + std::strerror(rc);
    CloseFd(in[0]), CloseFd(out[0]);
    return nullptr;
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess);
  child->pid_ = pid;
  child->in_ = in[0];
  child->out_ = out[0];
  ::fcntl(child->in_, F_SETFL, ::fcntl(child->in_, F_GETFL) | O_NONBLOCK);
  ::fcntl(child->out_, F_SETFL, ::fcntl(child->out_, F_GETFL) | O_NONBLOCK);
  return child;
}

ChildProcess::~ChildProcess() { Reap(true); }

bool ChildProcess::Write(const std::string& bytes, int timeoutMs) {
  if (in_ < 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(in_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{in_, POLLOUT, 0};
      const int left = MsLeft(deadline);
      if (left == 0 || ::poll(&p, 1, left) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

ChildProcess::ReadEnd ChildProcess::ReadUntilLine(const std::string& marker, int timeoutMs, size_t maxBytes,
                                                  std::string* text) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string& buf = pending_;
  size_t searchFrom = 0;
  for (;;) {
    // The marker stands alone on its line: at the start or after a line break.
    for (size_t at = buf.find(marker, searchFrom); at != std::string::npos; at = buf.find(marker, at + 1)) {
      const size_t end = at + marker.size();
      const bool lineStart = at == 0 || buf[at - 1] == '\n';
      if (!lineStart || end >= buf.size()) {
        if (lineStart && end == buf.size()) break;  // wait for the line break
        continue;
      }
      if (buf[end] != '\n' && buf[end] != '\r') continue;
      size_t next = end + 1;
      if (buf[end] == '\r' && next < buf.size() && buf[next] == '\n') ++next;
      text->assign(buf, 0, at);
      buf.erase(0, next);
      return ReadEnd::kMarker;
    }
    searchFrom = buf.size() > marker.size() + 1 ? buf.size() - marker.size() - 1 : 0;
    if (buf.size() > maxBytes) {
      buf.clear();
      return ReadEnd::kTooLong;
    }
    if (out_ < 0) return ReadEnd::kClosed;
    char chunk[65536];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n > 0) {
      buf.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      CloseFd(out_);
      return ReadEnd::kClosed;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      CloseFd(out_);
      return ReadEnd::kClosed;
    }
    pollfd p{out_, POLLIN, 0};
    const int left = MsLeft(deadline);
    if (left == 0) return ReadEnd::kTimeout;
    const int r = ::poll(&p, 1, left);
    if (r == 0) return ReadEnd::kTimeout;
    if (r < 0 && errno != EINTR) return ReadEnd::kClosed;
  }
}

void ChildProcess::Finish(int timeoutMs) {
  CloseFd(in_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (pid_ > 0) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno != EINTR)) {
      pid_ = -1;
      break;
    }
    if (MsLeft(deadline) == 0) break;
    ::usleep(5000);
  }
  Reap(true);
}

void ChildProcess::Reap(bool kill) {
  CloseFd(in_);
  CloseFd(out_);
  if (pid_ > 0) {
    if (kill) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

}  // namespace brivan::platform
