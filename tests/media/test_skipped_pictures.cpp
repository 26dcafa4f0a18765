// Pictures the decoder leaves out (those no other picture refers to, before
// an exact seek's target or while playback is behind) are never the ones
// that should be shown.
#include <gtest/gtest.h>

#include <cmath>

#include "media/ff_player.h"
#include "support/media_test_util.h"

namespace brivan::media::test {
namespace {

// A clip whose picture n is grey level 40 + 3n, with two B-pictures between
// the others that nothing refers to (no pyramid), a keyframe every 12.
std::string BPictureClip(const std::string& dir) {
  const std::string path = dir + "/bpictures.mov";
  EXPECT_TRUE(RunFfmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
                         "color=black:s=64x36:r=30:d=2,format=yuv420p,geq=lum='40+3*N':cb=128:cr=128", "-c:v",
                         "libx264", "-qp", "1", "-g", "12", "-bf", "2", "-x264-params", "b-pyramid=none:b-adapt=0:scenecut=0",
                         "-pix_fmt", "yuv420p", path}));
  return path;
}

int PictureNumber(const std::vector<uint32_t>& picture) {
  if (picture.empty()) return -1;
  const int g = static_cast<int>((picture[picture.size() / 2] >> 8) & 0xff);
  const double y = g * 219.0 / 255.0 + 16.0;  // back to the stored grey level
  return static_cast<int>(std::lround((y - 40.0) / 3.0));
}

TEST(SkippedPictures, ExactSeeksAndStepsInAClipWithBPicturesShowTheNumberedPicture) {
  const std::string clip = BPictureClip(TempDir());
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(clip), nullptr, true));
  ASSERT_TRUE(WaitFor([&] { return t.sink->Count() > 0; }, 3000));
  // Targets on B-pictures, on the pictures they lie between, just after a
  // keyframe, the last picture before one, and back again.
  for (const int n : {1, 2, 3, 5, 11, 12, 13, 14, 22, 35, 9, 0, 59}) {
    SCOPED_TRACE(n);
    t.player.Seek(n * 1000000LL / 30 + 1000, sfNone, true);
    EXPECT_EQ(PictureNumber(t.sink->Picture()), n);
  }
  t.player.Seek(16 * 1000000LL / 30 + 1000, sfNone, true);
  for (const int step : {+1, +1, +1, -1, -1, +1}) {
    const int before = PictureNumber(t.sink->Picture());
    t.player.StepFrame(step, true);
    EXPECT_EQ(PictureNumber(t.sink->Picture()), before + step);
  }
  // Played to the end at twice the speed: every picture shown is newer than
  // the one before, and the last one is the clip's last.
  t.player.Seek(1000000, sfNone, true);
  const size_t from = t.sink->Count();
  t.player.SetPlaybackSpeed(2.0);
  t.player.TogglePause();
  ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psEnd); }, 5000));
  const auto shown = t.sink->History();
  ASSERT_GT(shown.size(), from + 1);
  for (size_t i = from + 1; i < shown.size(); ++i) EXPECT_GT(shown[i].ptsUs, shown[i - 1].ptsUs) << i;
  EXPECT_EQ(PictureNumber(t.sink->Picture()), 59);
}

}  // namespace
}  // namespace brivan::media::test
