// Two players kept in step as the window runs them, and the open/seek/stop
// loop that must leave no thread (and, under a sanitizer, no leak) behind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <random>

#include "media/ff_player.h"
#include "media/queues.h"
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

TEST(TwoPlayers, FrontAndRearStayInStep) {
  for (double speed : {1.0, 2.0}) {
    SCOPED_TRACE(speed);
    TestPlayer front, rear;
    rear.player.SetDisableAudio(true);
    // The opening sequence of the window: both opened, paused, the rear on
    // its own stream, muted, on the wall clock, sought to the front.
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
    const auto hf = front.sink->History();
    const auto hr = rear.sink->History();
    int compared = 0, apart = 0;
    for (double at = started + 0.2; at < NowSec() - 0.1; at += 0.05) {
      const int64_t f = ShownAt(hf, at), r = ShownAt(hr, at);
      if (f < 0 || r < 0) continue;
      ++compared;
      apart += std::abs(f - r) > 2 * kFrameUs + 1;
    }
    // The benchmark holds them to one frame on a quiet machine; here, with
    // other tests running beside, two frames most of the time.
    EXPECT_GE(compared, 15);
    EXPECT_LE(apart, compared / 10) << "more than two frames apart in " << apart << " of " << compared << " looks";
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
