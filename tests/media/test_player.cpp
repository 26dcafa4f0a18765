// The player's transport: opening, play, pause, stop, exact seek, end of the
// clip, speed, position reports and stream switching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "media/ff_player.h"
#include "media/queues.h"
#include "support/media_test_util.h"

namespace brivan::media::test {
namespace {

TEST(Player, OpensPausedOnTheFirstPictureAndReportsTheClip) {
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, true));
  EXPECT_EQ(t.player.PlayState(), psPause);
  EXPECT_EQ(t.player.Decoder().VideoStreamCount(), 2);
  EXPECT_EQ(t.player.VideoStreamIndex(), 0);
  EXPECT_EQ(t.player.AudioStreamIndex(), 1);
  ASSERT_TRUE(WaitFor([&] { return t.log.Count(PlayerEvent::kFileOpen) == 1 && t.sink->Count() > 0; }, 3000));
  EXPECT_EQ(t.log.openDurationUs, 10000000);
  EXPECT_EQ(t.log.openFrameW, 640);
  EXPECT_EQ(t.log.openFrameH, 360);
  EXPECT_EQ(t.sink->LastPts(), 0);
  int w = 0, h = 0;
  t.sink->Picture(&w, &h);
  EXPECT_EQ(w, 64);  // fitted into the 64x36 area
  EXPECT_EQ(h, 36);
  Spin(300);  // paused: nothing moves
  EXPECT_EQ(t.sink->Count(), 1u);
  EXPECT_EQ(t.player.CurrentPos(), 0);
}

TEST(Player, PauseResumeAndStopAreReportedInOrder) {
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, false));
  ASSERT_TRUE(WaitFor([&] { return t.player.CurrentPos() > 300000; }, 3000));
  t.player.Pause();
  EXPECT_EQ(t.player.PlayState(), psPause);
  t.player.Pause();  // already paused: nothing new
  ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psPause); }, 1000));
  Spin(100);
  const int64_t pausedAt = t.player.CurrentPos();
  Spin(300);
  EXPECT_EQ(t.player.CurrentPos(), pausedAt);
  t.player.TogglePause();
  EXPECT_EQ(t.player.PlayState(), psPlay);
  ASSERT_TRUE(WaitFor([&] { return t.player.CurrentPos() > pausedAt + 200000; }, 3000));
  t.player.Stop(true);
  EXPECT_EQ(t.player.PlayState(), psStop);
  EXPECT_EQ(TFFPlayer::RunningEngineThreads(), 0);
  ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psStop); }, 1000));
  EXPECT_EQ(t.log.States(), (std::vector<TPlayState>{psPause, psResume, psStop}));
  EXPECT_TRUE(t.sink->Cleared());

  // Without a file, transport commands do nothing.
  const size_t before = t.log.events.size();
  t.player.Pause();
  t.player.TogglePause();
  t.player.Seek(2000000, sfNone, true);
  Spin(200);
  EXPECT_EQ(t.player.PlayState(), psStop);
  EXPECT_EQ(t.log.events.size(), before);
}

TEST(Player, ReportsPositionsWhilePlayingAndTheEnd) {
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, true));
  t.player.Seek(8500000, sfNone, true);
  t.log.events.clear();
  const double started = NowSec();
  t.player.TogglePause();
  ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psEnd); }, 5000));
  const double seconds = NowSec() - started;
  EXPECT_NEAR(seconds, 1.5, 0.4);  // 8.5 s to the end, in real time
  EXPECT_EQ(t.player.PlayState(), psEnd);
  const std::vector<int64_t> pos = t.log.Positions();
  ASSERT_FALSE(pos.empty());
  EXPECT_TRUE(std::is_sorted(pos.begin(), pos.end()));
  const double perSecond = pos.size() / seconds;
  EXPECT_GE(perSecond, 10);
  EXPECT_LE(perSecond, 60);
  EXPECT_EQ(pos.back(), 10000000 - kFrameUs);  // the last picture
  EXPECT_EQ(t.sink->LastPts(), pos.back());
  // The end state comes after the last position.
  EXPECT_EQ(t.log.events.back().kind, PlayerEvent::kState);

  // A pause at the end is reported (the window's auto-advance relies on it),
  // and a seek plays on.
  t.player.Pause();
  ASSERT_TRUE(WaitFor([&] { return t.log.States().back() == psPause; }, 1000));
  t.player.TogglePause();
  t.player.Seek(9000000, sfNone, true);
  ASSERT_TRUE(WaitFor([&] { return t.player.CurrentPos() > 9300000; }, 3000));
}

TEST(Player, SeekShowsThePictureAtOrJustBeforeTheTarget) {
  const struct {
    int64_t targetUs;
    int64_t shownUs;
  } cases[] = {
      {3500000, 3500000},           // on a picture
      {3510000, 3500000},           // between two: the earlier
      {3499999, 3500000 - kFrameUs},  // a hair before
      {966700, 966667},             // the picture before a keyframe (1.0 s)
      {5000000, 5000000},           // a keyframe
      {4999990, 5000000 - kFrameUs},  // a hair before a keyframe: the picture before
      {0, 0},
      {9700000, 9700000},              // inside the last group of pictures
      {9990000, 10000000 - kFrameUs},  // the last picture
      {30000000, 10000000 - kFrameUs},  // past the end: the last picture
  };
  TestPlayer t(256, 144);
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, true));
  ASSERT_TRUE(WaitFor([&] { return t.sink->Count() > 0; }, 3000));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.targetUs);
    t.player.Seek(c.targetUs, sfNone, true);
    EXPECT_NEAR(static_cast<double>(t.sink->LastPts()), static_cast<double>(c.shownUs), 2);
    EXPECT_EQ(t.player.PlayState(), psPause);
  }
  // The picture itself is the one the ffmpeg tool decodes at that time, not
  // the keyframe before it.
  t.player.Seek(3480000, sfNone, true);
  const std::vector<uint32_t> shown = t.sink->Picture();
  const double toTarget = PictureDistance(shown, ReferencePicture(TwoChannelAvi(), 0, 3.466667, 256, 144));
  const double toKeyframe = PictureDistance(shown, ReferencePicture(TwoChannelAvi(), 0, 3.0, 256, 144));
  const double toNext = PictureDistance(shown, ReferencePicture(TwoChannelAvi(), 0, 3.5, 256, 144));
  EXPECT_LT(toTarget, 3.0);
  EXPECT_GT(toKeyframe, toTarget + 3.0);
  EXPECT_GT(toNext, toTarget + 1.0);
}

TEST(Player, SpeedChangesHowFastTheClipPlays) {
  for (double speed : {0.5, 2.0}) {
    SCOPED_TRACE(speed);
    TestPlayer t;
    ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, true));
    t.player.Seek(1000000, sfNone, true);
    t.player.SetPlaybackSpeed(speed);
    const double started = NowSec();
    t.player.TogglePause();
    Spin(1500);
    const double wall = NowSec() - started;
    const double advanced = (t.player.CurrentPos() - 1000000) / 1e6;
    EXPECT_NEAR(advanced / wall, speed, 0.15 * speed);
  }
}

TEST(Player, SwitchesToTheRearStreamAtTheSamePosition) {
  TestPlayer t(256, 144);
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, true));
  t.player.Seek(4200000, sfNone, true);
  EXPECT_FALSE(t.player.SetVideoStreamIndex(1));  // the sound is no picture
  EXPECT_FALSE(t.player.SetVideoStreamIndex(7));
  ASSERT_TRUE(t.player.SetVideoStreamIndex(2));
  EXPECT_EQ(t.player.VideoStreamIndex(), 2);
  const int64_t shownBefore = t.sink->LastPts();
  const size_t countBefore = t.sink->Count();
  ASSERT_TRUE(WaitFor([&] { return t.sink->Count() > countBefore; }, 3000));
  EXPECT_EQ(t.sink->LastPts(), shownBefore);
  const std::vector<uint32_t> shown = t.sink->Picture();
  const double toRear = PictureDistance(shown, ReferencePicture(TwoChannelAvi(), 2, 4.2, 256, 144));
  const double toFront = PictureDistance(shown, ReferencePicture(TwoChannelAvi(), 0, 4.2, 256, 144));
  EXPECT_LT(toRear, 4.0);
  EXPECT_GT(toFront, 10.0);
  // The sound stream: the one there is, or nothing else.
  EXPECT_TRUE(t.player.SetAudioStreamIndex(1));
  EXPECT_FALSE(t.player.SetAudioStreamIndex(2));
  EXPECT_EQ(t.player.AudioStreamIndex(), 1);
}

TEST(Player, SecondPictureNumberOpensTheRearCameraOfAnyContainer) {
  // The card's clips hold the front camera (640x360) first and the rear
  // (320x180, another scene) second, in AVI and MOV alike.
  for (const std::string& clip : {TwoChannelAvi(), TwoChannelMov()}) {
    SCOPED_TRACE(clip);
    TestPlayer t(256, 144);
    t.player.SetDisableAudio(true);
    t.player.SetVideoStreamNumber(1);
    ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(clip), nullptr, true));
    EXPECT_EQ(t.player.OpenResult(), orOk);
    EXPECT_TRUE(t.player.HasPicture());
    EXPECT_EQ(t.player.VideoStreamIndex(), 2);
    ASSERT_TRUE(WaitFor([&] { return t.log.Count(PlayerEvent::kFileOpen) == 1; }, 3000));
    EXPECT_EQ(t.log.openFrameW, 320);
    t.player.Seek(4200000, sfNone, true);
    const std::vector<uint32_t> shown = t.sink->Picture();
    EXPECT_LT(PictureDistance(shown, ReferencePicture(clip, 2, 4.2, 256, 144)), 4.0);
    EXPECT_GT(PictureDistance(shown, ReferencePicture(clip, 0, 4.2, 256, 144)), 10.0);
  }
  // The first picture number is the front camera.
  TestPlayer front(256, 144);
  front.player.SetVideoStreamNumber(0);
  ASSERT_TRUE(front.player.TryOpen(QString::fromStdString(TwoChannelMov()), nullptr, true));
  EXPECT_EQ(front.player.VideoStreamIndex(), 0);

  // A front-only clip has no second picture: the rear player says so, shows
  // nothing and stays stopped.
  TestPlayer rear;
  rear.player.SetDisableAudio(true);
  rear.player.SetVideoStreamNumber(1);
  EXPECT_FALSE(rear.player.TryOpen(QString::fromStdString(FrontOnlyAvi()), nullptr, true));
  EXPECT_EQ(rear.player.OpenResult(), orNoPicture);
  EXPECT_FALSE(rear.player.HasPicture());
  EXPECT_EQ(rear.player.PlayState(), psStop);
  ASSERT_TRUE(WaitFor([&] { return rear.log.HasState(psStop); }, 1000));
  EXPECT_EQ(rear.log.Count(PlayerEvent::kFileOpen), 0);
  EXPECT_EQ(rear.sink->Count(), 0u);
  // Even with its sound on, it does not play the front camera's sound.
  rear.player.SetDisableAudio(false);
  EXPECT_FALSE(rear.player.TryOpen(QString::fromStdString(FrontOnlyAvi()), nullptr, true));
  EXPECT_FALSE(rear.player.AudioActive());
}

// A clip whose pictures carry their number: picture n of the first stream is
// grey level 40 + 3n, of the second 220 - 3n; 60 pictures at 30 a second, a
// keyframe every 12, stored losslessly.
std::string NumberedClip(const std::string& dir) {
  const std::string path = dir + "/numbered.avi";
  EXPECT_TRUE(RunFfmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
                         "color=black:s=64x36:r=30:d=2,format=yuv420p,geq=lum='40+3*N':cb=128:cr=128", "-f", "lavfi",
                         "-i", "color=black:s=64x36:r=30:d=2,format=yuv420p,geq=lum='220-3*N':cb=128:cr=128", "-map",
                         "0", "-map", "1", "-c:v", "libx264", "-qp", "0", "-g", "12", "-bf", "0", "-pix_fmt", "yuv420p",
                         path}));
  return path;
}

// The number a picture of NumberedClip carries (-1: no picture).
int PictureNumber(const std::vector<uint32_t>& picture, bool secondStream) {
  if (picture.empty()) return -1;
  const int g = static_cast<int>((picture[picture.size() / 2] >> 8) & 0xff);
  const double y = g * 219.0 / 255.0 + 16.0;  // back to the stored grey level
  return static_cast<int>(std::lround(secondStream ? (220.0 - y) / 3.0 : (y - 40.0) / 3.0));
}

TEST(Player, StepsOnePictureEitherWayOverKeyframes) {
  const std::string clip = NumberedClip(TempDir());
  TestPlayer front, rear;
  rear.player.SetVideoStreamNumber(1);
  ASSERT_TRUE(front.player.TryOpen(QString::fromStdString(clip), nullptr, true));
  ASSERT_TRUE(rear.player.TryOpen(QString::fromStdString(clip), nullptr, true));
  const auto frameOf = [](int64_t ptsUs) { return static_cast<int>(std::lround(ptsUs * 30 / 1e6)); };
  front.player.Seek(13 * 1000000 / 30 + 1000, sfNone, true);
  rear.player.Seek(13 * 1000000 / 30 + 1000, sfNone, true);
  ASSERT_EQ(PictureNumber(front.sink->Picture(), false), 13);

  // Keyframes at 0, 12, 24, 36, 48: back over 12 shows 11 (decoded from 0),
  // forward over 24 shows 24 then 25.
  const int steps[] = {-1, -1, -1, +1, +1, +1, +1, -1, -1, -1, -1, -1};
  int expected = 13;
  for (const int step : steps) {
    expected += step;
    SCOPED_TRACE(expected);
    front.player.StepFrame(step, true);
    rear.player.StepFrame(step, true);
    EXPECT_EQ(PictureNumber(front.sink->Picture(), false), expected);
    EXPECT_EQ(PictureNumber(rear.sink->Picture(), true), expected);
    EXPECT_EQ(frameOf(front.sink->LastPts()), expected);
    EXPECT_EQ(frameOf(front.player.CurrentPos()), expected);
    ASSERT_TRUE(WaitFor([&] { return !front.log.Positions().empty() && frameOf(front.log.Positions().back()) == expected; },
                        1000));
  }
  front.player.Seek(22 * 1000000 / 30 + 1000, sfNone, true);
  for (const int step : {+1, +1, +1, -1, -1, -1}) {
    front.player.StepFrame(step, true);
    expected = PictureNumber(front.sink->Picture(), false);
  }
  EXPECT_EQ(expected, 22);
  EXPECT_EQ(front.player.PlayState(), psPause);

  // Not past either end: the first and the last pictures stay.
  front.player.Seek(0, sfNone, true);
  front.player.StepFrame(-1, true);
  EXPECT_EQ(PictureNumber(front.sink->Picture(), false), 0);
  front.player.Seek(2000000, sfNone, true);
  front.player.StepFrame(+1, true);
  EXPECT_EQ(PictureNumber(front.sink->Picture(), false), 59);
  front.player.StepFrame(-2, true);
  EXPECT_EQ(PictureNumber(front.sink->Picture(), false), 57);

  // A step while playing pauses first; play then goes on from the stepped
  // picture.
  front.player.Seek(1000000, sfNone, true);
  front.log.events.clear();
  front.player.TogglePause();
  ASSERT_TRUE(WaitFor([&] { return front.player.CurrentPos() > 1200000; }, 3000));
  front.player.StepFrame(+1, true);
  EXPECT_EQ(front.player.PlayState(), psPause);
  ASSERT_TRUE(WaitFor([&] { return front.log.HasState(psPause); }, 1000));
  const int stepped = PictureNumber(front.sink->Picture(), false);
  EXPECT_EQ(frameOf(front.sink->LastPts()), stepped);
  Spin(200);
  EXPECT_EQ(PictureNumber(front.sink->Picture(), false), stepped);
  const size_t shownBefore = front.sink->Count();
  front.player.TogglePause();
  ASSERT_TRUE(WaitFor([&] { return front.log.HasState(psEnd); }, 3000));
  const auto shown = front.sink->History();
  ASSERT_GT(shown.size(), shownBefore);
  EXPECT_GE(frameOf(shown[shownBefore].ptsUs), stepped);
  for (size_t i = shownBefore + 1; i < shown.size(); ++i) EXPECT_GE(shown[i].ptsUs, shown[i - 1].ptsUs) << i;
}

// A clip cut by a power loss before its index was written: the demuxer's
// own index, built as it reads, marks every picture a keyframe. Once the
// whole clip has been read, a seek must still decode from a real keyframe.
// An opening at a place (a click on a trip, on the map's route): the picture
// there is the first one shown, in either camera, paused or playing; the
// clip's first picture never reaches the screen, and decoding began at the
// keyframe before the place, not at the clip's start.
TEST(Player, AnOpeningAtAPlaceShowsThePictureThereFirst) {
  const std::string clip = NumberedClip(TempDir());
  const struct {
    int picture;    // aimed at its middle
    int stream;     // 0 front, 1 rear
    bool paused;
    int firstShown;  // what the first picture shown is
  } cases[] = {
      {40, 0, true, 40}, {40, 1, true, 40}, {25, 0, false, 25}, {13, 1, false, 13},
      {90, 0, true, 59},  // past the end: the last picture
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture) + (c.stream ? " rear" : " front") + (c.paused ? " paused" : " playing"));
    TestPlayer t;
    t.player.SetVideoStreamNumber(c.stream);
    const int64_t atUs = c.picture * 1000000LL / 30 + 1000000 / 60;
    ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(clip), nullptr, c.paused, atUs));
    EXPECT_EQ(t.player.CurrentPos(), std::min<int64_t>(atUs, 2000000));
    ASSERT_TRUE(WaitFor([&] { return t.sink->Count() > 0; }, 3000));
    EXPECT_EQ(PictureNumber(t.sink->Picture(), c.stream == 1), c.firstShown);
    if (c.paused) {
      Spin(300);  // paused: it stays
      EXPECT_EQ(PictureNumber(t.sink->Picture(), c.stream == 1), c.firstShown);
    } else {
      ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psEnd); }, 5000));
    }
    const auto shown = t.sink->History();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(std::lround(shown.front().ptsUs * 30 / 1e6), c.firstShown);
    for (const auto& s : shown) EXPECT_GE(std::lround(s.ptsUs * 30 / 1e6), c.firstShown) << s.ptsUs;
    // From the keyframe before (one every 12 pictures), not from picture 0.
    const int keyframe = std::min(c.firstShown, 59) / 12 * 12;
    if (c.paused) {
      EXPECT_LE(t.player.PicturesDecoded(), static_cast<uint64_t>(c.firstShown - keyframe + 1 + 12));
    }
    EXPECT_EQ(t.log.Count(PlayerEvent::kFileOpen), 1);
    t.player.Stop(true);
    EXPECT_EQ(TFFPlayer::RunningEngineThreads(), 0);
  }
}

TEST(Player, ExactSeeksInAClipWithoutIndexShowTheNumberedPicture) {
  const std::string dir = TempDir();
  std::vector<char> bytes = ReadFile(NumberedClip(dir));
  const size_t idx1 = std::string(bytes.begin(), bytes.end()).rfind("idx1");
  ASSERT_NE(idx1, std::string::npos);
  bytes.resize(idx1);
  const std::string clip = dir + "/noindex.avi";
  WriteFile(clip, bytes);

  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(clip), nullptr, false));
  ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psEnd); }, 5000));
  // Keyframes at 0, 12, 24, 36 and 48.
  for (const int picture : {30, 13, 47, 59, 5, 35}) {
    SCOPED_TRACE(picture);
    t.player.Seek(picture * 1000000 / 30 + 1000, sfNone, true);
    EXPECT_EQ(PictureNumber(t.sink->Picture(), false), picture);
  }
  t.player.StepFrame(-1, true);
  EXPECT_EQ(PictureNumber(t.sink->Picture(), false), 34);
}

// A step asked just before a seek, before the player took it up, belongs to
// the old place: the seek shows its own target, not the picture after it
// (the window seeks the rear to the front's picture while the rear's last
// step may still be waiting).
TEST(Player, AStepAskedBeforeASeekDoesNotMoveThePictureThatSeekShows) {
  const std::string clip = NumberedClip(TempDir());
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(clip), nullptr, true));
  for (const int picture : {13, 30, 7, 25, 40}) {
    SCOPED_TRACE(picture);
    for (const int step : {+1, -1}) {
      t.player.StepFrame(step);
      t.player.Seek(picture * 1000000 / 30 + 1000, sfNone, true);
      // Settled: the step's picture, if it wrongly came after the seek, is
      // on screen by now too.
      Spin(100);
      EXPECT_EQ(PictureNumber(t.sink->Picture(), false), picture) << step;
      EXPECT_EQ(std::lround(t.player.CurrentPos() * 30 / 1e6), picture) << step;
    }
  }
}

// A step asked just after a seek, before its picture is on screen, goes
// from the picture the seek lands on, wherever inside that picture's time
// the target lies (a click on the seek bar, then the step key at once).
TEST(Player, AStepAskedWhileASeekIsUnderWayGoesFromItsPicture) {
  const std::string clip = NumberedClip(TempDir());
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(clip), nullptr, true));
  struct Case {
    int picture;
    int64_t intoUs;  // where inside the picture's time the seek aims
    int step;
  };
  // Keyframes at 0, 12, 24, 36 and 48.
  for (const Case c : {Case{23, 1000, -1}, Case{23, 29000, -1}, Case{13, 16000, -2}, Case{30, 29000, -3},
                       Case{12, 20000, -1}, Case{40, 29000, +1}, Case{0, 1000, -1}}) {
    SCOPED_TRACE(c.picture * 100 + c.step);
    t.player.Seek(c.picture * 1000000 / 30 + c.intoUs, sfNone, false);
    t.player.StepFrame(c.step, true);
    const int expected = std::max(0, c.picture + c.step);
    EXPECT_EQ(PictureNumber(t.sink->Picture(), false), expected);
    EXPECT_EQ(std::lround(t.player.CurrentPos() * 30 / 1e6), expected);
  }
}

TEST(Player, StepsBackThroughWholeGroupsFromThePicturesKept) {
  const std::string clip = NumberedClip(TempDir());
  TestPlayer front, rear;
  rear.player.SetVideoStreamNumber(1);
  ASSERT_TRUE(front.player.TryOpen(QString::fromStdString(clip), nullptr, true));
  ASSERT_TRUE(rear.player.TryOpen(QString::fromStdString(clip), nullptr, true));
  const auto frameOf = [](int64_t ptsUs) { return static_cast<int>(std::lround(ptsUs * 30 / 1e6)); };
  const auto seekBoth = [&](int picture) {
    front.player.Seek(picture * 1000000 / 30 + 1000, sfNone, true);
    rear.player.Seek(picture * 1000000 / 30 + 1000, sfNone, true);
  };
  const auto stepBoth = [&](int step, int expected) {
    SCOPED_TRACE(expected);
    front.player.StepFrame(step, true);
    rear.player.StepFrame(step, true);
    EXPECT_EQ(PictureNumber(front.sink->Picture(), false), expected);
    EXPECT_EQ(PictureNumber(rear.sink->Picture(), true), expected);
    EXPECT_EQ(frameOf(front.sink->LastPts()), expected);
    EXPECT_EQ(frameOf(rear.player.CurrentPos()), expected);
  };
  seekBoth(40);
  ASSERT_EQ(PictureNumber(front.sink->Picture(), false), 40);

  // Back over the keyframes at 36, 24 and 12, one picture at a time and
  // without a pause: the pictures kept from the seek, then each group before
  // as the background reads it; none needs a seek of its own.
  for (int expected = 39; expected >= 10; --expected) stepBoth(-1, expected);
  EXPECT_EQ(front.player.StepBackSeeks(), 0u);
  EXPECT_EQ(rear.player.StepBackSeeks(), 0u);
  EXPECT_GT(front.player.KeptPictures(), 0u);
  // Forward again over the keyframe at 12 and 24, then back: the same pictures.
  for (int expected = 11; expected <= 26; ++expected) stepBoth(+1, expected);
  stepBoth(-2, 24);
  stepBoth(-1, 23);

  // A seek lets the kept pictures go; steps at the new place are right
  // either way.
  seekBoth(50);
  EXPECT_EQ(PictureNumber(front.sink->Picture(), false), 50);
  stepBoth(-1, 49);
  stepBoth(+1, 50);
  stepBoth(+1, 51);
  stepBoth(-3, 48);
  // The picture adjustments in use apply to kept pictures as to decoded ones
  // (each grey step of 3 is one picture number).
  front.player.SetVideoFilters("lutyuv=y=val+30");
  front.player.StepFrame(-1, true);
  EXPECT_EQ(PictureNumber(front.sink->Picture(), false), 47 + 10);
  front.player.SetVideoFilters("");

  // Play after steps back goes on from the picture on screen (not from where
  // the decoder was), keeping nothing; paused again, steps are right.
  seekBoth(20);
  for (int expected = 19; expected >= 14; --expected) stepBoth(-1, expected);
  const size_t shownBefore = front.sink->Count();
  front.player.TogglePause();
  ASSERT_TRUE(WaitFor([&] { return front.sink->Count() > shownBefore + 3; }, 3000));
  EXPECT_EQ(front.player.KeptPictures(), 0u);
  const auto shown = front.sink->History();
  EXPECT_GE(frameOf(shown[shownBefore].ptsUs), 14);
  EXPECT_LE(frameOf(shown[shownBefore].ptsUs), 15);
  front.player.Pause();
  ASSERT_TRUE(WaitFor([&] { return front.player.PlayState() == psPause; }, 1000));
  Spin(100);
  const int paused = PictureNumber(front.sink->Picture(), false);
  ASSERT_GT(paused, 14);
  front.player.StepFrame(-1, true);
  EXPECT_EQ(PictureNumber(front.sink->Picture(), false), paused - 1);
  front.player.StepFrame(+1, true);
  EXPECT_EQ(PictureNumber(front.sink->Picture(), false), paused);
}

TEST(Player, MovClipsPlayToo) {
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(TwoChannelMov()), nullptr, false));
  ASSERT_TRUE(WaitFor([&] { return t.player.CurrentPos() > 500000; }, 3000));
  EXPECT_EQ(t.log.openDurationUs, 10000000);
  EXPECT_EQ(t.player.Decoder().VideoStreamCount(), 2);
}

TEST(Player, ShownFrameIsThePictureOnScreenAsDecodedAtFullSize) {
  TestPlayer t;
  const std::string clip = TwoChannelAvi();
  EXPECT_TRUE(t.player.ShownFrame().Empty());  // nothing open
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(clip), nullptr, true));
  // Mirrored on screen: the still is the camera's own picture all the same.
  t.player.SetVideoFilters("hflip");
  t.player.Seek(2500000, sfNone, true);
  t.player.StepFrame(+1, true);
  const ShownPicture shown = t.player.ShownFrame();
  ASSERT_FALSE(shown.Empty());
  EXPECT_EQ(shown.PtsUs(), t.sink->LastPts());
  ASSERT_EQ(shown.Width(), 640);
  ASSERT_EQ(shown.Height(), 360);
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(shown.ToRgb24(&rgb));
  std::vector<uint32_t> ours(640 * 360);
  for (size_t i = 0; i < ours.size(); ++i)
    ours[i] = 0xff000000u | (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  EXPECT_LT(PictureDistance(ours, ReferencePicture(clip, 0, shown.PtsUs() / 1e6 + 0.001, 640, 360)), 3.0);
  // The reference the caller holds stays whole while the player goes on.
  t.player.Seek(7000000, sfNone, true);
  std::vector<uint8_t> again;
  ASSERT_TRUE(shown.ToRgb24(&again));
  EXPECT_EQ(again, rgb);
  t.player.Stop(true);
  EXPECT_TRUE(t.player.ShownFrame().Empty());
}

}  // namespace
}  // namespace brivan::media::test
