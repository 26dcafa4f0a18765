// The helper process on Linux: fork and exec with the parent-death signal
// set, a socket for the child's standard input (written with MSG_NOSIGNAL, so
// a child that died gives an error and not a SIGPIPE that would end us) and
// a pipe for its output, both waited on with poll and a deadline.
#include "platform/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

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

// The program's path as execvp would find it, looked up before fork: between
// fork and exec the child may only make async-signal-safe calls.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, std::string* error) {
  if (argv.empty()) {
    if (error) *error = "no program named";
    return nullptr;
  }
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) {
    if (error) *error = argv[0] + " is not installed";
    return nullptr;
  }
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int report[2] = {-1, -1};  // the child writes exec's errno here; closed unread when exec succeeds
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    CloseFd(in[0]), CloseFd(in[1]), CloseFd(out[0]), CloseFd(out[1]), CloseFd(report[0]), CloseFd(report[1]);
    return nullptr;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: async-signal-safe calls only.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the starting thread ended already
    ::dup2(in[1], 0);
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    // Nothing else goes with it: a pipe another thread just made without
    // close-on-exec (D-Bus starting its launcher beside us) would stay open
    // in the helper for its whole life, and its reader would wait for an
    // end that never comes.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::execv(program.c_str(), args.data());
    const int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  CloseFd(in[1]);
  CloseFd(out[1]);
  CloseFd(report[1]);
  if (pid < 0) {
    if (error) *error = std::strerror(errno);
    CloseFd(in[0]), CloseFd(out[0]), CloseFd(report[0]);
    return nullptr;
  }
  int execErrno = 0;
  ssize_t got;
  while ((got = ::read(report[0], &execErrno, sizeof execErrno)) < 0 && errno == EINTR) {
  }
  CloseFd(report[0]);
  std::unique_ptr<ChildProcess> child(new ChildProcess);
  child->pid_ = pid;
  child->in_ = in[0];
  child->out_ = out[0];
  if (got == static_cast<ssize_t>(sizeof execErrno)) {
    if (error) *error = argv[0] + ": " + std::strerror(execErrno);
    return nullptr;  // the destructor reaps the child
  }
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
