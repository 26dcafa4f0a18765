// Hand-over of a source to the running instance through the socket beside
// the lock, between real processes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/hand_over.h"

namespace fs = std::filesystem;
using namespace brivan::platform;

namespace {

class HandOverTest : public ::testing::Test {
 protected:
  // Points HOME at a fresh folder named by the process id, clears XDG_RUNTIME_DIR and
  // XDG_CACHE_HOME and sets session 7. With these values the socket lands in
  // home/.cache/brivan/run, as the first test checks.
  void SetUp() override {
    root_ = fs::path("/tmp") / ("brivan-ho-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    // Each old value is saved before SetUp changes it, so TearDown can put back what the caller
    // had.
    Save("HOME");
    Save("XDG_RUNTIME_DIR");
    Save("XDG_CACHE_HOME");
    Save("XDG_SESSION_ID");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("XDG_SESSION_ID", "7", 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      // A variable that was absent is unset again rather than set to an empty value; the bool
      // saved beside the text tells the two apart.
      if (value.second) ::setenv(name.c_str(), value.first.c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }
  void Save(const char* name) {
    const char* v = std::getenv(name);
    // Holds the value together with whether it existed at all.
    saved_.push_back({name, {v ? v : "", v != nullptr}});
  }
  // Runs body in a child process and gives its exit code.
  template <typename F>
  static pid_t Child(F body) {
    const pid_t pid = ::fork();
    // The child runs body and leaves through _exit, which skips the atexit handlers copied from
    // the parent; body's return value becomes the exit code.
    if (pid == 0) ::_exit(body());
    return pid;
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which never matches the 0 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static bool Waiting(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    // True only when the listening descriptor has a connection waiting within the timeout.
    return ::poll(&p, 1, timeoutMs) == 1;
  }
  fs::path root_;
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};

}  // namespace

TEST_F(HandOverTest, SecondProcessHandsItsSourceToTheRunningOne) {
  HandOverServer server("BRIVANTEST");
  ASSERT_TRUE(server.Listen()) << server.LastError();
  const std::string path = HandOverSocketPath("BRIVANTEST");
  EXPECT_EQ(fs::path(path).parent_path(), root_ / "home" / ".cache" / "brivan" / "run");
  // Of all the permission bits, only owner read and write remain on the socket file.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const std::string source = "/media/me/CARD/Normal/FILE 2024_0101 120000.AVI";
  const pid_t second = Child([&] { return SendToRunningInstance("BRIVANTEST", source, 5000) ? 0 : 1; });
  ASSERT_TRUE(Waiting(server.Fd(), 5000));
  std::string received;
  EXPECT_TRUE(server.AcceptOne(received));
  EXPECT_EQ(received, source);
  // The exit code is read only after AcceptOne; the message ties a nonzero code to the second
  // start getting no answer.
  EXPECT_EQ(ExitCode(second), 0) << "the second start got no answer";
}

TEST_F(HandOverTest, NobodyListeningOrAnotherSessionMeansNoHandOver) {
  EXPECT_FALSE(SendToRunningInstance("BRIVANTEST", "/media/card/", 200));
  HandOverServer server("BRIVANTEST");
  ASSERT_TRUE(server.Listen()) << server.LastError();
  ::setenv("XDG_SESSION_ID", "8", 1);  // a start in another desktop session
  EXPECT_FALSE(SendToRunningInstance("BRIVANTEST", "/media/card/", 200));
  ::setenv("XDG_SESSION_ID", "7", 1);
  std::string received;
  // Neither refused send left a connection behind for AcceptOne to take.
  EXPECT_FALSE(server.AcceptOne(received));
}

TEST_F(HandOverTest, AnotherUserCannotHandOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
  HandOverServer server("BRIVANTEST");
  ASSERT_TRUE(server.Listen()) << server.LastError();
  const std::string path = HandOverSocketPath("BRIVANTEST");
  const pid_t stranger = Child([&] {
    // The group is dropped before the user, since after setuid the process could no longer change
    // it. Exit 2 means the drop failed, 1 that it connected and sent, and 0 that connect was
    // refused.
    if (::setgid(4242) != 0 || ::setuid(4242) != 0) return 2;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Sends six bytes: the path and its terminating NUL.
    if (connected) ::send(fd, "/etc/\0", 6, MSG_NOSIGNAL);
    return connected ? 1 : 0;
  });
  EXPECT_EQ(ExitCode(stranger), 0) << "another user reached the socket";
  std::string received;
  EXPECT_FALSE(server.AcceptOne(received));
  // received stays empty because nothing from the stranger reached it.
  EXPECT_EQ(received, "");
}

TEST_F(HandOverTest, LeftoverSocketIsReplacedButNoOtherFile) {
  const std::string path = HandOverSocketPath("BRIVANTEST");
  ASSERT_FALSE(path.empty());
  {
    // An instance that was killed leaves its socket file behind.
    HandOverServer made("BRIVANTEST");
    ASSERT_TRUE(made.Listen());  // makes the private folder
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  // A socket bound at the path and then closed leaves a socket file with no listener, as a killed
  // instance would.
  const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(dead);
  ASSERT_TRUE(fs::is_socket(path));
  {
    HandOverServer next("BRIVANTEST");
    EXPECT_TRUE(next.Listen()) << next.LastError();
  }
  // A regular file at the socket path is not removed: Listen fails, and the file is still there
  // afterwards.
  std::ofstream(path) << "not a socket";
  HandOverServer blocked("BRIVANTEST");
  EXPECT_FALSE(blocked.Listen());
  EXPECT_TRUE(fs::is_regular_file(path));
}
