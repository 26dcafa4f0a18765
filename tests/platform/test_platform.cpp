// Platform services: the single-instance lock and its private folder, the
// version texts, and the close signals.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/close_signals.h"
#include "platform/os_info.h"
#include "platform/single_instance.h"

using namespace brivan::platform;
namespace fs = std::filesystem;

TEST(SingleInstanceLock, SecondHolderWaitsThenGivesUpUntilTheFirstReleases) {
  // The process id in the name keeps runs that happen at the same time apart.
  const std::string name = "BRIVANTEST" + std::to_string(::getpid());
  SingleInstanceLock first(name), second(name);
  ASSERT_TRUE(first.Acquire(200));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(second.Acquire(200));
  auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  // The second holder keeps trying for about the whole 200 ms before it gives up; 190 allows for
  // timer slack, and under 2000 shows it does not hang.
  EXPECT_GE(waitedMs, 190);
  EXPECT_LT(waitedMs, 2000);
  first.Release();
  // After Release, the same object that failed now acquires the lock.
  EXPECT_TRUE(second.Acquire(200));
}

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  void Set(const char* name, const std::string& value) {
    Save(name);
    ::setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Save(name);
    ::unsetenv(name);
  }
  ~EnvGuard() {
    // Restores in reverse order, so a variable set twice ends with the value it had before the
    // first change. For example, if HOME is Set twice, the first-set value is put back first and
    // then the original.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  void Save(const char* name) {
    const char* old = std::getenv(name);
    // An absent variable is saved as nullopt, so it is unset again rather than set to empty.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class LockPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id and the test name, so each test starts in its own
    // empty tree.
    root_ = fs::temp_directory_path() / ("brivan-lock-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    // With no runtime or cache variable and HOME under root_, the lock falls back to
    // home/.cache/brivan/run. Session 7 gives the -s7 suffix.
    env_.Unset("XDG_RUNTIME_DIR");
    env_.Unset("XDG_CACHE_HOME");
    env_.Set("HOME", (root_ / "home").string());
    env_.Set("XDG_SESSION_ID", "7");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path MakeFolder(const std::string& name, fs::perms perms) {
    fs::create_directories(root_ / name);
    fs::permissions(root_ / name, perms);
    return root_ / name;
  }
  static bool HasLockFile(const fs::path& folder) {
    std::error_code ec;
    // A missing or unreadable folder gives an error code, not an exception, and counts as having
    // no lock file.
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().extension() == ".lock") return true;
    return false;
  }
  EnvGuard env_;
  fs::path root_;
};

TEST_F(LockPlaceTest, WithoutARuntimeFolderTheLockSitsInAPrivateFolderOfTheUser) {
  const std::string name = "BRIVANTEST" + std::to_string(::getpid());
  SingleInstanceLock first(name), second(name);
  ASSERT_TRUE(first.Acquire(200)) << first.LastError();
  const fs::path run = root_ / "home" / ".cache" / "brivan" / "run";
  // The lock path is the folder, then the name, then -s and the session id, then .lock.
  EXPECT_EQ(SingleInstanceLock::PathFor(name), (run / (name + "-s7.lock")).string());
  EXPECT_TRUE(fs::exists(run / (name + "-s7.lock")));
  struct stat st {};
  ASSERT_EQ(::stat(run.c_str(), &st), 0);
  // The folder that was made is private: mode 0700 and owned by the current user.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  // Nor is any per-user lock file left in /tmp.
  EXPECT_FALSE(fs::exists(fs::path("/tmp") / (name + "-" + std::to_string(::getuid()) + ".lock")));
  EXPECT_FALSE(second.Acquire(50));

  // XDG_CACHE_HOME moves the folder along with the user's cache.
  env_.Set("XDG_CACHE_HOME", (root_ / "cache").string());
  EXPECT_EQ(SingleInstanceLock::PathFor(name), (root_ / "cache" / "brivan" / "run" / (name + "-s7.lock")).string());
}

TEST_F(LockPlaceTest, TwoSessionsOfOneUserHoldTwoLocks) {
  const std::string name = "BRIVANTEST" + std::to_string(::getpid());
  SingleInstanceLock desktop(name), otherDesktop(name), secondStart(name);
  ASSERT_TRUE(desktop.Acquire(200)) << desktop.LastError();
  env_.Set("XDG_SESSION_ID", "8");
  // Another session id gives another file, so a second desktop acquires while the first still
  // holds its lock.
  EXPECT_TRUE(otherDesktop.Acquire(200)) << otherDesktop.LastError();
  env_.Set("XDG_SESSION_ID", "7");
  // Back in session 7, a second start is refused until the desktop releases.
  EXPECT_FALSE(secondStart.Acquire(200));
  desktop.Release();
  EXPECT_TRUE(secondStart.Acquire(200));
}

TEST_F(LockPlaceTest, SessionKeyCannotLeadTheLockOutOfItsFolder) {
  env_.Set("XDG_SESSION_ID", "../../etc/x y");
  // Slashes and spaces become underscores, dots stay, and s goes in front.
  EXPECT_EQ(DesktopSessionKey(), "s.._.._etc_x_y");
  SingleInstanceLock lock("BRIVAN/../X");
  ASSERT_TRUE(lock.Acquire(50)) << lock.LastError();
  // A name with a slash and a parent step still leaves the lock in the run folder.
  EXPECT_EQ(fs::path(SingleInstanceLock::PathFor("BRIVAN/../X")).parent_path(),
            root_ / "home" / ".cache" / "brivan" / "run");
}

TEST_F(LockPlaceTest, ForeignOrOpenFoldersAreNeverUsed) {
  const bool root = ::geteuid() == 0;
  const uid_t stranger = 4242;
  const auto ownerOnly = fs::perms::owner_all;
  const fs::path run = root_ / "home" / ".cache" / "brivan" / "run";
  struct Case {
    const char* what;
    bool runtimeDir;  // the folder is XDG_RUNTIME_DIR (passed over); otherwise the cache's run folder (refused)
    fs::perms perms;
    bool foreign;
  } cases[] = {
      {"runtime folder open to the group", true, ownerOnly | fs::perms::group_read | fs::perms::group_exec, false},
      {"runtime folder open to all, as /tmp", true, fs::perms::all | fs::perms::sticky_bit, false},
      {"runtime folder of another user", true, ownerOnly, true},
      {"run folder open to all", false, fs::perms::all, false},
      {"run folder of another user", false, ownerOnly, true},
  };
  for (const Case& c : cases) {
    // Handing a folder to another user needs chown, which only root may do here.
    if (c.foreign && !root) continue;  // only root can hand a folder to someone else
    // The cache is removed each round, so a run folder made by an earlier case does not carry
    // over.
    fs::remove_all(root_ / "home" / ".cache");
    fs::path folder;
    if (c.runtimeDir) {
      folder = MakeFolder("rt", c.perms);
      env_.Set("XDG_RUNTIME_DIR", folder.string());
    } else {
      env_.Unset("XDG_RUNTIME_DIR");
      folder = run;
      fs::create_directories(folder);
      fs::permissions(folder, c.perms);
    }
    if (c.foreign) {
      ASSERT_EQ(::chown(folder.c_str(), stranger, stranger), 0);
    }
    SingleInstanceLock lock("BRIVANTEST");
    const bool acquired = lock.Acquire(50);
    // In no case does a lock file appear in the folder being tested.
    EXPECT_FALSE(HasLockFile(folder)) << c.what;
    // An unsuitable XDG_RUNTIME_DIR is passed over for the cache's run folder. An unsuitable run
    // folder leaves no place at all: Acquire fails with an error, and PathFor is empty.
    if (c.runtimeDir) {
      // The lock goes to the user's own folder instead.
      EXPECT_TRUE(acquired) << c.what << ": " << lock.LastError();
      EXPECT_TRUE(HasLockFile(run)) << c.what;
    } else {
      EXPECT_FALSE(acquired) << c.what;
      EXPECT_FALSE(lock.LastError().empty()) << c.what;
      EXPECT_TRUE(SingleInstanceLock::PathFor("BRIVANTEST").empty()) << c.what;
    }
    fs::remove_all(folder);
  }

  // A link in place of the run folder is not followed, even to a private one.
  env_.Unset("XDG_RUNTIME_DIR");
  fs::remove_all(root_ / "home" / ".cache");
  const fs::path mine = MakeFolder("mine", ownerOnly);
  fs::create_directories(root_ / "home" / ".cache" / "brivan");
  // The run folder is replaced by a link to a private folder of the user's own; Acquire still
  // fails, and nothing is written through the link.
  fs::create_directory_symlink(mine, run);
  SingleInstanceLock linked("BRIVANTEST");
  EXPECT_FALSE(linked.Acquire(50));
  EXPECT_FALSE(HasLockFile(mine));
}

TEST_F(LockPlaceTest, LinkWhereTheLockFileBelongsMeansNoLock) {
  const fs::path runtime = MakeFolder("rt", fs::perms::owner_all);
  env_.Set("XDG_RUNTIME_DIR", runtime.string());
  const std::string path = SingleInstanceLock::PathFor("BRIVANLINK");
  ASSERT_EQ(fs::path(path).parent_path(), runtime);
  // The link at the exact lock path points to a file that does not exist. Acquire fails, and the
  // target is never created.
  fs::create_symlink(root_ / "elsewhere", path);
  SingleInstanceLock lock("BRIVANLINK");
  EXPECT_FALSE(lock.Acquire(50));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

TEST(OSVersionText, MajorDotMinorWithoutLeadingZeros) {
  // Takes the first two dot-separated numbers, each read up to its first non-digit, with a missing
  // part as 0. So 10.02-rc1 gives 10.2, 4 gives 4.0, and an empty text or x gives 0.0.
  struct { const char* release; const char* text; } cases[] = {
      {"6.1.0-18-amd64", "6.1"}, {"5.10.0", "5.10"}, {"10.02-rc1", "10.2"}, {"4", "4.0"}, {"", "0.0"}, {"x", "0.0"},
  };
  for (auto& c : cases) EXPECT_EQ(OSVersionTextFromRelease(c.release), c.text) << c.release;
  EXPECT_EQ(FileVersionText(), "1.0.0.22");
  EXPECT_FALSE(ExecutablePath().empty());
}

namespace {
// volatile sig_atomic_t is the type a signal handler may write.
volatile sig_atomic_t g_outerSignal = 0;
extern "C" void OuterHandler(int sig) { g_outerSignal = sig; }
}  // namespace

TEST(CloseSignals, BothSignalsReachTheNewestWatcherAndTheOldHandlersComeBack) {
  struct sigaction outer {};
  // This outer handler stands for whatever the program had installed before the watchers.
  outer.sa_handler = OuterHandler;
  sigemptyset(&outer.sa_mask);
  struct sigaction savedInt {}, savedTerm {};
  ASSERT_EQ(::sigaction(SIGINT, &outer, &savedInt), 0);
  ASSERT_EQ(::sigaction(SIGTERM, &outer, &savedTerm), 0);
  {
    CloseSignals first;
    ASSERT_GE(first.ReadFd(), 0);
    {
      CloseSignals second;
      ::raise(SIGTERM);
      // Only the newest watcher receives the signal; the older one reads 0.
      EXPECT_EQ(second.Take(), SIGTERM);
      EXPECT_EQ(first.Take(), 0);
    }
    ::raise(SIGTERM);
    ::raise(SIGINT);
    // Once second is gone, first receives again. Of the two signals raised, only the last is kept,
    // and a following Take gives 0.
    EXPECT_EQ(first.Take(), SIGINT);  // the last one that arrived
    EXPECT_EQ(first.Take(), 0);
    // While a watcher lives, the outer handler is never reached.
    EXPECT_EQ(g_outerSignal, 0);
  }
  ::raise(SIGINT);
  // With first destroyed, the outer handler is back.
  EXPECT_EQ(g_outerSignal, SIGINT);
  ::sigaction(SIGINT, &savedInt, nullptr);
  ::sigaction(SIGTERM, &savedTerm, nullptr);
}
