// Exporting the drive of a camera that writes front and rear to files of
// their own: each camera's concat list places every file on the drive's
// time line (a table of cases), and a trip of three short H.265 clips (the
// middle one without a rear) comes out as an MP4 front holding every front
// picture in order with the sound, and an MP4 rear holding every rear
// picture in step with the front, both copied packet for packet; a rear
// cut off is left out; the side-by-side video shows each rear beside its
// own front.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <sstream>

#include "catalogue/clip_pairs.h"
#include "catalogue/trips.h"
#include "cli/trips_command.h"
#include "export/drive_export.h"
#include "export/drive_pairs.h"

namespace ex = brivan::exporting;
namespace cat = brivan::catalogue;

namespace {

constexpr int kPerClip = 30;  // 3 s at 10 pictures a second

QByteArray Run(const QString& tool, const QStringList& args) {
  QProcess p;
  p.start(tool, args);
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << tool.toStdString() << " " << args.join(' ').toStdString() << ": "
                  << p.readAllStandardError().toStdString();
    return {};
  }
  return p.readAllStandardOutput();
}

// One camera's file of clip k: pictures numbered from 30k on (front grey
// 40 + 2n, rear 220 - 2n), lossless H.265, the front with sound.
void CameraFile(const QString& path, bool rear, int k) {
  const QString lum = rear ? QStringLiteral("220-2*(N+%1)").arg(kPerClip * k) : QStringLiteral("40+2*(N+%1)").arg(kPerClip * k);
  QStringList args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                      "color=black:s=64x36:r=10:d=3,format=yuv420p,geq=lum='" + lum + "':cb=128:cr=128"};
  if (!rear) args << "-f" << "lavfi" << "-i" << "anullsrc=r=8000:cl=mono" << "-map" << "0:v" << "-map" << "1:a" << "-c:a" << "aac";
  args << "-t" << "3" << "-c:v" << "libx265" << "-x265-params" << "log-level=error:lossless=1" << "-g" << "12" << "-bf" << "0"
       << "-pix_fmt" << "yuv420p" << "-f" << "mp4" << path;
  Run("ffmpeg", args);
}

// The numbers of the pictures a file shows, in order, each with its time.
struct Shown {
  std::vector<int> numbers;
  std::vector<double> seconds;
};
Shown ShownPictures(const QString& file, bool rear) {
  Shown s;
  const QByteArray raw = Run("ffmpeg", {"-v", "error", "-i", "file:" + file, "-map", "0:v:0", "-fps_mode", "passthrough",
                                        "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  const qsizetype frame = 64 * 36 * 3 / 2;
  for (qsizetype at = 0; at + frame <= raw.size(); at += frame) {
    const int y = static_cast<unsigned char>(raw[at + 18 * 64 + 32]);
    s.numbers.push_back(rear ? (220 - y) / 2 : (y - 40) / 2);
  }
  for (const QByteArray& line : Run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "frame=pts_time", "-of", "csv=p=0", "file:" + file})
                                    .split('\n'))
    // A picture's line may carry its side data after a comma.
    if (const QByteArray t = line.split(',').first().trimmed(); !t.isEmpty()) s.seconds.push_back(t.toDouble());
  return s;
}

// The picture packets of a file as FFmpeg reads them, without their times:
// a stream copy keeps every one as it is.
QList<QByteArray> PacketHashes(const QString& file) {
  QList<QByteArray> hashes;
  for (const QByteArray& line :
       Run("ffmpeg", {"-v", "error", "-i", "file:" + file, "-map", "0:v:0", "-c", "copy", "-f", "framemd5", "-"}).split('\n'))
    if (!line.startsWith('#') && line.count(',') == 5) hashes << line.split(',').last().trimmed();
  return hashes;
}

QByteArray Probe(const QString& file, const char* stream, const char* entry) {
  return Run("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries", QString("stream=") + entry, "-of",
                         "csv=p=0", "file:" + file})
      .trimmed();
}

// The luma at (x, y) of the picture shown at `seconds` of a 1920x720 video.
int LumaAt(const QString& file, double seconds, int x, int y) {
  const QByteArray raw = Run("ffmpeg", {"-v", "error", "-ss", QString::number(seconds, 'f', 2), "-i", "file:" + file,
                                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  // Gray is full range: back to the stored level.
  return raw.size() == 1920 * 720 ? static_cast<int>(std::lround(static_cast<unsigned char>(raw[y * 1920 + x]) * 219.0 / 255.0 + 16))
                                  : -1;
}

struct CommandRun {
  int code;
  std::string out, err;
};
CommandRun Trips(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = brivan::cli::TripsCommand(args, out, err);
  return {code, out.str(), err.str()};
}

class PairDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
      GTEST_SKIP() << "no ffmpeg";
    ASSERT_TRUE(dir_.isValid());
    card_ = dir_.path() + "/card/Normal";
    ASSERT_TRUE(QDir().mkpath(card_));
    // Each rear began a second after its front; the middle clip has no rear.
    const struct {
      const char* name;
      bool rear;
      int k;
    } files[] = {{"2024_0531_123400_F.MP4", false, 0}, {"2024_0531_123401_R.MP4", true, 0},
                 {"2024_0531_123403_F.MP4", false, 1}, {"2024_0531_123406_F.MP4", false, 2},
                 {"2024_0531_123407_R.MP4", true, 2}};
    for (const auto& f : files) {
      CameraFile(card_ + "/" + f.name, f.rear, f.k);
      paths_ << card_ + "/" + f.name;
    }
  }
  QTemporaryDir dir_;
  QString card_;
  QStringList paths_;  // F0, R0, F1, F2, R2
};

}  // namespace

// Where each file goes on the drive's time line, and what its list says.
TEST(CameraJoin, PlacesEveryFileOnTheDrivesTime) {
  const struct {
    const char* what;
    std::vector<ex::DrivePart> parts;
    int64_t delayUs;
    const char* list;
  } cases[] = {
      {"fronts that follow on are named as they are",
       {{"/c/a.MP4", 0, 60'000'000}, {"/c/b.MP4", 60'000'000, 60'000'400}, {"/c/c.MP4", 120'000'400, 30'000'000}},
       0,
       "file '/c/a.MP4'\nfile '/c/b.MP4'\nfile '/c/c.MP4'\n"},
      {"rears a second late: the camera delayed, each file given its room and cut there",
       {{"/c/a_R.MP4", 1'000'000, -1}, {"/c/c_R.MP4", 121'000'000, -1}},
       1'000'000,
       "file '/c/a_R.MP4'\nduration 120.000000\noutpoint 120.000000\nfile '/c/c_R.MP4'\n"},
      {"a first rear begun before the drive starts at the drive's start",
       {{"/c/a_R.MP4", -1'500'000, -1}, {"/c/b_R.MP4", 59'000'000, -1}},
       0,
       "file '/c/a_R.MP4'\ninpoint 1.500000\nduration 59.000000\noutpoint 60.500000\nfile '/c/b_R.MP4'\n"},
      {"a front before a lone rear clip leaves its gap",
       {{"/c/a.MP4", 0, 60'000'000}, {"/c/c.MP4", 90'000'000, 60'000'000}},
       0,
       "file '/c/a.MP4'\nduration 90.000000\nfile '/c/c.MP4'\n"},
      {"a file left no room by the next one's start is left out",
       {{"/c/a_R.MP4", 2'000'000, -1}, {"/c/b_R.MP4", 2'000'000, -1}, {"/c/c_R.MP4", 4'000'000, -1}},
       2'000'000,
       "file '/c/b_R.MP4'\nduration 2.000000\noutpoint 2.000000\nfile '/c/c_R.MP4'\n"},
      {"a file over before the drive begins is left out",
       {{"/c/a_R.MP4", -5'000'000, 3'000'000}, {"/c/b_R.MP4", 1'000'000, 3'000'000}},
       1'000'000,
       "file '/c/b_R.MP4'\n"},
  };
  for (const auto& c : cases) {
    const ex::CameraJoin join = ex::CameraJoinOf(c.parts);
    EXPECT_EQ(join.delayUs, c.delayUs) << c.what;
    EXPECT_EQ(join.list, QByteArray("ffconcat version 1.0\n") + c.list) << c.what;
  }
  const ex::CameraJoin none = ex::CameraJoinOf({});
  EXPECT_EQ(none.files, 0);
  EXPECT_TRUE(none.list.isEmpty());
}

// The front of each clip at the clip's place, each rear where it shows its
// front (rear position t + rearOffsetUs shows front t), a lone rear
// recording at its own place; an unreadable clip is left out.
TEST(CameraJoin, PartsOfATripOfPairs) {
  std::vector<cat::TripClip> clips(4);
  const auto clip = [](cat::TripClip& c, const char* front, const char* rear, int64_t offsetUs, int64_t lengthUs) {
    c.file.path = front;
    c.file.separateCameras = true;
    c.file.rearPath = rear;
    c.file.rearOffsetUs = offsetUs;
    c.durationUs = std::max<int64_t>(lengthUs, 0);
    c.durationKnown = lengthUs >= 0;
  };
  clip(clips[0], "/c/1_F.MP4", "/c/1_R.MP4", -1'000'000, 60'000'000);
  clip(clips[1], "/c/2_F.MP4", "", 0, 60'000'000);
  clip(clips[2], "/c/3_F.MP4", "/c/3_R.MP4", 0, -1);
  clip(clips[3], "/c/4_R.MP4", "", 0, 30'000'000);
  clips[3].file.rearAlone = true;
  cat::Trip trip;
  trip.clips = {0, 1, 2, 3};
  ASSERT_TRUE(ex::TripOfSeparateCameras(trip, clips));
  const ex::DriveCameraParts parts = ex::PartsOfTrip(trip, clips);
  ASSERT_EQ(parts.front.size(), 2u);
  EXPECT_EQ(parts.front[0].path, "/c/1_F.MP4");
  EXPECT_EQ(parts.front[1].atUs, 60'000'000);
  ASSERT_EQ(parts.rear.size(), 2u);
  EXPECT_EQ(parts.rear[0].path, "/c/1_R.MP4");
  EXPECT_EQ(parts.rear[0].atUs, 1'000'000);
  EXPECT_EQ(parts.rear[1].path, "/c/4_R.MP4");
  EXPECT_EQ(parts.rear[1].atUs, 120'000'000);
  EXPECT_EQ(parts.spanUs, 150'000'000);
  // The front has a gap where the lone rear plays.
  EXPECT_EQ(ex::CameraJoinOf(parts.front).list,
            "ffconcat version 1.0\nfile '/c/1_F.MP4'\nfile '/c/2_F.MP4'\n");

  for (cat::TripClip& c : clips) c.file.separateCameras = false;
  EXPECT_FALSE(ex::TripOfSeparateCameras(trip, clips));
  EXPECT_EQ(ex::FormatOfFile("/c/a.MP4"), "mp4");
  EXPECT_EQ(ex::FormatOfFile("/c/a.Mov"), "mov");
}

// brivan-cli trips --export with the trip's files named one by one, as the
// window names them: fronts and rears paired again, each camera joined.
TEST_F(PairDrive, FrontsAndRearsAreJoinedEachInStepAndCopied) {
  const std::string out = QFile::encodeName(dir_.path() + "/drive").toStdString();
  std::vector<std::string> args = {"--export", "1", out};
  for (const QString& p : paths_) args.insert(args.end(), {"--file", p.toStdString()});
  const CommandRun run = Trips(args);
  ASSERT_EQ(run.code, 0) << run.err;
  const QString stem = dir_.path() + "/drive/TRIP_20240531_123400";
  EXPECT_EQ(QDir(dir_.path() + "/drive").entryList(QDir::Files | QDir::Hidden),
            QStringList({"TRIP_20240531_123400.csv", "TRIP_20240531_123400.gpx", "TRIP_20240531_123400.kml",
                         "TRIP_20240531_123400_front.mp4", "TRIP_20240531_123400_rear.mp4"}));

  // The front: every picture of the three fronts in order, at their times, with the sound.
  const Shown front = ShownPictures(stem + "_front.mp4", false);
  std::vector<int> all(3 * kPerClip);
  for (int n = 0; n < 3 * kPerClip; ++n) all[n] = n;
  EXPECT_EQ(front.numbers, all);
  ASSERT_EQ(front.seconds.size(), all.size());
  for (size_t n = 0; n < all.size(); ++n) EXPECT_NEAR(front.seconds[n], n * 0.1, 0.002) << n;
  EXPECT_EQ(Probe(stem + "_front.mp4", "a:0", "codec_name"), "aac");

  // The rear: the first and third clips' rears, each a second after its
  // front as recorded; the middle clip's time is a gap (the last picture stands).
  const Shown rear = ShownPictures(stem + "_rear.mp4", true);
  std::vector<int> rears;
  std::vector<double> at;
  for (int k : {0, 2})
    for (int i = 0; i < kPerClip; ++i) {
      rears.push_back(k * kPerClip + i);
      at.push_back(k * 3 + 1 + i * 0.1);
    }
  EXPECT_EQ(rear.numbers, rears);
  ASSERT_EQ(rear.seconds.size(), at.size());
  for (size_t n = 0; n < at.size(); ++n) EXPECT_NEAR(rear.seconds[n], at[n], 0.002) << n;
  EXPECT_EQ(Probe(stem + "_rear.mp4", "a", "codec_name"), "");

  // Copied, never encoded again: H.265 packet for packet.
  EXPECT_EQ(Probe(stem + "_front.mp4", "v:0", "codec_name"), "hevc");
  EXPECT_EQ(Probe(stem + "_rear.mp4", "v:0", "codec_name"), "hevc");
  EXPECT_EQ(PacketHashes(stem + "_front.mp4"), PacketHashes(paths_[0]) + PacketHashes(paths_[2]) + PacketHashes(paths_[3]));
  EXPECT_EQ(PacketHashes(stem + "_rear.mp4"), PacketHashes(paths_[1]) + PacketHashes(paths_[4]));
}

// A rear cut off while it was written (no movie header) would fail FFmpeg's
// whole join: it is left out, and the drive is saved with the rears that
// can be read, each still beside its front.
TEST_F(PairDrive, ARearCutOffIsLeftOutAndTheRestIsSaved) {
  QFile cut(paths_[1]);
  ASSERT_TRUE(cut.resize(cut.size() / 2));
  const std::string out = QFile::encodeName(dir_.path() + "/drive").toStdString();
  std::vector<std::string> args = {"--export", "1", out};
  for (const QString& p : paths_) args.insert(args.end(), {"--file", p.toStdString()});
  const CommandRun run = Trips(args);
  ASSERT_EQ(run.code, 0) << run.err;
  const QString stem = dir_.path() + "/drive/TRIP_20240531_123400";
  EXPECT_EQ(ShownPictures(stem + "_front.mp4", false).numbers.size(), 3u * kPerClip);
  const Shown rear = ShownPictures(stem + "_rear.mp4", true);
  // FFmpeg's concat stops at a file it cannot open: every later rear would be lost.
  ASSERT_EQ(rear.numbers.size(), static_cast<size_t>(kPerClip));
  EXPECT_EQ(rear.numbers.front(), 2 * kPerClip);
  ASSERT_FALSE(rear.seconds.empty());
  EXPECT_NEAR(rear.seconds.front(), 7.0, 0.002);
}

// The side-by-side video over the trip: each moment's front on the left,
// the rear it was recorded with at the top right.
TEST_F(PairDrive, TheSideBySideVideoShowsEachRearBesideItsFront) {
  const std::string out = QFile::encodeName(dir_.path() + "/drive").toStdString();
  std::vector<std::string> args = {"--export", "1", out, "--composite"};
  for (const QString& p : paths_) args.insert(args.end(), {"--file", p.toStdString()});
  const CommandRun run = Trips(args);
  ASSERT_EQ(run.code, 0) << run.err;
  const QString file = dir_.path() + "/drive/TRIP_20240531_123400_composite.mp4";
  EXPECT_EQ(Probe(file, "v:0", "width,height"), "1920,720");
  EXPECT_EQ(Probe(file, "v:0", "nb_frames"), "90");
  const struct {
    double seconds;
    int front, rear;
  } moments[] = {{2.0, 20, 10}, {4.5, 45, 29}, {7.5, 75, 65}};
  for (const auto& m : moments) {
    const int f = LumaAt(file, m.seconds, 640, 360);
    const int r = LumaAt(file, m.seconds, 1280 + 320, 180);
    // Encoded again here: a level either side.
    EXPECT_NEAR((f - 40) / 2.0, m.front, 1.0) << m.seconds;
    EXPECT_NEAR((220 - r) / 2.0, m.rear, 1.0) << m.seconds;
  }
}

// The trip as the scan lists it: one row a pair, the middle one alone.
TEST_F(PairDrive, TheTripIsOfPairedFiles) {
  std::vector<cat::ClipFile> files;
  ASSERT_TRUE(cat::ListFolderClips(card_ + "/", files));
  std::vector<cat::TripClip> clips;
  const std::vector<cat::Trip> trips = cat::ScanTrips(cat::PairCameraFiles(files), 60, &clips);
  ASSERT_EQ(trips.size(), 1u);
  ASSERT_EQ(trips[0].clips.size(), 3u);
  const ex::DriveCameraParts parts = ex::PartsOfTrip(trips[0], clips);
  EXPECT_EQ(parts.front.size(), 3u);
  ASSERT_EQ(parts.rear.size(), 2u);
  EXPECT_EQ(parts.rear[1].atUs, 7'000'000);
}
