// A clip opened ahead in a player: it draws nothing while the open clip
// plays, and taking over shows its first picture at once and plays on.
#include <gtest/gtest.h>

#include <algorithm>

#include "media/ff_player.h"
#include "support/media_test_util.h"

namespace brivan::media::test {
namespace {

TEST(NextClip, DrawsNothingUntilItTakesOverThenShowsItsFirstPictureAndPlays) {
  TestPlayer t(256, 144);
  const QString first = QString::fromStdString(TwoChannelAvi()), next = QString::fromStdString(TwoChannelMov());
  ASSERT_TRUE(t.player.TryOpen(first, nullptr, true));
  ASSERT_TRUE(WaitFor([&] { return t.sink->Count() > 0; }, 3000));
  t.player.Seek(9000000, sfNone, true);
  EXPECT_FALSE(t.player.TakeOverNext(true));  // nothing opened ahead: nothing changes
  EXPECT_EQ(t.player.FileName(), first);

  const size_t atPrepare = t.sink->History().size();
  t.player.PrepareNext(next);
  EXPECT_EQ(t.player.NextFile(), next);
  bool preparedSaid = false;
  QObject::connect(&t.player, &TFFPlayer::OnNextPrepared, [&](QObject*, const QString& file, bool ready) {
    preparedSaid = file == next && ready;
  });
  ASSERT_TRUE(WaitFor([&] { return preparedSaid; }, 5000));
  EXPECT_TRUE(t.player.NextReady());
  t.player.TogglePause();
  ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psEnd); }, 5000));
  // Every picture so far is the open clip's, near its end: the clip opened
  // ahead (paused on its first picture) drew none.
  const size_t before = t.sink->History().size();
  const std::vector<RecordingSink::Shown> played = t.sink->History();
  for (size_t i = atPrepare; i < played.size(); ++i) EXPECT_GE(played[i].ptsUs, 9000000 - kFrameUs);

  // Taken over paused: its first picture stays to be looked at.
  ASSERT_TRUE(t.player.TakeOverNext(false));
  EXPECT_EQ(t.player.FileName(), next);
  EXPECT_EQ(t.player.PlayState(), psPause);
  EXPECT_TRUE(t.player.NextFile().isEmpty());
  const std::vector<RecordingSink::Shown> shown = t.sink->History();
  ASSERT_GT(shown.size(), before);
  EXPECT_EQ(shown[before].ptsUs, 0);  // the held first picture, drawn in the take-over itself
  int w = 0, h = 0;
  const std::vector<uint32_t> picture = t.sink->Picture(&w, &h);
  EXPECT_EQ(t.sink->LastPts(), 0);
  EXPECT_LT(PictureDistance(picture, ReferencePicture(next.toStdString(), 0, 0, w, h)), 3.0);

  // It plays on, with its own length and news.
  t.player.TogglePause();
  ASSERT_TRUE(WaitFor([&] { return t.player.CurrentPos() > 500000; }, 5000));
  EXPECT_EQ(t.player.DurationUs(), 10000000);
  EXPECT_FALSE(t.log.Positions().empty());
  t.player.Stop(true);
  EXPECT_TRUE(WaitFor([] { return TFFPlayer::RunningEngineThreads() == 0; }, 5000));
}

TEST(NextClip, StopAndOpeningDropIt) {
  TestPlayer t;
  const QString clip = QString::fromStdString(TwoChannelAvi());
  for (int dropBy = 0; dropBy < 2; ++dropBy) {
    ASSERT_TRUE(t.player.TryOpen(clip, nullptr, false));
    t.player.PrepareNext(QString::fromStdString(TwoChannelMov()));
    ASSERT_TRUE(WaitFor([&] { return t.player.NextReady(); }, 5000));
    if (dropBy == 0)
      t.player.Stop(true);
    else
      ASSERT_TRUE(t.player.TryOpen(clip, nullptr, true));
    EXPECT_TRUE(t.player.NextFile().isEmpty());
    EXPECT_FALSE(t.player.TakeOverNext(true));
    EXPECT_EQ(t.player.FileName(), clip);
  }
  t.player.Stop(true);
  EXPECT_TRUE(WaitFor([] { return TFFPlayer::RunningEngineThreads() == 0; }, 5000));
}

}  // namespace
}  // namespace brivan::media::test
