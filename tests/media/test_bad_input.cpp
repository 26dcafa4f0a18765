// Damaged and wrong input: the player plays what it can, reports what it
// cannot open through its result and the stop state, and never hangs.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "media/ff_player.h"
#include "media/queues.h"
#include "support/media_test_util.h"

namespace brivan::media::test {
namespace {

// A copy of the two-channel clip cut at `fraction` of its bytes, as a card
// pulled during recording leaves it.
std::string Truncated(const std::string& dir, double fraction) {
  std::vector<char> bytes = ReadFile(TwoChannelAvi());
  bytes.resize(static_cast<size_t>(bytes.size() * fraction));
  const std::string path = dir + "/truncated.avi";
  WriteFile(path, bytes);
  return path;
}

// A copy with random bytes over [from, to) of its length.
std::string Garbled(const std::string& dir, double from, double to) {
  std::vector<char> bytes = ReadFile(TwoChannelAvi());
  std::mt19937 rng(7);
  for (size_t i = static_cast<size_t>(bytes.size() * from); i < static_cast<size_t>(bytes.size() * to); ++i)
    bytes[i] = static_cast<char>(rng());
  const std::string path = dir + "/garbled.avi";
  WriteFile(path, bytes);
  return path;
}

// A copy whose sound stream claims to be MP3 (its PCM bytes then decode to
// nothing).
std::string UndecodableSound(const std::string& dir) {
  std::vector<char> bytes = ReadFile(TwoChannelAvi());
  const std::string s(bytes.begin(), bytes.end());
  const size_t auds = s.find("auds");
  const size_t strf = s.find("strf", auds);
  EXPECT_NE(auds, std::string::npos);
  EXPECT_NE(strf, std::string::npos);
  bytes[strf + 8] = 0x55;  // WAVEFORMATEX.wFormatTag
  bytes[strf + 9] = 0x00;
  const std::string path = dir + "/badsound.avi";
  WriteFile(path, bytes);
  return path;
}

std::string WithoutSound(const std::string& dir) {
  const std::string path = dir + "/nosound.avi";
  EXPECT_TRUE(RunFfmpeg({"-v", "error", "-y", "-i", TwoChannelAvi(), "-map", "0:0", "-map", "0:2", "-c", "copy",
                         path}));
  return path;
}

TEST(BadInput, WhatIsNotAClipFailsToOpenAndStops) {
  const std::string dir = TempDir();
  WriteFile(dir + "/notes.avi", std::vector<char>(20000, 'x'));
  WriteFile(dir + "/empty.avi", {});
  std::vector<char> noise(200000);
  std::mt19937 rng(3);
  for (char& c : noise) c = static_cast<char>(rng());
  WriteFile(dir + "/noise.avi", noise);
  for (const std::string& path : {dir + "/notes.avi", dir + "/empty.avi", dir + "/noise.avi", dir + "/missing.avi",
                                  dir}) {
    SCOPED_TRACE(path);
    TestPlayer t;
    EXPECT_FALSE(t.player.TryOpen(QString::fromStdString(path), nullptr, false));
    EXPECT_EQ(t.player.PlayState(), psStop);
    EXPECT_TRUE(WaitFor([&] { return t.log.HasState(psStop); }, 1000));
    EXPECT_EQ(t.log.Count(PlayerEvent::kFileOpen), 0);
    EXPECT_EQ(TFFPlayer::RunningEngineThreads(), 0);
  }
}

TEST(BadInput, TruncatedClipPlaysToWhereItWasCut) {
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(Truncated(TempDir(), 0.6)), nullptr, true));
  // Seeking past the cut does not hang: the last picture there is stays.
  const double started = NowSec();
  t.player.Seek(8000000, sfNone, true);
  EXPECT_LT(NowSec() - started, 3.0);
  t.player.Seek(4000000, sfNone, true);
  EXPECT_EQ(t.sink->LastPts(), 4000000);
  t.player.SetPlaybackSpeed(2.0);
  t.player.TogglePause();
  ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psEnd); }, 6000));
  EXPECT_FALSE(t.log.HasState(psStop));
  EXPECT_GT(t.sink->LastPts(), 5000000);
  EXPECT_LT(t.sink->LastPts(), 7000000);
}

TEST(BadInput, GarbageInTheMiddleIsSkippedNotAStop) {
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(Garbled(TempDir(), 0.40, 0.46)), nullptr, true));
  t.player.Seek(3000000, sfNone, true);
  t.player.SetPlaybackSpeed(2.0);
  t.player.TogglePause();
  ASSERT_TRUE(WaitFor([&] { return t.sink->LastPts() > 6500000; }, 6000)) << "stuck at " << t.sink->LastPts();
  EXPECT_FALSE(t.log.HasState(psStop));
  EXPECT_EQ(t.player.PlayState(), psPlay);
}

TEST(BadInput, ClipsWithoutUsableSoundPlayOnTheWallClock) {
  const std::string dir = TempDir();
  for (const std::string& path : {WithoutSound(dir), UndecodableSound(dir)}) {
    SCOPED_TRACE(path);
    TestPlayer t;
    ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(path), nullptr, true));
    t.player.Seek(8500000, sfNone, true);
    const double started = NowSec();
    t.player.TogglePause();
    ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psEnd); }, 5000));
    EXPECT_NEAR(NowSec() - started, 1.5, 0.4);
    EXPECT_EQ(t.sink->LastPts(), 10000000 - kFrameUs);
  }
}

TEST(BadInput, FileDeletedWhilePlayingEndsInTheStopState) {
  const std::string path = TempDir() + "/clip.avi";
  std::filesystem::copy_file(TwoChannelAvi(), path);
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(path), nullptr, false));
  ASSERT_TRUE(WaitFor([&] { return t.player.CurrentPos() > 300000; }, 3000));
  std::filesystem::remove(path);
  ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psStop); }, 3000));
  EXPECT_EQ(t.player.PlayState(), psStop);
  EXPECT_TRUE(WaitFor([&] { return TFFPlayer::RunningEngineThreads() == 0; }, 3000));
  EXPECT_TRUE(t.sink->Cleared());
}

}  // namespace
}  // namespace brivan::media::test
