// Where a front and rear pair's files go in the evidence package, and which
// part of the rear's own file a range of the front takes.
#include <gtest/gtest.h>

#include "export/evidence_pair.h"

namespace brivan::exporting {
namespace {

TEST(EvidencePair, NamesKeepEachFileApartEvenWhenTheyShareOne) {
  const PairFiles pair = PairFilesOf("/card/2024_0531_123404_F.MP4", "/card/2024_0531_123405_R.MP4", false);
  EXPECT_EQ(pair.frontOriginal, "original/2024_0531_123404_F.MP4");
  EXPECT_EQ(pair.rearOriginal, "original/2024_0531_123405_R.MP4");
  EXPECT_EQ(pair.frontCopy, "front.mp4");
  EXPECT_EQ(pair.rearCopy, "rear.mp4");
  // Front/ and Rear/ folders with one name: never one file over the other.
  const PairFiles folders = PairFilesOf("/card/Front/20240531_123400.MP4", "/card/Rear/20240531_123400.MP4", false);
  EXPECT_EQ(folders.frontOriginal, "original/front/20240531_123400.MP4");
  EXPECT_EQ(folders.rearOriginal, "original/rear/20240531_123400.MP4");
  const PairFiles lone = PairFilesOf("/card/20240531_123400_NF.mp4", "", false);
  EXPECT_EQ(lone.rearOriginal, "");
  EXPECT_EQ(lone.rearCopy, "");
  // A lone rear recording: its file is the one original, its copy the rear's.
  const PairFiles rear = PairFilesOf("/card/20240531_123400_NR.mp4", "", true);
  EXPECT_EQ(rear.frontOriginal, "original/20240531_123400_NR.mp4");
  EXPECT_EQ(rear.frontCopy, "");
  EXPECT_EQ(rear.rearCopy, "rear.mp4");
}

TEST(EvidencePair, TheRearsRangeIsShiftedAndClampedToItsFile) {
  struct Case {
    int64_t fromUs, toUs, offsetUs, rearLengthUs;
    bool any;
    int64_t rearFromUs, rearToUs;
  } cases[] = {
      // The rear began a second later (offset -1 s), 60 s long.
      {5'000'000, 10'000'000, -1'000'000, 60'000'000, true, 4'000'000, 9'000'000},
      {0, 10'000'000, -1'000'000, 60'000'000, true, 0, 9'000'000},          // starts with the rear's start
      {0, -1, -1'000'000, 60'000'000, true, 0, 60'000'000},                 // to the end: the rear's end
      {0, 500'000, -1'000'000, 60'000'000, false, 0, 0},                    // over before the rear began
      {0, 1'000'000, -1'000'000, 60'000'000, false, 0, 0},                  // ends as it begins
      {59'500'000, 62'000'000, 1'000'000, 60'000'000, false, 0, 0},         // after the rear ended
      {55'000'000, 62'000'000, 1'000'000, 60'000'000, true, 56'000'000, 60'000'000},  // cut at its end
      {2'000'000, 4'000'000, 0, 0, true, 2'000'000, 4'000'000},             // its length not known
      {2'000'000, -1, 0, 0, true, 2'000'000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fromUs << " to " << c.toUs << ", offset " << c.offsetUs);
    int64_t from = -7, to = -7;
    ASSERT_EQ(RearRangeOf(c.fromUs, c.toUs, c.offsetUs, c.rearLengthUs, &from, &to), c.any);
    if (!c.any) continue;
    EXPECT_EQ(from, c.rearFromUs);
    EXPECT_EQ(to, c.rearToUs);
  }
}

}  // namespace
}  // namespace brivan::exporting
