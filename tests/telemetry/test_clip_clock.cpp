// The camera's clock from a clip's name plus a position, and the GPS fix's
// own time.
#include <gtest/gtest.h>

#include "telemetry/clip_clock.h"

using namespace brivan::telemetry;

TEST(ClipClock, NameAndPositionGiveTheTimeOfDayToTheMillisecond) {
  struct Case {
    const char* name;
    int64_t positionUs;
    const char* text;  // "" when the name holds no clock
  };
  const Case cases[] = {
      {"FILE240531_123404.AVI", 4133333, "2024/05/31 12:34:08.133"},
      {"/media/card/Normal/EMER240531_235959F.AVI", 1500000, "2024/06/01 00:00:00.500"},  // over midnight
      {"PARK241231_235959.MOV", 999999, "2024/12/31 23:59:59.999"},
      {"MANU240229_000000.AVI", 0, "2024/02/29 00:00:00.000"},
      {"FILE230229_000000.AVI", 0, ""},  // no such day
      {"file240531_123404.AVI", 0, ""},  // the camera writes capitals
      {"FILE240531-123404.AVI", 0, ""},
      {"clip.avi", 0, ""},
  };
  for (const Case& c : cases) {
    const PictureMoment m = MomentOf(c.name, c.positionUs, {}, {});
    EXPECT_EQ(ClockText(m.cameraMs), c.text) << c.name;
    EXPECT_FALSE(m.hasFix);
  }
  EXPECT_EQ(ClockFileStamp(MomentOf("FILE240531_123404.AVI", 133000, {}, {}).cameraMs), "20240531_123404.133");
}

TEST(ClipClock, FixOfTheSecondAndItsUtcTimeWhenItsDateIsUsable) {
  std::vector<TGPSDATA> gps(3);
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(EncodeDateTime({2024, 5, 31, 3, 34, 4 + k}, &gps[k].sUTC));
    gps[k].usSpeed = 40 + k;
  }
  const PictureMoment m = MomentOf("FILE240531_123404.AVI", 2999999, gps, {true, true, true});
  ASSERT_TRUE(m.hasFix);
  EXPECT_EQ(m.fix.usSpeed, 42);
  EXPECT_EQ(TimeOfDayText(m.gpsMs), "03:34:06");
  EXPECT_EQ(ClockText(m.gpsMs), "2024/05/31 03:34:06.000");
  // A fix whose date stood in for a missing one has no GPS time; past the
  // last fix there is no fix.
  EXPECT_EQ(MomentOf("FILE240531_123404.AVI", 1000000, gps, {true, false}).gpsMs, kNoClockMs);
  EXPECT_TRUE(MomentOf("FILE240531_123404.AVI", 1000000, gps, {true, false}).hasFix);
  EXPECT_FALSE(MomentOf("FILE240531_123404.AVI", 3000000, gps, {true, true, true}).hasFix);
}
