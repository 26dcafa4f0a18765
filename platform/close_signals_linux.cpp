// The close signals on Linux: a non-blocking socket pair and sigaction. The
// handler only writes the signal's number (async-signal-safe); everything
// else happens where the read end is watched.
#include "platform/close_signals.h"

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace brivan::platform {

namespace {

// The write end the handler uses; -1 while no object lives. Set and reset on
// the thread that makes and destroys the objects, read by the handler.
volatile sig_atomic_t g_writeFd = -1;

extern "C" void OnCloseSignal(int sig) {
  const int saved = errno;
  const int fd = g_writeFd;
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);  // a full pipe already holds news
  }
  errno = saved;
}

}  // namespace

struct CloseSignals::Saved {
  struct sigaction interrupt {};
  struct sigaction terminate {};
};

CloseSignals::CloseSignals() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return;
  readFd_ = fds[0];
  writeFd_ = fds[1];
  previousWriteFd_ = g_writeFd;
  g_writeFd = writeFd_;

  saved_ = std::make_unique<Saved>();
  struct sigaction sa {};
  sa.sa_handler = OnCloseSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &saved_->interrupt);
  ::sigaction(SIGTERM, &sa, &saved_->terminate);
}

CloseSignals::~CloseSignals() {
  if (saved_) {
    ::sigaction(SIGINT, &saved_->interrupt, nullptr);
    ::sigaction(SIGTERM, &saved_->terminate, nullptr);
  }
  if (readFd_ >= 0) {
    g_writeFd = previousWriteFd_;
    ::close(readFd_);
    ::close(writeFd_);
  }
}

int CloseSignals::Take() {
  int last = 0;
  unsigned char buf[64];
  ssize_t n;
  while ((n = ::read(readFd_, buf, sizeof buf)) > 0) last = buf[n - 1];
  return last;
}

}  // namespace brivan::platform
