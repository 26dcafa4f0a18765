// Two players kept in step as the window runs them (the rear one following
// the front one's clock), the shared clock itself, and the open/seek/stop
// loop that must leave no thread (and, under a sanitizer, no leak) behind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "media/ff_player.h"
#include "media/queues.h"
#include "media/shared_clock.h"
#include "support/media_test_util.h"

namespace brivan::media::test {
namespace {

// The presentation time of the picture a sink showed at wall time `at`.
int64_t ShownAt(const std::vector<RecordingSink::Shown>& h, double at) {
  int64_t pts = -1;
  for (const auto& s : h) {
    if (s.wallSec > at) break;
    pts = s.ptsUs;
  }
  return pts;
}

// Looks at both sinks every 50 ms from `from` to `to` (wall seconds): how
// many compared, and how many found the pictures more than `frames` apart.
struct Looks {
  int compared = 0;
  int apart = 0;
};
Looks CompareShown(const RecordingSink& a, const RecordingSink& b, double from, double to, int frames) {
  const auto ha = a.History(), hb = b.History();
  Looks l;
  for (double at = from; at < to; at += 0.05) {
    const int64_t x = ShownAt(ha, at), y = ShownAt(hb, at);
    if (x < 0 || y < 0) continue;
    ++l.compared;
    l.apart += std::abs(x - y) > frames * kFrameUs + 1;
  }
  return l;
}

TEST(SharedClock, ReadsWhatItsLeaderPublishedUntilASeekOrSilence) {
  SharedClock c;
  double pts = -1;
  EXPECT_FALSE(c.Read(10.0, &pts)) << "nothing published yet";
  uint64_t epoch = c.Epoch();
  c.Publish(epoch, 3.0, 10.0, 2.0, false);
  struct Case {
    double now;
    bool valid;
    double pts;
  } cases[] = {
      {10.0, true, 3.0},
      {10.25, true, 3.5},  // running at 2x
      {10.0 + SharedClock::kFreshSec + 0.01, false, 0},  // the leader went silent
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.now);
    ASSERT_EQ(c.Read(k.now, &pts), k.valid);
    if (k.valid) {
      EXPECT_DOUBLE_EQ(pts, k.pts);
    }
  }
  // A paused leader holds its time however long.
  c.Publish(epoch, 4.0, 11.0, 2.0, true);
  ASSERT_TRUE(c.Read(100.0, &pts));
  EXPECT_DOUBLE_EQ(pts, 4.0);
  // A seek asked (main thread) makes the old position stale at once; what the
  // engine still publishes under the old epoch does not count.
  c.BeginSeek();
  EXPECT_FALSE(c.Read(11.0, &pts));
  c.Publish(epoch, 4.1, 11.0, 2.0, false);
  EXPECT_FALSE(c.Read(11.0, &pts));
  epoch = c.Epoch();
  c.Publish(epoch, 20.0, 12.0, 2.0, false);
  ASSERT_TRUE(c.Read(12.1, &pts));
  EXPECT_DOUBLE_EQ(pts, 20.2);
}

TEST(SharedClock, AReaderNeverSeesHalfAReading) {
  // Every reading says the clock stood at `at` at wall time `at`, so a whole
  // one read at a fixed moment gives that moment; fields of two readings
  // give something else.
  SharedClock c;
  const uint64_t epoch = c.Epoch();
  c.Publish(epoch, 0, 0, 1.0, false);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> published{0};
  std::thread writer([&] {
    for (uint64_t i = 0; !stop.load(); ++i) {
      const double at = static_cast<double>(i % 400000) * 1e-6;
      c.Publish(epoch, at, at, 1.0, false);
      published.store(i, std::memory_order_relaxed);
    }
  });
  int torn = 0;
  // Reading while the writer writes, however the two threads are scheduled.
  for (int i = 0; i < 200000 || published.load(std::memory_order_relaxed) < 200000; ++i) {
    double pts = 0;
    if (c.Read(0.45, &pts) && std::fabs(pts - 0.45) > 1e-9) ++torn;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

TEST(TwoPlayers, RearFollowingTheFrontClockCatchesUpAfterALateSeekAt2x) {
  // While playing at 2.0x the user clicks the bar: each player seeks on its
  // own threads, and the rear may show the new position a good while after
  // the front (here 300 ms later, as on a busy machine). Following the front
  // player's clock, the rear catches up instead of staying that far behind.
  TestPlayer front, rear;
  rear.player.SetDisableAudio(true);
  rear.player.FollowClockOf(&front.player);
  const QString clip = QString::fromStdString(TwoChannelAvi());
  ASSERT_TRUE(front.player.TryOpen(clip, nullptr, false));
  front.player.Pause();
  ASSERT_TRUE(rear.player.TryOpen(clip, nullptr, false));
  rear.player.Pause();
  rear.player.SetVideoStreamIndex(2);
  rear.player.SetMute(true);
  front.player.Seek(1000000, sfNone, true);
  rear.player.Seek(front.player.CurrentPos(), sfNone, true);
  for (TFFPlayer* p : {&front.player, &rear.player}) {
    p->SetPlaybackSpeed(2.0);
    p->SetSyncType(stExternal);
  }
  front.player.TogglePause();
  rear.player.TogglePause();
  Spin(600);
  front.player.Seek(2000000, sfNone, false);
  QThread::msleep(300);
  rear.player.Seek(2000000, sfNone, false);
  const double rearSought = NowSec();
  Spin(2200);
  ASSERT_EQ(front.player.PlayState(), psPlay);
  // From a second after the rear's seek (its catching up costs both players
  // time on a busy machine): both show the same picture, or one picture
  // apart while the other's next one is on its way.
  const Looks l = CompareShown(*front.sink, *rear.sink, rearSought + 1.0, NowSec() - 0.1, 1);
  EXPECT_GE(l.compared, 15);
  EXPECT_LE(l.apart, l.compared / 10) << "more than a frame apart in " << l.apart << " of " << l.compared << " looks";
  // And both went on from the new position (not the rear stuck behind).
  EXPECT_GT(rear.sink->LastPts(), 2000000 + 2 * 1000000);
}

TEST(TwoPlayers, FrontAndRearStayInStep) {
  for (double speed : {1.0, 2.0}) {
    SCOPED_TRACE(speed);
    TestPlayer front, rear;
    rear.player.SetDisableAudio(true);
    rear.player.FollowClockOf(&front.player);
    // The opening sequence of the window: both opened, paused, the rear on
    // its own stream, muted, following the front's clock, sought to the front.
    ASSERT_TRUE(front.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, false));
    front.player.Pause();
    ASSERT_TRUE(rear.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, false));
    rear.player.Pause();
    rear.player.SetSyncType(stExternal);
    rear.player.SetVideoStreamIndex(2);
    rear.player.SetMute(true);
    front.player.Seek(3000000, sfNone, true);
    rear.player.Seek(front.player.CurrentPos(), sfNone, true);
    for (TFFPlayer* p : {&front.player, &rear.player}) p->SetPlaybackSpeed(speed);
    const double started = NowSec();
    front.player.TogglePause();
    rear.player.TogglePause();
    Spin(static_cast<int>(2500 / speed));
    // One clock for both: the same picture, or one apart while the other's
    // next one is on its way.
    const Looks l = CompareShown(*front.sink, *rear.sink, started + 0.2, NowSec() - 0.1, 1);
    EXPECT_GE(l.compared, 15);
    EXPECT_LE(l.apart, l.compared / 10) << "more than a frame apart in " << l.apart << " of " << l.compared
                                        << " looks";
  }
}

TEST(TwoPlayers, OpenSeekStopLoopLeavesNoThreadBehind) {
  // BRIVAN_STRESS_ROUNDS=1000 under LeakSanitizer or valgrind for the long run.
  const int rounds = qEnvironmentVariableIsSet("BRIVAN_STRESS_ROUNDS")
                         ? qEnvironmentVariableIntValue("BRIVAN_STRESS_ROUNDS")
                         : 15;
  std::mt19937 rng(11);
  TestPlayer a, b;
  b.player.SetDisableAudio(true);
  const QString clip = QString::fromStdString(TwoChannelAvi());
  for (int i = 0; i < rounds; ++i) {
    ASSERT_TRUE(a.player.TryOpen(clip, nullptr, i % 3 == 0));
    ASSERT_TRUE(b.player.TryOpen(clip, nullptr, false));
    if (i % 2) b.player.SetVideoStreamIndex(2);
    const int64_t target = static_cast<int64_t>(rng() % 10000000);
    a.player.Seek(target, sfNone, i % 4 == 0);
    b.player.Seek(target, sfNone, false);
    if (i % 5 == 0) a.player.SetVideoFilters("hue=s=0");
    if (i % 5 == 1) a.player.SetPlaybackSpeed(i % 2 ? 2.0 : 1.0);
    QCoreApplication::processEvents();
    a.player.Stop(i % 2 == 0);
    b.player.Stop(i % 3 == 0);
  }
  a.player.Stop(true);
  b.player.Stop(true);
  ASSERT_TRUE(a.player.TryOpen(clip, nullptr, false));  // joins a stop left running
  a.player.Stop(true);
  EXPECT_TRUE(WaitFor([] { return TFFPlayer::RunningEngineThreads() == 0; }, 3000))
      << TFFPlayer::RunningEngineThreads() << " engine threads still running";
}

}  // namespace
}  // namespace brivan::media::test
