// The camera pair on real clips, headless: one file holding both cameras, a
// front-only clip, and front and rear in files of their own (as other cameras
// write them), read off the pictures each player shows.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>

#include "playback/camera_pair.h"
#include "support/media_test_util.h"

namespace brivan::playback {
namespace {

using media::test::kFrameUs;
using media::test::RecordingSink;
using media::test::WaitFor;

struct PairUnderTest {
  PairUnderTest() {
    pair.Front()->SetVideoSink(front);
    pair.Rear()->SetVideoSink(rear);
    QObject::connect(&pair, &CameraPair::Opened, [this](qint64) { ++opened; });
  }
  // Both pictures stand on `us` (within half a picture); the rear on `us + rearOffsetUs`.
  bool BothShow(int64_t us, int64_t rearOffsetUs = 0) {
    return WaitFor(
        [&] {
          return std::llabs(front->LastPts() - us) < kFrameUs / 2 &&
                 std::llabs(rear->LastPts() - (us + rearOffsetUs)) < kFrameUs / 2;
        },
        5000);
  }
  CameraPair pair;
  std::shared_ptr<RecordingSink> front = std::make_shared<RecordingSink>(64, 36);
  std::shared_ptr<RecordingSink> rear = std::make_shared<RecordingSink>(64, 36);
  int opened = 0;
};

TEST(CameraPair, OneFileWithBothCamerasOpensReportsOnceAndSeeksAndStepsBothToOneTime) {
  PairUnderTest t;
  ASSERT_EQ(t.pair.Open(source::ClipSource::OfClip(QString::fromStdString(media::test::TwoChannelAvi()))),
            CameraPair::Opening::kOpened);
  EXPECT_EQ(t.pair.PictureStreams(), 2);
  ASSERT_TRUE(WaitFor([&] { return t.opened > 0; }, 5000));
  media::test::Spin(300);
  EXPECT_EQ(t.opened, 1) << "the rear's own opening must not report a second time";
  EXPECT_TRUE(t.pair.HasRear());

  t.pair.Seek(3000000);
  EXPECT_TRUE(t.BothShow(3000000));
  const int64_t at = t.front->LastPts();
  t.pair.Step(+2);
  EXPECT_TRUE(t.BothShow(at + 2 * kFrameUs));
  t.pair.Step(-3);
  EXPECT_TRUE(t.BothShow(at - kFrameUs));
  // A seek past the end lands on the clip, not beyond it.
  t.pair.Seek(t.pair.DurationUs() + 5000000);
  EXPECT_TRUE(WaitFor([&] { return t.front->LastPts() > t.pair.DurationUs() - 2 * kFrameUs; }, 5000));
}

TEST(CameraPair, FrontOnlyClipLeavesTheRearStopped) {
  PairUnderTest t;
  ASSERT_EQ(t.pair.Open(source::ClipSource::OfClip(QString::fromStdString(media::test::FrontOnlyAvi()))),
            CameraPair::Opening::kOpened);
  ASSERT_TRUE(WaitFor([&] { return t.opened == 1; }, 5000));
  EXPECT_EQ(t.pair.PictureStreams(), 1);
  EXPECT_FALSE(t.pair.HasRear());
  t.pair.Step(+1);
  EXPECT_TRUE(WaitFor([&] { return t.front->LastPts() >= kFrameUs / 2; }, 5000));
  EXPECT_EQ(t.rear->Count(), 0u);
}

TEST(CameraPair, FrontAndRearInFilesOfTheirOwnPlayTogetherAtTheRearsOffset) {
  const std::string both = media::test::TwoChannelAvi();
  const QString dir = QString::fromStdString(media::test::TempDir());
  const QString front = dir + "/front.avi", rear = dir + "/rear.avi";
  ASSERT_TRUE(media::test::RunFfmpeg({"-v", "error", "-i", both, "-map", "0:0", "-map", "0:1", "-c", "copy",
                                      front.toStdString()}));
  ASSERT_TRUE(media::test::RunFfmpeg({"-v", "error", "-i", both, "-map", "0:2", "-c", "copy", rear.toStdString()}));

  source::ClipSource s;
  s.front = {front, 0};
  s.rear = {rear, 0};
  s.sound = {front, -1};
  s.rearOffsetUs = 1000000;  // the rear file began a second before the front
  PairUnderTest t;
  ASSERT_EQ(t.pair.Open(s), CameraPair::Opening::kOpened);
  ASSERT_TRUE(WaitFor([&] { return t.opened == 1; }, 5000));
  EXPECT_EQ(t.pair.PictureStreams(), 2);
  EXPECT_TRUE(t.pair.HasRear());

  t.pair.Seek(4000000);
  ASSERT_TRUE(t.BothShow(4000000, s.rearOffsetUs));
  // The rear panel shows the rear camera's own picture of that moment.
  const std::vector<uint32_t> want = media::test::ReferencePicture(both, 2, 5.0, 64, 36);
  EXPECT_LT(media::test::PictureDistance(t.rear->Picture(), want), 8.0);
  t.pair.Step(+1);
  EXPECT_TRUE(t.BothShow(4000000 + kFrameUs, s.rearOffsetUs));
}

}  // namespace
}  // namespace brivan::playback
