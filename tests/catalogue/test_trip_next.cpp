// The clip a trip goes on with, among the listed clips: drive clips of every
// category follow one another in start order within the gap, Parking clips
// stay out of a drive, and a clip without a camera time in its name has none.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "catalogue/trip_next.h"

namespace brivan::catalogue {
namespace {

TEST(TripNext, FollowsTheTripAmongTheListedClips) {
  const QString clip = QStringLiteral(BRIVAN_SHORTCARD_DIR "/Normal/FILE240531_123400.AVI");  // 2 s long
  if (!QFileInfo(clip).isFile()) GTEST_SKIP() << "no short-clip card";
  QTemporaryDir card;
  const QString d = card.path() + "/";
  // 12:00:00 and 12:01:00 are one drive with an Emergency clip cut at
  // 12:00:30 and a Parking clip at 12:01:30 beside it; 12:03:00 starts a new
  // drive (118 s after the last end, more than 60).
  const QStringList names = {"FILE240531_120000.AVI", "EMER240531_120030.AVI", "FILE240531_120100.AVI",
                             "PARK240531_120130.AVI", "FILE240531_120300.AVI", "clip.avi"};
  QStringList listed;
  for (const QString& name : names) {
    ASSERT_TRUE(QFile::copy(clip, d + name)) << name.toStdString();
    listed << d + name;
  }
  struct Case {
    const char* current;
    const char* next;  // "" at a trip's end
    int gapSeconds;
  } cases[] = {
      {"FILE240531_120000.AVI", "EMER240531_120030.AVI", 60},  // the cut-out clip in start order
      {"EMER240531_120030.AVI", "FILE240531_120100.AVI", 60},  // over the Parking clip
      {"FILE240531_120100.AVI", "", 60},                       // the drive's last clip
      {"FILE240531_120100.AVI", "FILE240531_120300.AVI", 120}, // a wider gap joins them
      {"FILE240531_120000.AVI", "", 20},                       // 28 s apart: two trips
      {"PARK240531_120130.AVI", "", 60},                       // Parking only with Parking
      {"clip.avi", "", 60},                                    // no camera time in the name
      {"FILE240531_115900.AVI", "", 60},                       // not listed
  };
  for (const Case& c : cases) {
    const QString expected = *c.next ? d + c.next : QString();
    EXPECT_EQ(NextClipOfTrip(listed, d + c.current, c.gapSeconds), expected)
        << c.current << " gap " << c.gapSeconds;
  }
}

}  // namespace
}  // namespace brivan::catalogue
