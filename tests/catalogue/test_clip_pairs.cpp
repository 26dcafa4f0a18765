// Cameras that record front and rear to files of their own: the names they
// write, the pairing of a card's files into rows, the categories and notes
// of those rows, the movie header's clock, and the check of a pair's rear.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QStringList>

#include "catalogue/clip_list_model.h"
#include "catalogue/clip_pairs.h"
#include "catalogue/clip_scan.h"
#include "catalogue/pair_check.h"
#include "i18n/text_ids.h"
#include "source/camera_names.h"
#include "source/container_clock.h"
#include "support/card_tree.h"
#include "support/media_test_util.h"
#include "telemetry/clip_clock.h"

using namespace brivan::catalogue;
using brivan::source::CameraMark;
namespace i18n = brivan::i18n;

namespace {

int64_t Ms(int y, int mo, int d, int h, int mi, int s) {
  return brivan::telemetry::CivilMs({y, mo, d, h, mi, s});
}

// The rows by their names.
QMap<QString, ClipFile> ByName(const std::vector<ClipFile>& files) {
  QMap<QString, ClipFile> rows;
  for (const ClipFile& f : files) rows.insert(f.name, f);
  return rows;
}

}  // namespace

TEST(CameraNames, TheFormsCamerasWriteAndNamesThatAreNone) {
  struct Case {
    const char* name;
    bool ok;
    CameraMark camera;
    char mode;
    int second;
  };
  const Case cases[] = {
      {"2024_0531_123400_F.MP4", true, CameraMark::kFront, 0, 0},
      {"2024_0531_123401_R.MP4", true, CameraMark::kRear, 0, 1},
      {"20240531_123400_NF.mp4", true, CameraMark::kFront, 'N', 0},
      {"20240531_123402_er.MOV", true, CameraMark::kRear, 'E', 2},  // any case
      {"20240531_123403_PF.avi", true, CameraMark::kFront, 'P', 3},
      {"20240531_123404_MR.MP4", true, CameraMark::kRear, 'M', 4},
      {"20240531123405_F.MP4", true, CameraMark::kFront, 0, 5},
      {"2024_0531_123406.MP4", true, CameraMark::kNone, 0, 6},      // camera from its folder
      {"20240531_123407_E.MP4", true, CameraMark::kNone, 'E', 7},
      {"/card/Front/20240531_123408_F_001.MP4", true, CameraMark::kFront, 0, 8},
      {"FILE240531_123400.AVI", false, CameraMark::kNone, 0, 0},     // this camera's own
      {"2024_1331_123400_F.MP4", false, CameraMark::kNone, 0, 0},    // month 13
      {"20240531_126100_F.MP4", false, CameraMark::kNone, 0, 0},     // minute 61
      {"20240531_123400_XF.MP4", false, CameraMark::kNone, 0, 0},
      {"20240531_123400_FRONT.MP4", false, CameraMark::kNone, 0, 0},
      {"20240531_1234000_F.MP4", false, CameraMark::kNone, 0, 0},
      {"MOVI0001.MP4", false, CameraMark::kNone, 0, 0},
      {"", false, CameraMark::kNone, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    brivan::source::CameraName name;
    ASSERT_EQ(brivan::source::ParseCameraName(c.name, &name), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(name.camera, c.camera);
    EXPECT_EQ(name.mode, c.mode);
    EXPECT_EQ(name.start.second, c.second);
    EXPECT_EQ(name.start.minute, 34);
  }
  EXPECT_EQ(VideoTypeTextId("20240531_123402_EF.MP4"), i18n::kTextEmergency);
  EXPECT_EQ(VideoTypeTextId("20240531_123402_PR.MP4"), i18n::kTextParking);
  EXPECT_EQ(VideoTypeTextId("2024_0531_123402_F.MP4"), 0);
}

TEST(ClipPairs, EveryNamingFormPairsIntoOneRowWithItsCategoryOffsetAndNote) {
  CardTree t;
  t.File("Normal/FILE240531_120000.AVI", 100);  // this camera's clip stays as it is
  t.File("Normal/2024_0531_123400_F.MP4", 1000);
  t.File("Normal/2024_0531_123401_R.MP4", 300);   // one second later
  t.File("Normal/20240531_123410_NF.mp4", 1000);
  t.File("Normal/20240531_123410_NR.mp4", 300);
  t.File("Event/F/2024_0531_123420.MP4", 1000);   // F/ and R/ folders, category from "Event"
  t.File("Event/R/2024_0531_123420.MP4", 300);
  t.File("Front/20240531_123430_MF.MP4", 1000);   // Front/ and Rear/ at the root
  t.File("Rear/20240531_123432_MR.MP4", 300);     // two seconds: still one clip
  t.File("Normal/20240531_123500_NF.mp4", 1000);  // its rear is missing
  t.File("Normal/20240531_123600_NR.mp4", 300);   // a rear alone
  t.File("Normal/20240531_123700_NF.mp4", 1000);  // its rear three seconds on: two clips
  t.File("Normal/20240531_123703_NR.mp4", 300);
  t.File("Parking/20240531_124000_PF.MP4", 1000);  // a front-only place: no note
  // Two fronts of one second: one gets the rear, the other says why not.
  t.File("Normal/2024_0531_123800_F.MP4", 1000);
  t.File("Normal/2024_0531_123800_F.mp4", 1000);
  t.File("Normal/2024_0531_123800_R.MP4", 300);

  struct Row {
    const char* name;
    const char* rear;  // "" none
    const char* category;
    int64_t offsetUs;
    int note;
  };
  const Row expected[] = {
      {"2024_0531_123400_F.MP4", "Normal/2024_0531_123401_R.MP4", "NORMAL", -1000000, 0},
      {"20240531_123410_NF.mp4", "Normal/20240531_123410_NR.mp4", "NORMAL", 0, 0},
      {"2024_0531_123420.MP4", "Event/R/2024_0531_123420.MP4", "EVENT", 0, 0},
      {"20240531_123430_MF.MP4", "Rear/20240531_123432_MR.MP4", "MANUAL", -2000000, 0},
      {"20240531_123500_NF.mp4", "", "NORMAL", 0, i18n::kTextPairRearMissing},
      {"20240531_123600_NR.mp4", "", "NORMAL", 0, i18n::kTextPairRearOnly},
      {"20240531_123700_NF.mp4", "", "NORMAL", 0, i18n::kTextPairRearMissing},
      {"20240531_123703_NR.mp4", "", "NORMAL", 0, i18n::kTextPairRearOnly},
      {"20240531_124000_PF.MP4", "", "PARKING", 0, 0},
      {"2024_0531_123800_F.MP4", "Normal/2024_0531_123800_R.MP4", "NORMAL", 0, 0},
      {"2024_0531_123800_F.mp4", "", "NORMAL", 0, i18n::kTextPairSameTime},
  };
  // The card's scan and the folder's scan agree.
  for (const bool byFolder : {false, true}) {
    SCOPED_TRACE(byFolder ? "folder" : "card");
    const std::vector<ClipFile> files = byFolder ? ScanSubFolders(t.root()) : ScanCategory(t.root(), "ALL");
    const QMap<QString, ClipFile> rows = ByName(files);
    EXPECT_EQ(files.size(), std::size(expected) + 1) << rows.keys().join(" ").toStdString();
    ASSERT_TRUE(rows.contains("FILE240531_120000.AVI"));
    EXPECT_FALSE(rows["FILE240531_120000.AVI"].separateCameras);
    for (const Row& r : expected) {
      SCOPED_TRACE(r.name);
      ASSERT_TRUE(rows.contains(r.name));
      const ClipFile& f = rows[r.name];
      EXPECT_TRUE(f.separateCameras);
      EXPECT_EQ(f.rearPath, *r.rear ? t.root() + r.rear : QString());
      EXPECT_EQ(f.category, r.category);
      EXPECT_EQ(f.rearOffsetUs, r.offsetUs);
      EXPECT_EQ(f.noteTextId, r.note);
      // Both files' bytes in the row's size.
      EXPECT_EQ(f.sizeBytes, *r.rear ? 1300 : QString(r.name).contains("_NR") ? 300 : 1000);
    }
  }
  const ClipFile first = ByName(ScanCategory(t.root(), "ALL"))["2024_0531_123400_F.MP4"];
  EXPECT_EQ(first.cameraStartMs, Ms(2024, 5, 31, 12, 34, 0));
  // What the row plays: both files, the rear a second behind; the GPS read from both.
  const ClipRow row = MakeClipRow(first, {}, "Normal");
  EXPECT_EQ(row.source.front.file, first.path);
  EXPECT_EQ(row.source.rear.file, first.rearPath);
  EXPECT_FALSE(row.source.RearInFrontFile());
  EXPECT_EQ(row.source.RearTimeOf(5000000), 4000000);
  EXPECT_EQ(row.source.telemetryFiles, QStringList({first.path, first.rearPath}));
  EXPECT_EQ(row.source.cameraStartMs, first.cameraStartMs);
  EXPECT_EQ(row.typeTextId, i18n::kTextNormal);

  // A category lists its pairs, wherever their files lie, and this camera's clips of its folder.
  QStringList events = ByName(ScanCategory(t.root(), "EVENT")).keys();
  EXPECT_EQ(events, QStringList({"2024_0531_123420.MP4"}));
  EXPECT_EQ(ByName(ScanCategory(t.root(), "MANUAL")).keys(), QStringList({"20240531_123430_MF.MP4"}));
  EXPECT_EQ(ByName(ScanCategory(t.root(), "PARKING")).keys(), QStringList({"20240531_124000_PF.MP4"}));
  EXPECT_TRUE(ByName(ScanCategory(t.root(), "NORMAL")).contains("FILE240531_120000.AVI"));

  // A file opened alone comes with its pair: the rear's own file opens the pair.
  ClipFile rear;
  ASSERT_TRUE(StatClip(t.root() + "Event/R/2024_0531_123420.MP4", rear));
  const ClipFile paired = PairedClipOf(rear);
  EXPECT_EQ(paired.path, t.root() + "Event/F/2024_0531_123420.MP4");
  EXPECT_EQ(paired.rearPath, rear.path);
  ClipFile today;
  ASSERT_TRUE(StatClip(t.root() + "Normal/FILE240531_120000.AVI", today));
  EXPECT_FALSE(PairedClipOf(today).separateCameras);
}

TEST(ClipPairs, TheMovieHeadersClockPairsFilesWhoseNamesDoNotTellIt) {
  CardTree t;
  t.Folder("Front");
  t.Folder("Rear");
  auto make = [&](const QString& path, const char* created) {
    ASSERT_TRUE(brivan::media::test::RunFfmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "color=s=32x18:r=10:d=1",
                                                "-c:v", "libx264", "-metadata", std::string("creation_time=") + created,
                                                path.toStdString()}));
  };
  make(t.root() + "Front/MOVI0001.MP4", "2024-05-31T12:34:00Z");
  make(t.root() + "Rear/MOVI0001.MP4", "2024-05-31T12:34:01Z");
  int64_t ms = 0;
  ASSERT_TRUE(brivan::source::ContainerCreationMs((t.root() + "Front/MOVI0001.MP4").toStdString(), &ms));
  EXPECT_EQ(ms, Ms(2024, 5, 31, 12, 34, 0));
  int64_t us = 0;
  ASSERT_TRUE(brivan::source::ContainerDurationUs((t.root() + "Front/MOVI0001.MP4").toStdString(), &us));
  EXPECT_NEAR(us, 1000000, 100000);
  const std::vector<ClipFile> rows = ScanSubFolders(t.root());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rearPath, t.root() + "Rear/MOVI0001.MP4");
  EXPECT_EQ(rows[0].rearOffsetUs, -1000000);
  EXPECT_EQ(rows[0].cameraStartMs, Ms(2024, 5, 31, 12, 34, 0));

  // Boxes that lie: none is read outside the file, and no time comes of them.
  struct Bad {
    const char* what;
    QByteArray bytes;
  };
  const Bad bad[] = {
      {"empty", QByteArray()},
      {"moov past the end", QByteArray::fromHex("00000010667479706d703432000000000fffffff6d6f6f76")},
      {"size below its header", QByteArray::fromHex("00000004667479700000000000000000")},
      {"mvhd past moov", QByteArray::fromHex("000000106d6f6f76000000ff6d766864")},
      {"64-bit size past the end", QByteArray::fromHex("000000016d6f6f76ffffffffffffffff")},
      {"no time", QByteArray::fromHex("000000186d6f6f76000000106d76686400000000000000000000")},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    QFile f(t.root() + "bad.mp4");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(b.bytes);
    f.close();
    EXPECT_FALSE(brivan::source::ContainerCreationMs(f.fileName().toStdString(), &ms));
    EXPECT_FALSE(brivan::source::ContainerDurationUs(f.fileName().toStdString(), &us));
  }
}

// The rears that go wrong: each a defined row and a word, never a hang.
TEST(ClipPairs, ARearMissingCutShortOrWithoutPictureHasItsWord) {
  CardTree t;
  const QString dir = t.root() + "Normal/";
  t.Folder("Normal");
  auto clip = [&](const QString& name, int seconds) {
    ASSERT_TRUE(brivan::media::test::RunFfmpeg(
        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=64x36:r=10:d=" + std::to_string(seconds), "-c:v",
         "libx264", "-g", "10", (dir + name).toStdString()}));
  };
  // 12:34:00 whole; 12:35:00 rear cut (its index lost); 12:36:00 rear of 2 s
  // to a front of 8; 12:37:00 rear holds text; 12:38:00 a front alone.
  for (const char* front : {"20240531_123400_NF.mp4", "20240531_123500_NF.mp4", "20240531_123600_NF.mp4",
                            "20240531_123700_NF.mp4", "20240531_123800_NF.mp4"})
    clip(front, 8);
  clip("20240531_123400_NR.mp4", 8);
  clip("20240531_123500_NR.mp4", 8);
  {
    QFile cut(dir + "20240531_123500_NR.mp4");
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(cut.resize(cut.size() / 2));  // the index the camera writes last is gone
  }
  clip("20240531_123600_NR.mp4", 2);
  {
    QFile text(dir + "20240531_123700_NR.mp4");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture here\n");
  }
  struct Case {
    const char* front;
    int scanNote;   // what the scan says
    int checkNote;  // what the check of the rear says
  };
  const Case cases[] = {
      {"20240531_123400_NF.mp4", 0, 0},
      {"20240531_123500_NF.mp4", 0, i18n::kTextPairRearShort},
      {"20240531_123600_NF.mp4", 0, i18n::kTextPairRearShort},
      {"20240531_123700_NF.mp4", 0, i18n::kTextPairRearNoPicture},
      {"20240531_123800_NF.mp4", i18n::kTextPairRearMissing, 0},
  };
  const QMap<QString, ClipFile> rows = ByName(ScanCategory(t.root(), "ALL"));
  ASSERT_EQ(rows.size(), static_cast<int>(std::size(cases)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.front);
    const ClipFile& f = rows[c.front];
    EXPECT_EQ(f.noteTextId, c.scanNote);
    if (f.rearPath.isEmpty()) continue;
    EXPECT_EQ(RearNoteTextId(f.path.toStdString(), f.rearPath.toStdString()), c.checkNote);
  }
}
