// posix_spawnp with pipes for the child's output, read with poll so neither
// pipe can fill up and stall the child.
#include "cardmaker/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// The parent's environment, passed to the child unchanged so it sees the same variables, PATH
// among them.
extern char** environ;

namespace brivan::cardmaker {

namespace {

// Standard error beyond this many bytes is still read from the pipe but dropped, so the child
// never blocks on a full pipe.
constexpr size_t kMaxErrText = 64 * 1024;

// Owns both ends of one pipe and closes whichever are still open when it goes out of scope; -1
// marks an end as closed.
class Pipe {
 public:
  // O_CLOEXEC keeps these ends out of the child; the dup2 file actions make flag-free copies on
  // descriptors 1 and 2, so only those survive the exec.
  bool Open() { return ::pipe2(fds_, O_CLOEXEC) == 0; }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  // Resetting to -1 makes a second close, such as the destructor after CloseWrite, do nothing.
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

// Destroying the same actions object twice would be undefined, which is why copies are deleted.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

// Signal is checked before exit code because a signalled child leaves exit_code at -1.
std::string ProcessResult::Describe() const {
  if (!started) return spawn_error == ENOENT ? "not found" : std::string("cannot start: ") + std::strerror(spawn_error);
  if (signal != 0) return "killed by signal " + std::to_string(signal);
  return "exit code " + std::to_string(exit_code);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, bool capture_out) {
  ProcessResult result;
  // An empty argv reports "cannot start" with EINVAL without spawning anything.
  if (argv.empty()) {
    result.spawn_error = EINVAL;
    return result;
  }
  Pipe out_pipe;
  Pipe err_pipe;
  // The stdout pipe is opened only when capturing, and errno is whatever the failing pipe2 left.
  if ((capture_out && !out_pipe.Open()) || !err_pipe.Open()) {
    result.spawn_error = errno;
    return result;
  }
  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (capture_out) {
    ::posix_spawn_file_actions_adddup2(actions.get(), out_pipe.write_end(), STDOUT_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  ::posix_spawn_file_actions_adddup2(actions.get(), err_pipe.write_end(), STDERR_FILENO);

  // These pointers borrow the strings in argv, which must outlive the spawn; posix_spawnp takes
  // char* const[], hence the const_cast.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawnp returns its error number rather than setting errno.
  const int rc = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  // The parent closes its write ends on every path: reads below see end-of-file only when no
  // writer is left, so a parent copy left open would make poll wait forever.
  out_pipe.CloseWrite();
  err_pipe.CloseWrite();
  if (rc != 0) {
    result.spawn_error = rc;
    return result;
  }
  result.started = true;

  // Drain both pipes until the child closes them.
  std::vector<pollfd> fds;
  if (capture_out) fds.push_back({out_pipe.read_end(), POLLIN, 0});
  fds.push_back({err_pipe.read_end(), POLLIN, 0});
  char buffer[16384];
  // Counts the pipes not yet at end-of-file; the loop ends at zero.
  size_t open_count = fds.size();
  while (open_count > 0) {
    // A timeout of -1 waits indefinitely; EINTR retries, and any other poll failure stops reading
    // and goes on to waitpid.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t got = ::read(p.fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // Zero bytes means the child closed this end; a read error also stops watching it.
      if (got <= 0) {
        p.fd = -1;  // poll ignores negative descriptors; the Pipe closes it
        --open_count;
        continue;
      }
      if (capture_out && p.fd == out_pipe.read_end()) {
        result.out.append(buffer, static_cast<size_t>(got));
      } else if (result.err.size() < kMaxErrText) {
        // Example: with 65,000 bytes already held and 16,384 read, only 536 more are kept.
        result.err.append(buffer, std::min(static_cast<size_t>(got), kMaxErrText - result.err.size()));
      }
    }
  }

  int status = 0;
  // Retried on EINTR; any other failure returns with started true and exit_code -1, so Succeeded()
  // is false.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.exit_code = -1;
      return result;
    }
  }
  // At most one of these holds, since waitpid without WUNTRACED reports only exits and deaths by
  // signal.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace brivan::cardmaker
