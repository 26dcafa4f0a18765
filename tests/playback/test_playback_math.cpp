// The transport controls' arithmetic: time texts, seek bar, speeds, meters.
#include <gtest/gtest.h>

#include <vector>

#include "playback/playback_math.h"

using namespace brivan::playback;

TEST(PlaybackMath, TimeTextsTakeMinutesFromWholeAndSecondsFromRoundedSeconds) {
  struct Case {
    int64_t us;
    const char* text;
  } cases[] = {
      {0, "00:00"},         {59000000, "00:59"},  {59700000, "00:00"},  // 59.7 s rounds to 60 → seconds 0
      {60000000, "01:00"},  {2500000, "00:02"},   {3500000, "00:04"},   // halves to even
      {3723456000, "62:03"},
  };
  for (const Case& c : cases) EXPECT_EQ(MinutesSecondsText(c.us), c.text) << c.us;
  EXPECT_EQ(WholeSecondsUs(59700000), 59000000);
  EXPECT_EQ(MinutesSecondsText(WholeSecondsUs(59700000)), "00:59");
  // The end keeps its milliseconds, and an hour is an hour, not 60 minutes.
  const struct {
    int64_t us;
    const char* text;
  } ends[] = {
      {59000000, "00:00:59.000"},   {125000000, "00:02:05.000"},  {29930000, "00:00:29.930"},
      {29999999, "00:00:29.999"},   {7200000000, "02:00:00.000"}, {3723456000, "01:02:03.456"},
      {0, "00:00:00.000"},          {-5, "00:00:00.000"},
  };
  for (const auto& e : ends) EXPECT_EQ(EndTimeText(e.us), e.text) << e.us;
  EXPECT_LT(MinutesSecondsText(9000000), MinutesSecondsText(10000000));  // ordinal order is time order
}

TEST(PlaybackMath, AClipEndsAtItsLengthUnlessItsDataEndedEarlier) {
  struct Case {
    int64_t durationUs, lastPictureUs, endUs;
  } cases[] = {
      {10000000, 9966667, 10000000},   // the last picture starts a frame short of the end
      {9970000, 9933333, 9970000},     // a cut clip's exact length, not 9 s
      {60000000, 20000000, 20000000},  // cut while it played: where the data ended, not 1:00
      {0, 4500000, 4500000},           // length unknown: what was played
      {500000, 466667, 500000},        // shorter than a second
      {10000000, 10400000, 10400000},  // played past a length that was too short
      {10000000, -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(EndOfClipUs(c.durationUs, c.lastPictureUs), c.endUs) << c.lastPictureUs;
}

TEST(PlaybackMath, SeekBarArithmeticTruncatesAndNeverDividesByZero) {
  EXPECT_EQ(BarPosition(615, 30000000, 60000000), 307);
  EXPECT_EQ(BarPosition(615, 60000000, 60000000), 615);
  EXPECT_EQ(BarPosition(615, 5, 0), 0);
  EXPECT_EQ(SeekTarget(60000000, 307, 615), 29951219);
  EXPECT_EQ(SeekTarget(60000000, 615, 615), 60000000);
  EXPECT_EQ(SeekTarget(60000000, 3, 0), 0);
  // Long clips do not overflow: bar × position stays in 64 bits.
  EXPECT_EQ(BarPosition(615, int64_t(3600) * 1000000 * 10, int64_t(3600) * 1000000 * 20), 307);
}

TEST(PlaybackMath, SevenSpeedStepsAndTheirFigures) {
  const double speeds[] = {0.1, 0.3, 0.7, 1.0, 1.3, 1.7, 2.0};
  const char* figures[] = {"0.1\u00d7", "0.3\u00d7", "0.7\u00d7", "1.0\u00d7", "1.3\u00d7", "1.7\u00d7", "2.0\u00d7"};
  for (int step = -3; step <= 3; ++step) {
    EXPECT_DOUBLE_EQ(SpeedOfStep(step), speeds[step + 3]);
    EXPECT_EQ(SpeedText(SpeedOfStep(step)), figures[step + 3]) << step;
  }
  EXPECT_DOUBLE_EQ(SpeedOfStep(7), 1.0);
}

TEST(PlaybackMath, PeaksSplitEvenAndOddChannels) {
  int left = -1, right = -1;
  const std::vector<int16_t> mono = {100, -32768, 5};
  GetPeakLevels(mono.data(), 6, 1, left, right);
  EXPECT_EQ(left, 100);  // -32768 is full scale
  EXPECT_EQ(right, 0);
  const std::vector<int16_t> stereo = {16384, -8192, -16384, 100, 0, 0};
  GetPeakLevels(stereo.data(), 12, 2, left, right);
  EXPECT_EQ(left, 50);
  EXPECT_EQ(right, 25);
  const std::vector<int16_t> quad = {0, 0, 32767, 0, 0, 16384, 0, 0};
  GetPeakLevels(quad.data(), 15, 4, left, right);  // only whole frames: one frame of four
  EXPECT_EQ(left, 100);
  EXPECT_EQ(right, 0);
  GetPeakLevels(nullptr, 0, 2, left, right);
  EXPECT_EQ(left + right, 0);
}

TEST(PlaybackMath, TheTimeUnderThePointerIsItsShareOfTheThumbsTravel) {
  // A bar whose thumb centre travels 600 pixels from x = 10.
  struct Case {
    int x;
    int64_t durationUs, timeUs;
  } cases[] = {
      {10, 20000000, 0},             // the start
      {610, 20000000, 20000000},     // the end
      {70, 20000000, 2000000},       // 10 %
      {310, 20000000, 10000000},     // 50 %
      {550, 20000000, 18000000},     // 90 %
      {11, 60000000, 100000},        // one pixel of a minute
      {311, 2000000, 1003333},       // truncating: 1003333.3
      {0, 20000000, 0},              // left of the travel, on the thumb's half: the start
      {700, 20000000, 20000000},     // right of it: the end
      {300, 0, 0},                   // no length
  };
  for (const Case& c : cases) EXPECT_EQ(TimeAtPixel(c.x, 10, 600, c.durationUs), c.timeUs) << c.x;
  EXPECT_EQ(TimeAtPixel(50, 10, 0, 20000000), 0);  // a bar with no room
}
