// Exporting a drive on the sample card: the joined front and rear videos hold
// every picture of every clip (counted by ffprobe) and play to their end in
// mpv, whatever the clips are named and when an MOV clip stands among AVI
// clips; the track files hold what the trip's distance counts; a stopped
// export and a refused folder leave nothing; brivan-cli trips --export and
// its exit codes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <cmath>
#include <sstream>

#include "catalogue/trips.h"
#include "cli/trips_command.h"
#include "export/drive_export.h"
#include "export/job_keeper.h"

namespace ex = brivan::exporting;
namespace cat = brivan::catalogue;

namespace {

const QString kCard = QStringLiteral(BRIVAN_TESTCARD_DIR);

// The pictures of picture stream `stream` ("v:0" front, "v:1" rear) that
// decode, as ffprobe counts them; -1 when it cannot tell.
int Pictures(const QString& file, const char* stream) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                      "stream=nb_read_frames", "-of", "csv=p=0", "file:" + file});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return -1;
  bool ok = false;
  const int n = p.readAllStandardOutput().trimmed().toInt(&ok);
  return ok ? n : -1;
}

// mpv plays `file` through to its end, as fast as it decodes, and finds it
// `seconds` long: a clip joined on the wrong time base runs long.
::testing::AssertionResult PlaysToTheEnd(const QString& file, double seconds) {
  if (QStandardPaths::findExecutable("mpv").isEmpty()) return ::testing::AssertionSuccess() << "no mpv";
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("mpv", {"--no-config", "--vo=null", "--ao=null", "--ao-null-untimed", "--untimed",
                  "--term-playing-msg=duration=${=duration}", "--", file});
  if (!p.waitForFinished(120000)) return ::testing::AssertionFailure() << "mpv did not end";
  const QByteArray out = p.readAll();
  if (p.exitCode() != 0 || !out.contains("(End of file)")) return ::testing::AssertionFailure() << out.right(400).constData();
  const qsizetype at = out.indexOf("duration=");
  const double played = at < 0 ? -1 : out.mid(at + 9, out.indexOf('\n', at) - at - 9).trimmed().toDouble();
  if (std::abs(played - seconds) > 0.1) return ::testing::AssertionFailure() << "mpv plays it for " << played << " s";
  return ::testing::AssertionSuccess();
}

// A trip of `files` with their clips read as the trips read them.
ex::DriveExportRequest RequestOf(const QStringList& files, const QString& target) {
  ex::DriveExportRequest r;
  for (const QString& f : files) {
    cat::ClipFile file;
    EXPECT_TRUE(cat::StatClip(f, file)) << f.toStdString();
    r.clips.push_back(cat::ReadTripClip(file));
  }
  r.trip.number = 1;
  r.trip.startUs = r.clips.front().startUs;
  for (size_t i = 0; i < r.clips.size(); ++i) r.trip.clips.push_back(i);
  r.target = QFile::encodeName(target).toStdString();
  r.ffmpeg = "ffmpeg";
  return r;
}

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

struct CommandRun {
  int code;
  std::string out;
  std::string err;
};

CommandRun Trips(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = brivan::cli::TripsCommand(args, out, err);
  return {code, out.str(), err.str()};
}

std::string FirstTrack(const std::string& gpx) {
  const size_t from = gpx.find("<trk>");
  const size_t to = gpx.find("</trk>", from);
  return from == std::string::npos || to == std::string::npos ? std::string() : gpx.substr(from, to - from);
}

class DriveExport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo(kCard + "/Normal").isDir()) GTEST_SKIP() << "no sample card";
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
      GTEST_SKIP() << "no ffmpeg";
    ASSERT_TRUE(dir_.isValid());
  }
  QTemporaryDir dir_;
};

}  // namespace

TEST(ConcatList, EveryNameReadsBackAsItIs) {
  const struct {
    const char* path;
    const char* quoted;
  } cases[] = {
      {"/c/FILE.AVI", "'/c/FILE.AVI'"},
      {"/c/it's.AVI", "'/c/it'\\''s.AVI'"},
      {"/c/''.AVI", "'/c/'\\'''\\''.AVI'"},
      {"/c/a b\\c #1;$x.AVI", "'/c/a b\\c #1;$x.AVI'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ex::ConcatQuoted(QString::fromUtf8(c.path)), QByteArray(c.quoted)) << c.path;
  EXPECT_EQ(ex::ConcatListText({"/a.AVI", "/b'.AVI"}), "ffconcat version 1.0\nfile '/a.AVI'\nfile '/b'\\''.AVI'\n");
  // The list is read a line at a time: a line end in a name cannot stand in it.
  EXPECT_TRUE(ex::ConcatListCanName("/c/it's #1.AVI"));
  EXPECT_FALSE(ex::ConcatListCanName("/c/two\nlines.AVI"));
  EXPECT_FALSE(ex::ConcatListCanName("/c/two\rlines.AVI"));
}

TEST(ConcatList, ReadsTheStreamsFfmpegDescribes) {
  const QByteArray banner =
      "Input #0, avi, from 'file:/c/FILE.AVI':\n"
      "  Duration: 00:00:10.00, start: 0.000000, bitrate: 2523 kb/s\n"
      "  Stream #0:0: Video: h264 (Constrained Baseline) (H264 / 0x34363248), yuv420p(progressive), 640x360 [SAR 1:1 "
      "DAR 16:9], 2098 kb/s, 29.97 fps, 29.97 tbr, 90k tbn\n"
      "  Stream #0:1: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 22050 Hz, mono, s16, 352 kb/s\n"
      "  Stream #0:2[0x3](und): Video: h264, yuv420p, 320x180, 54 kb/s, 30 fps, 30 tbr, 15360 tbn (default)\n";
  const ex::BannerFacts f = ex::ReadBanner(banner);
  EXPECT_EQ(f.videoStreams, 2);
  EXPECT_EQ(f.fps, "29.97");
  EXPECT_EQ(f.tbn, "90000");
  EXPECT_EQ(ex::ReadBanner("  Stream #0:0: Audio: aac\n").videoStreams, 0);
}

// Every picture of every clip, in both files, whatever the names hold; the
// MOV clip of the drive is copied into the AVI clips' time base first, else
// its pictures would stand at the wrong times and the file run long.
TEST_F(DriveExport, JoinsEveryPictureOfOddlyNamedClips) {
  const QString folder = dir_.path() + "/it's \"a\" #card";
  ASSERT_TRUE(QDir().mkpath(folder));
  const struct {
    const char* from;
    const char* as;
  } clips[] = {
      {"/Normal/FILE240531_123400.AVI", "FILE240531_123400 it's.AVI"},
      {"/Normal/FILE240531_123410.AVI", "two\nlines.AVI"},
      {"/Emergency/EMER240531_123420.AVI", "-back\\slash ''.AVI"},
      {"/Manual/MANU240531_123440.MOV", "MANU240531_123440 #;$.MOV"},
  };
  QStringList files;
  int front = 0, rear = 0;
  for (const auto& c : clips) {
    const QString to = folder + "/" + QString::fromUtf8(c.as);
    ASSERT_TRUE(QFile::copy(kCard + c.from, to)) << c.as;
    files << to;
    front += Pictures(to, "v:0");
    rear += Pictures(to, "v:1");
  }
  ASSERT_EQ(front, 4 * 300);
  const QString target = dir_.path() + "/drive";
  ex::DriveExportRequest request = RequestOf(files, target);
  std::vector<int> percents;
  request.progress = [&](int p) { percents.push_back(p); };
  const ex::DriveExportOutcome made = ex::ExportDrive(request);
  ASSERT_TRUE(made.saved) << made.error.toStdString();
  const QString stem = ex::DriveFileStem(request.trip);
  EXPECT_EQ(made.files, QStringList({stem + "_front.avi", stem + "_rear.avi", stem + ".gpx", stem + ".kml", stem + ".csv"}));
  EXPECT_EQ(Entries(target), QStringList({stem + ".csv", stem + ".gpx", stem + ".kml", stem + "_front.avi", stem + "_rear.avi"}));
  EXPECT_EQ(Pictures(target + "/" + stem + "_front.avi", "v:0"), front);
  EXPECT_EQ(Pictures(target + "/" + stem + "_rear.avi", "v:0"), rear);
  EXPECT_TRUE(PlaysToTheEnd(target + "/" + stem + "_front.avi", 40));
  EXPECT_TRUE(PlaysToTheEnd(target + "/" + stem + "_rear.avi", 40));
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  // Nothing of the work is left beside the folder or in the card's.
  EXPECT_EQ(Entries(dir_.path()), QStringList({"drive", QFileInfo(folder).fileName()}));
  EXPECT_EQ(Entries(folder).size(), 4);
}

// Stopped while FFmpeg works, or refused a folder that holds something:
// nothing written is left, nothing there is touched.
TEST_F(DriveExport, AStopOrAFullFolderLeavesNothing) {
  const QStringList files = {kCard + "/Normal/FILE240531_123400.AVI", kCard + "/Normal/FILE240531_123410.AVI"};
  for (const bool emptyFolder : {false, true}) {
    const QString target = dir_.path() + (emptyFolder ? "/empty" : "/new");
    if (emptyFolder) {
      ASSERT_TRUE(QDir().mkpath(target));
    }
    std::atomic<bool> stop{false};
    ex::DriveExportRequest request = RequestOf(files, target);
    request.composite = true;  // long enough to be stopped in the middle
    request.stop = &stop;
    request.progress = [&](int p) {
      if (p > 0) stop.store(true);
    };
    const ex::DriveExportOutcome made = ex::ExportDrive(request);
    EXPECT_FALSE(made.saved);
    EXPECT_TRUE(made.error.isEmpty()) << made.error.toStdString();
    EXPECT_EQ(QFileInfo::exists(target), emptyFolder);
    if (emptyFolder) {
      EXPECT_TRUE(Entries(target).isEmpty()) << Entries(target).join(",").toStdString();
    }
  }
  EXPECT_EQ(Entries(dir_.path()), QStringList({"empty"}));

  const QString full = dir_.path() + "/full";
  ASSERT_TRUE(QDir().mkpath(full));
  QFile mine(full + "/mine.txt");
  ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
  mine.write("kept");
  mine.close();
  const ex::DriveExportOutcome refused = ex::ExportDrive(RequestOf(files, full));
  EXPECT_FALSE(refused.saved);
  EXPECT_TRUE(refused.error.endsWith("exists and is not an empty folder")) << refused.error.toStdString();
  EXPECT_EQ(Entries(full), QStringList({"mine.txt"}));
}

// A drive export the window left to the keeper, its tool then killed
// outright (SIGKILL: no chance to clean up): the keeper removes the hidden
// folder it was making, beside a new folder or inside an empty one, and
// reports the failure.
TEST_F(DriveExport, AKeptExportKilledByForceLeavesNothing) {
  for (const bool emptyFolder : {false, true}) {
    SCOPED_TRACE(emptyFolder ? "into an empty folder" : "into a new folder");
    const QString parent = dir_.path() + (emptyFolder ? "/b" : "/a");
    const QString target = parent + "/TRIP";
    ASSERT_TRUE(QDir().mkpath(emptyFolder ? target : parent));
    ex::TKeeperJob job;
    job.kind = ex::TKeptKind::Evidence;  // as the window runs a drive export
    job.target = target;
    job.reportFile = dir_.path() + "/jobs/kept-1.report";
    job.program = BRIVAN_CLI;
    // The side-by-side video keeps it busy long enough to be killed.
    job.arguments = {"trips", "--export", "1", target, "--composite", "--progress", kCard};
    const QString hidden = emptyFolder ? target : parent;
    const auto making = [&] {
      return !QDir(hidden).entryList({"*" + QLatin1String(ex::kDriveHiddenMark) + "*"},
                                     QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                  .isEmpty();
    };
    QProcess keeper;
    keeper.start(BRIVAN_CLI, ex::KeeperArguments(job));
    ASSERT_TRUE(keeper.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor(making, 20000));
    // Kept as the window's close does, then the window has gone.
    ::kill(static_cast<pid_t>(keeper.processId()), ex::KeepSignal());
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ex::KeeperTookOver(said += keeper.readAllStandardOutput()); }, 5000))
        << said.constData();
    keeper.closeReadChannel(QProcess::StandardOutput);
    // The keeper's one child is the tool.
    const QString keeperPid = QString::number(keeper.processId());
    QFile children("/proc/" + keeperPid + "/task/" + keeperPid + "/children");
    ASSERT_TRUE(children.open(QIODevice::ReadOnly));
    const qint64 tool = children.readAll().trimmed().split(' ').value(0).toLongLong();
    ASSERT_GT(tool, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(tool), SIGKILL), 0);
    ASSERT_TRUE(keeper.waitForFinished(20000));
    EXPECT_FALSE(making());
    EXPECT_EQ(Entries(parent), emptyFolder ? QStringList({"TRIP"}) : QStringList());
    if (emptyFolder) {
      EXPECT_TRUE(Entries(target).isEmpty()) << Entries(target).join(",").toStdString();
    }
    const QList<ex::TKeptJobReport> reports = ex::TakeKeptJobReports(dir_.path() + "/jobs");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].result, ex::TKeptJobReport::TResult::Failed);
    EXPECT_EQ(reports[0].target, target);
  }
}

// brivan-cli trips --export on the card's drive: the 7 clips' pictures in
// one file each, and the track as brivan-cli trips prints the trip's.
TEST_F(DriveExport, TheCommandSavesTheCardsDrive) {
  const std::string card = QFile::encodeName(kCard).toStdString();
  const std::string out = QFile::encodeName(dir_.path() + "/drive").toStdString();
  const CommandRun run = Trips({"--export", "1", out, card});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Saved: " + out + "\n", 0), 0u) << run.out;
  const QString stem = dir_.path() + "/drive/TRIP_20240531_123400";
  EXPECT_EQ(Pictures(stem + "_front.avi", "v:0"), 7 * 300);
  EXPECT_EQ(Pictures(stem + "_rear.avi", "v:0"), 7 * 300);
  EXPECT_TRUE(PlaysToTheEnd(stem + "_front.avi", 70));
  EXPECT_TRUE(PlaysToTheEnd(stem + "_rear.avi", 70));

  QFile gpx(stem + ".gpx");
  ASSERT_TRUE(gpx.open(QIODevice::ReadOnly));
  const CommandRun listed = Trips({"--format", "gpx", card});
  ASSERT_EQ(listed.code, 0);
  const std::string track = FirstTrack(listed.out);
  ASSERT_NE(track.find("<name>Trip 1</name>"), std::string::npos);
  EXPECT_EQ(FirstTrack(gpx.readAll().toStdString()), track);
  QFile csv(stem + ".csv");
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  EXPECT_EQ(csv.readAll().count('\n'), 1 + 70);  // the drive's 70 fixes
}

TEST_F(DriveExport, TheCommandsExitCodes) {
  const std::string card = QFile::encodeName(kCard).toStdString();
  const std::string root = QFile::encodeName(dir_.path()).toStdString();
  ASSERT_TRUE(QDir().mkpath(dir_.path() + "/full"));
  QFile(dir_.path() + "/full/x").open(QIODevice::WriteOnly);
  const struct {
    std::vector<std::string> args;
    int code;
    const char* err;
  } cases[] = {
      {{"--export", "4", root + "/a", card}, 2, "no trip 4 in the source (it has 3)"},
      {{"--export", "1", root + "/full", card}, 2, "exists and is not an empty folder"},
      {{"--export", "1", root + "/missing/a", card}, 2, "no such folder"},
      {{"--export", "one", root + "/a", card}, 2, "--export needs a trip number and a folder"},
      {{"--export", "1"}, 2, "--export needs a trip number and a folder"},
      {{"--composite", card}, 2, "--composite and --progress go with --export"},
      {{"--file", root + "/none.AVI"}, 2, "no such clip"},
      {{"--file", card + "/Normal/FILE240531_123400.AVI", card}, 2, "Usage"},
  };
  for (const auto& c : cases) {
    const CommandRun run = Trips(c.args);
    EXPECT_EQ(run.code, c.code) << c.args[0] << " " << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  EXPECT_EQ(Entries(dir_.path()), QStringList({"full"}));

  // --file names the clips to group, as the window does for one trip.
  const CommandRun two = Trips({"--file", card + "/Normal/FILE240531_123400.AVI", "--file",
                                card + "/Normal/FILE240531_123410.AVI"});
  EXPECT_EQ(two.code, 0) << two.err;
  EXPECT_EQ(two.out.rfind("1\t2024-05-31T12:34:00\t2024-05-31T12:34:20\t2\t", 0), 0u) << two.out;
}

// The side-by-side video over the whole trip: the front, the rear and the
// clock under it, one picture for each of the clips'.
TEST_F(DriveExport, MakesTheSideBySideVideoOnRequest) {
  const std::string card = QFile::encodeName(kCard).toStdString();
  const std::string out = QFile::encodeName(dir_.path() + "/parked").toStdString();
  const CommandRun run = Trips({"--export", "2", out, "--composite", "--progress", card});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("drive: 100%"), std::string::npos) << run.err;
  const QString file = dir_.path() + "/parked/TRIP_20240531_123710_composite.mp4";
  EXPECT_EQ(Pictures(file, "v:0"), 300);
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0", file});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.readAllStandardOutput().trimmed(), "1920,720");
}

// The streams come from the AVI header list without FFmpeg; a camera without
// a rear picture gets a front video alone (FFmpeg would refuse a rear file
// with no stream in it and the whole export with it).
TEST_F(DriveExport, AFrontOnlyCameraGetsAFrontVideoAlone) {
  EXPECT_EQ(ex::AviVideoStreams(kCard + "/Normal/FILE240531_123400.AVI"), 2);
  EXPECT_EQ(ex::AviVideoStreams(kCard + "/Manual/MANU240531_123440.MOV"), -1);
  QStringList files;
  for (const char* name : {"FILE240601_100000.AVI", "FILE240601_100001.AVI"}) {
    const QString clip = dir_.path() + "/" + name;
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "mpeg4",
                       "-f", "avi", "file:" + clip});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    files << clip;
  }
  EXPECT_EQ(ex::AviVideoStreams(files[0]), 1);
  const QString target = dir_.path() + "/drive";
  const ex::DriveExportOutcome made = ex::ExportDrive(RequestOf(files, target));
  ASSERT_TRUE(made.saved) << made.error.toStdString();
  EXPECT_EQ(made.files.filter("_rear").size(), 0);
  ASSERT_EQ(made.files.filter("_front.avi").size(), 1);
  EXPECT_EQ(Pictures(target + "/" + made.files.filter("_front.avi")[0], "v:0"), 50);
}

// A drive that starts with a MOV clip is joined in MOV, the AVI clip after it
// copied onto the MOV clip's time base first.
TEST_F(DriveExport, ADriveStartingWithAMovClipIsJoinedInMov) {
  const std::string card = QFile::encodeName(kCard).toStdString();
  const std::string out = QFile::encodeName(dir_.path() + "/drive").toStdString();
  const CommandRun run = Trips({"--export", "1", out, "--file", card + "/Manual/MANU240531_123440.MOV", "--file",
                                card + "/Normal/FILE240531_123450.AVI"});
  ASSERT_EQ(run.code, 0) << run.err;
  const QString stem = dir_.path() + "/drive/TRIP_20240531_123440";
  EXPECT_EQ(Pictures(stem + "_front.mov", "v:0"), 600);
  EXPECT_EQ(Pictures(stem + "_rear.mov", "v:0"), 600);
  EXPECT_TRUE(PlaysToTheEnd(stem + "_front.mov", 20));
}
