// Platform services: the single-instance lock and the version texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/os_info.h"
#include "platform/single_instance.h"

using namespace brivan::platform;

TEST(SingleInstanceLock, SecondHolderWaitsThenGivesUpUntilTheFirstReleases) {
  const std::string name = "BRIVANTEST" + std::to_string(::getpid());
  SingleInstanceLock first(name), second(name);
  ASSERT_TRUE(first.Acquire(200));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(second.Acquire(200));
  auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(waitedMs, 190);
  EXPECT_LT(waitedMs, 2000);
  first.Release();
  EXPECT_TRUE(second.Acquire(200));
}

TEST(SingleInstanceLock, UnusableFolderMeansNoLock) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = old ? old : "";
  auto dir = std::filesystem::temp_directory_path() / ("brivan-lockdir-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  // A link where the lock file should be is refused rather than followed.
  std::filesystem::create_symlink("/nonexistent", dir / ("BRIVANLINK-" + std::to_string(::getuid()) + ".lock"));
  SingleInstanceLock lock("BRIVANLINK");
  EXPECT_FALSE(lock.Acquire(50));
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(dir);
}

TEST(OSVersionText, MajorDotMinorWithoutLeadingZeros) {
  struct { const char* release; const char* text; } cases[] = {
      {"6.1.0-18-amd64", "6.1"}, {"5.10.0", "5.10"}, {"10.02-rc1", "10.2"}, {"4", "4.0"}, {"", "0.0"}, {"x", "0.0"},
  };
  for (auto& c : cases) EXPECT_EQ(OSVersionTextFromRelease(c.release), c.text) << c.release;
  EXPECT_EQ(FileVersionText(), "1.0.0.22");
  EXPECT_FALSE(ExecutablePath().empty());
}
