// brivan-cli evidence run as the user runs it: the package of a sample clip
// checks with sha256sum, lists every file, holds the clip unchanged with its
// time, shows both pictures and the numbers in its side-by-side video, and
// records who made it from where; the camera's clock is checked against GPS
// time; bad input leaves nothing behind and gets its exit code.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "cardmaker/process.h"
#include "cli/evidence_command.h"
#include "export/evidence_facts.h"
#include "support/damaged_clips.h"
#include "telemetry/decode.h"
#include "telemetry/readers.h"

extern char** environ;

namespace brivan::cardmaker {
namespace {

namespace fs = std::filesystem;
using namespace brivan::testing;

ProcessResult Cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BRIVAN_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, true);
}

fs::path FreshDir(const std::string& leaf) {
  const fs::path dir = fs::temp_directory_path() / "brivan_test_evidence" / leaf;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

double Duration(const fs::path& file) {
  const ProcessResult r = RunProcess({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                      "default=nw=1:nk=1", "file:" + file.string()},
                                     true);
  return std::atof(r.out.c_str());
}

// One picture at `seconds`, the part `crop` (an ffmpeg crop, or "null" for
// all of it) scaled to 160x90, as RGB bytes.
std::string Picture(const fs::path& file, const std::string& stream, double seconds, const std::string& crop) {
  return RunProcess({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", "file:" + file.string(), "-map",
                     stream, "-frames:v", "1", "-vf", crop + ",scale=160:90", "-f", "rawvideo", "-pix_fmt", "rgb24",
                     "-"},
                    true)
      .out;
}

double Distance(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    sum += std::abs(int(static_cast<uint8_t>(a[i])) - int(static_cast<uint8_t>(b[i])));
  return sum / static_cast<double>(a.size());
}

// The files under `dir`, relative, except SHA256SUMS.
std::set<std::string> FilesUnder(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != "SHA256SUMS") names.insert(fs::relative(e.path(), dir).string());
  return names;
}

std::set<std::string> ListedIn(const fs::path& sums) {
  std::set<std::string> names;
  std::istringstream lines(ReadFile(sums.string()));
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 66) names.insert(line.substr(66));
  return names;
}

bool Sha256sumChecks(const fs::path& dir) {
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  const ProcessResult r = RunProcess({"sha256sum", "--strict", "-c", "SHA256SUMS"}, true);
  fs::current_path(here);
  return r.Succeeded();
}

std::string Sha256Of(const fs::path& file) {
  return RunProcess({"sha256sum", "--", file.string()}, true).out.substr(0, 64);
}

// The package's hash as brivan-cli prints it; empty when it prints none.
std::string PrintedHash(const std::string& out) {
  std::smatch m;
  static const std::regex kLine("Package hash \\(SHA-256 of SHA256SUMS\\): ([0-9a-f]{64})\n");
  return std::regex_search(out, m, kLine) ? m[1].str() : std::string();
}

QJsonObject Json(const fs::path& file) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(file.string()))).object();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Nothing left beside OUTDIR: no hidden half-made package.
bool NoLeftovers(const fs::path& parent) {
  for (const auto& e : fs::directory_iterator(parent))
    if (e.path().filename().string().find(".evidence-") != std::string::npos) return false;
  return true;
}

class EvidencePackage : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (!pkg_.empty()) fs::remove_all(pkg_.parent_path());
  }
  static void SetUpTestSuite() {
    clip_ = SampleClip(".AVI");
    if (clip_.empty()) return;
    // ctest runs each test in a process of its own, at the same time.
    pkg_ = FreshDir("whole-" + std::to_string(::getpid())) / "package";
    made_ = Cli({"evidence", clip_, pkg_.string()});
  }
  void SetUp() override {
    if (clip_.empty()) GTEST_SKIP() << "no sample card";
    ASSERT_TRUE(made_.Succeeded()) << made_.err;
  }
  static std::string clip_;
  static fs::path pkg_;
  static ProcessResult made_;
};
std::string EvidencePackage::clip_;
fs::path EvidencePackage::pkg_;
ProcessResult EvidencePackage::made_;

// SHA256SUMS holds every file but the report, which shows SHA256SUMS's own
// hash; report.sha256 holds the report's. Every file is checked by one of them.
TEST_F(EvidencePackage, ChecksWithSha256sumAndListsEveryFile) {
  EXPECT_TRUE(Sha256sumChecks(pkg_));
  const std::string original = "original/" + fs::path(clip_).filename().string();
  const std::set<std::string> evidence = {original,     "front.avi",     "rear.avi",    "composite.mp4",
                                          "track.gpx",  "track.kml",     "telemetry.csv", "gsensor.csv",
                                          "map.png",    "gsensor.png",   "custody.json"};
  const std::set<std::string> report = {"report.html", "report.pdf"};
  std::set<std::string> all = evidence;
  all.insert(report.begin(), report.end());
  all.insert("report.sha256");
  EXPECT_EQ(FilesUnder(pkg_), all);
  EXPECT_EQ(ListedIn(pkg_ / "SHA256SUMS"), evidence);
  EXPECT_EQ(ListedIn(pkg_ / "report.sha256"), report);
  {
    const fs::path here = fs::current_path();
    fs::current_path(pkg_);
    EXPECT_TRUE(RunProcess({"sha256sum", "--strict", "-c", "report.sha256"}, true).Succeeded());
    fs::current_path(here);
  }
  // The package's hash: printed when it is made, and on the report's first
  // page, as sha256sum gives it for SHA256SUMS.
  const std::string packageHash = Sha256Of(pkg_ / "SHA256SUMS");
  EXPECT_EQ(PrintedHash(made_.out), packageHash) << made_.out;
  const std::string html = ReadFile((pkg_ / "report.html").string());
  EXPECT_NE(html.find("<th>Package hash (SHA-256 of SHA256SUMS)</th><td>" + packageHash + "</td>"),
            std::string::npos);
  if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
    const std::string page1 =
        RunProcess({"pdftotext", "-f", "1", "-l", "1", (pkg_ / "report.pdf").string(), "-"}, true).out;
    std::string joined;  // a hash may wrap in its cell
    for (const char c : page1)
      if (!std::isspace(static_cast<unsigned char>(c))) joined += c;
    EXPECT_NE(joined.find(packageHash), std::string::npos) << page1;
  }
  // The report vouches for every other file, with its hash.
  const std::string sums = ReadFile((pkg_ / "SHA256SUMS").string());
  for (const std::string& f : evidence) {
    const size_t at = sums.find("  " + f + "\n");
    ASSERT_NE(at, std::string::npos) << f;
    EXPECT_NE(html.find(sums.substr(at - 64, 64)), std::string::npos) << f;
  }
  EXPECT_EQ(ReadFile((pkg_ / original).string()), ReadFile(clip_));
  EXPECT_EQ(ReadFile((pkg_ / "report.pdf").string()).substr(0, 5), "%PDF-");
  // Into a pipe, without --progress: no progress lines at all.
  EXPECT_EQ(made_.err.find('%'), std::string::npos) << made_.err;
  EXPECT_EQ(made_.err.find("evidence: "), std::string::npos) << made_.err;
}

TEST_F(EvidencePackage, ReportAndTrackTellWhatTheClipHolds) {
  const telemetry::ReadResult read = telemetry::ReadAviTelemetry(clip_, telemetry::LocalTodayDays());
  ASSERT_FALSE(read.telemetry.gps.empty());
  EXPECT_EQ(Count(ReadFile((pkg_ / "track.gpx").string()), "<trkpt"), read.telemetry.gps.size());
  // One header line and one row per sample.
  EXPECT_EQ(Count(ReadFile((pkg_ / "gsensor.csv").string()), "\n"), read.telemetry.samples.size() + 1);
  // The track files name the clip, not where it lay on the maker's disk.
  const std::string name = fs::path(clip_).filename().string();
  const std::string csv = ReadFile((pkg_ / "telemetry.csv").string());
  EXPECT_EQ(Count(csv, "\n" + name + ","), read.telemetry.gps.size()) << csv;
  for (const char* file : {"telemetry.csv", "track.gpx", "track.kml", "gsensor.csv"})
    EXPECT_EQ(ReadFile((pkg_ / file).string()).find(fs::path(clip_).parent_path().string()), std::string::npos) << file;
  const std::string html = ReadFile((pkg_ / "report.html").string());
  const std::optional<QDateTime> start = exporting::CameraClockStart(clip_);
  ASSERT_TRUE(start);
  for (const std::string& needle :
       {fs::path(clip_).filename().string(), std::string("<td>Normal</td>"),
        exporting::ClockText(*start, 0).toStdString() + " to " + exporting::ClockText(*start, 10'000'000).toStdString(),
        exporting::GpsTimeText(read.telemetry, 0).toStdString(), exporting::PositionText(read.telemetry.gps.front()).toStdString(),
        exporting::PositionText(read.telemetry.gps.back()).toStdString(), std::string("ffmpeg version"),
        std::string("front from 0.000 s"), std::string("<img src=\"map.png\""), std::string("<img src=\"gsensor.png\"")})
    EXPECT_NE(html.find(needle), std::string::npos) << needle;
}

// Who made the package, when, with what, and where the clip came from, in
// custody.json and the report alike; the copy keeps the clip's time.
TEST_F(EvidencePackage, RecordOfCustodyTellsWhoWhenWithWhatAndWhere) {
  const QJsonObject custody = Json(pkg_ / "custody.json");
  const QJsonObject made = custody["made"].toObject(), clip = custody["clip"].toObject(),
                    volume = custody["volume"].toObject();
  const passwd* me = ::getpwuid(::geteuid());
  ASSERT_NE(me, nullptr);
  EXPECT_TRUE(made["user"].toString().startsWith(QString::fromLocal8Bit(me->pw_name)));
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(made["host"].toString(), QString::fromLocal8Bit(host));
  const QDateTime at = QDateTime::fromString(made["at_utc"].toString(), Qt::ISODate);
  ASSERT_TRUE(at.isValid()) << made["at_utc"].toString().toStdString();
  EXPECT_LT(std::llabs(at.secsTo(QDateTime::currentDateTimeUtc())), 600);
  EXPECT_TRUE(made["program"].toString().startsWith("brivan-cli "));
  EXPECT_TRUE(made["ffmpeg_libraries"].toString().contains("libavformat"));
  EXPECT_TRUE(made["ffmpeg_tool"].toString().startsWith("ffmpeg version"));

  struct stat found {}, copy {};
  ASSERT_EQ(::stat(clip_.c_str(), &found), 0);
  const fs::path original = pkg_ / "original" / fs::path(clip_).filename();
  ASSERT_EQ(::stat(original.c_str(), &copy), 0);
  EXPECT_EQ(copy.st_mtim.tv_sec, found.st_mtim.tv_sec);
  EXPECT_EQ(copy.st_mtim.tv_nsec, found.st_mtim.tv_nsec);
  EXPECT_EQ(clip["path"].toString().toStdString(), fs::canonical(clip_).string());
  EXPECT_EQ(clip["size_bytes"].toInteger(), found.st_size);
  EXPECT_EQ(clip["modified_unix_ns"].toString().toLongLong(),
            static_cast<long long>(found.st_mtim.tv_sec) * 1'000'000'000 + found.st_mtim.tv_nsec);
  EXPECT_EQ(clip["sha256"].toString().toStdString(), Sha256Of(clip_));

  // The sample card is a folder on this machine's disk: its volume is the
  // one that holds the folder, and the path on it ends as the clip's does.
  ASSERT_TRUE(volume["found"].toBool());
  const std::string onVolume = volume["path_on_volume"].toString().toStdString();
  EXPECT_EQ(onVolume, fs::canonical(clip_).string().substr(fs::canonical(clip_).string().size() - onVolume.size()));
  EXPECT_EQ(onVolume.substr(onVolume.size() - 29), "/Normal/FILE240531_123400.AVI");

  const std::string html = ReadFile((pkg_ / "report.html").string());
  for (const std::string& needle :
       {std::string("<h2>Record of custody</h2>"), "<td>" + made["user"].toString().toStdString() + " on " +
                                                      made["host"].toString().toStdString() + "</td>",
        "<td>" + clip["path"].toString().toStdString() + "</td>", "<td>" + std::to_string(found.st_size) + " bytes</td>",
        clip["modified_utc"].toString().toStdString() + "; the copy in original/ keeps it", "<td>" + onVolume + "</td>"})
    EXPECT_NE(html.find(needle), std::string::npos) << needle;
}

TEST_F(EvidencePackage, CompositeShowsBothPicturesAndTheNumbers) {
  const fs::path video = pkg_ / "composite.mp4";
  EXPECT_NEAR(Duration(video), 10.0, 0.1);
  const std::string codec = RunProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,pix_fmt,width,height",
                                        "-of", "compact", "file:" + video.string()},
                                       true)
                                .out;
  EXPECT_NE(codec.find("codec_name=h264|width=1920|height=720|pix_fmt=yuv420p"), std::string::npos) << codec;
  EXPECT_NE(codec.find("codec_name=aac"), std::string::npos) << codec;
  const double at = 4.5;
  const std::string front = Picture(video, "0:v", at, "crop=1280:720:0:0");
  const std::string rear = Picture(video, "0:v", at, "crop=640:360:1280:0");
  const std::string frontRef = Picture(clip_, "0:0", at, "null");
  const std::string rearRef = Picture(clip_, "0:2", at, "null");
  EXPECT_LT(Distance(front, frontRef), 12);
  EXPECT_LT(Distance(rear, rearRef), 12);
  EXPECT_GT(Distance(front, rearRef), 30);  // the check can tell the two apart
  // Under the rear picture: white text on black, changing with the second.
  const std::string text = Picture(video, "0:v", at, "crop=640:360:1280:360");
  size_t white = 0;
  for (size_t i = 0; i + 2 < text.size(); i += 3)
    if (uint8_t(text[i]) > 160 && uint8_t(text[i + 1]) > 160 && uint8_t(text[i + 2]) > 160) ++white;
  EXPECT_GT(white, 100u);
  EXPECT_GT(Distance(text, Picture(video, "0:v", 1.5, "crop=640:360:1280:360")), 0.5);
}

TEST(Evidence, RangeCopiesStartAtTheKeyframeAndCompositeKeepsTheRange) {
  const std::string clip = SampleClip(".AVI");
  if (clip.empty()) GTEST_SKIP() << "no sample card";
  const fs::path pkg = FreshDir("range") / "package";
  const ProcessResult r = Cli({"evidence", "--progress", "--from", "2.5", "--to", "6", clip, pkg.string()});
  ASSERT_TRUE(r.Succeeded()) << r.err;
  EXPECT_TRUE(Sha256sumChecks(pkg));
  // --progress, as the window reads it: one percent for the whole package,
  // rising from the copy through the composite to 100, never back.
  std::vector<int> percents;
  std::istringstream lines(r.err);
  std::smatch m;
  static const std::regex kLine("evidence: (\\d+)%");
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    percents.push_back(std::stoi(m[1]));
  }
  ASSERT_GE(percents.size(), 3u) << r.err;
  for (size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i], percents[i - 1]) << r.err;
  EXPECT_LE(percents.front(), cli::kCopyShare);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_NEAR(Duration(pkg / "composite.mp4"), 3.5, 0.1);
  // The sample clips have a keyframe each second: the copies start at 2 s.
  EXPECT_NEAR(Duration(pkg / "front.avi"), 4.0, 0.1);
  const std::string html = ReadFile((pkg / "report.html").string());
  EXPECT_NE(html.find("front from 2.000 s, rear from 2.000 s"), std::string::npos);
  EXPECT_NE(html.find("2.500 s to 6.000 s"), std::string::npos);
  // The track files hold the seconds the range touches, 2 to 5, numbered as
  // in the whole clip, and say so.
  const std::string name = fs::path(clip).filename().string();
  const std::string csv = ReadFile((pkg / "telemetry.csv").string());
  EXPECT_EQ(Count(csv, "\n"), 5u) << csv;
  for (int second = 2; second <= 5; ++second)
    EXPECT_NE(csv.find("\n" + name + "," + std::to_string(second) + ","), std::string::npos) << csv;
  EXPECT_EQ(Count(ReadFile((pkg / "track.gpx").string()), "<trkpt"), 4u);
  EXPECT_NE(ReadFile((pkg / "track.gpx").string()).find("<name>" + name + ", 2.500 s to 6.000 s</name>"),
            std::string::npos);
  const telemetry::ReadResult read = telemetry::ReadAviTelemetry(clip, telemetry::LocalTodayDays());
  const size_t samples = read.telemetry.samples.size();  // spread evenly over the clip's 10 s
  const std::string g = ReadFile((pkg / "gsensor.csv").string());
  std::istringstream rows(g);
  std::string row;
  std::getline(rows, row);  // the header
  size_t count = 0;
  while (std::getline(rows, row)) {
    const double second = std::stod(row.substr(row.find(',') + 1));
    EXPECT_GE(second, 2.5 - 10.0 / samples) << row;
    EXPECT_LT(second, 6.0) << row;
    ++count;
  }
  EXPECT_NEAR(double(count), samples * 0.35, 2.0);
  EXPECT_NE(html.find("The track files (track.gpx, track.kml, telemetry.csv, gsensor.csv) hold the range only"),
            std::string::npos);
}

// The camera names a clip after its own clock, kept in local time: the
// report gives both clocks and their difference, and warns when no time
// zone explains it, as when a clip was renamed. The sample clip's name and
// its GPS time agree to the second.
TEST(Evidence, RenamedClipGetsTheClockWarning) {
  const std::string clip = SampleClip(".AVI");
  if (clip.empty()) GTEST_SKIP() << "no sample card";
  const fs::path dir = FreshDir("renamed");
  struct Case {
    const char* name;
    bool warned;
    const char* says;
  } cases[] = {
      {"FILE240531_123400.AVI", false, "camera ahead by +0 h 00 min 00 s (the time zone UTC+00:00)"},
      {"FILE240531_213400.AVI", false, "camera ahead by +9 h 00 min 00 s (the time zone UTC+09:00)"},
      {"FILE240531_180400.AVI", false, "(the time zone UTC+05:30)"},
      {"FILE240531_123402.AVI", false, "(the time zone UTC+00:00 and 2 s more)"},
      {"FILE240531_033358.AVI", false, "(the time zone UTC-09:00 and 2 s less)"},
      {"FILE240531_033357.AVI", true, "(the time zone UTC-09:00 and 3 s less)"},
      {"FILE240531_123403.AVI", true, "differ by +0 h 00 min 03 s, which no time zone explains"},
      {"FILE240531_124100.AVI", true, "differ by +0 h 07 min 00 s, which no time zone explains"},
      {"FILE240601_123400.AVI", true, "(no time zone lies +24 h 00 min 00 s from UTC)"},
      {"FILE230531_123400.AVI", true, "no time zone lies -8784 h 00 min 00 s from UTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path renamed = dir / c.name;
    fs::copy_file(clip, renamed, fs::copy_options::overwrite_existing);
    const fs::path pkg = dir / (std::string(c.name) + " package");
    const ProcessResult r = Cli({"evidence", "--no-composite", renamed.string(), pkg.string()});
    ASSERT_TRUE(r.Succeeded()) << r.err;
    const std::string html = ReadFile((pkg / "report.html").string());
    EXPECT_NE(html.find(c.says), std::string::npos) << html;
    EXPECT_EQ(html.find("Warning: the camera&#x27;s clock") != std::string::npos ||
                  html.find("Warning: the camera's clock") != std::string::npos,
              c.warned)
        << html;
    // Both clocks are given, the name's and the satellites'.
    EXPECT_NE(html.find("<th>Camera clock (from the file name)</th>"), std::string::npos);
    EXPECT_NE(html.find("<th>GPS time (UTC)</th><td>2024-05-31T12:34:00Z to 2024-05-31T12:34:09Z</td>"),
              std::string::npos);
  }
  // The composite's text under the rear picture carries both clocks each second.
  const telemetry::ReadResult read = telemetry::ReadAviTelemetry(clip, telemetry::LocalTodayDays());
  const auto lines = exporting::SecondLines(read.telemetry, exporting::CameraClockStart("FILE240531_213400.AVI"),
                                            10'000'000);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[3].at(0), QStringLiteral("2024-05-31 21:34:03"));
  EXPECT_EQ(lines[3].at(1), QStringLiteral("GPS 2024-05-31 12:34:03Z"));
}

// A clip on a card of its own, as the user's card in a reader is: a file
// system image mounted through a loop device (root only). The record names
// the card's label and UUID, the path on it and the device under it.
TEST(Evidence, CustodyNamesTheCardTheClipCameFrom) {
  const std::string clip = SampleClip(".AVI");
  if (clip.empty()) GTEST_SKIP() << "no sample card";
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a card image needs root";
  const fs::path dir = FreshDir("card");
  const fs::path image = dir / "card.img", mnt = dir / "mnt";
  fs::create_directory(mnt);
  const std::string uuid = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
  ASSERT_TRUE(RunProcess({"truncate", "-s", "32M", image.string()}).Succeeded());
  if (!RunProcess({"mkfs.ext4", "-q", "-F", "-L", "DASHCAM", "-U", uuid, image.string()}, true).Succeeded())
    GTEST_SKIP() << "no mkfs.ext4";
  if (!RunProcess({"mount", "-o", "loop", image.string(), mnt.string()}, true).Succeeded())
    GTEST_SKIP() << "a loop device cannot be mounted here";
  struct Unmount {
    fs::path at;
    ~Unmount() { RunProcess({"umount", at.string()}, true); }
  } unmount{mnt};
  fs::create_directory(mnt / "Normal");
  const fs::path onCard = mnt / "Normal" / "FILE240531_123400.AVI";
  fs::copy_file(clip, onCard);
  const ProcessResult r = Cli({"evidence", "--no-composite", onCard.string(), (dir / "pkg").string()});
  ASSERT_TRUE(r.Succeeded()) << r.err;
  const QJsonObject volume = Json(dir / "pkg" / "custody.json")["volume"].toObject();
  EXPECT_EQ(volume["path_on_volume"].toString(), QStringLiteral("/Normal/FILE240531_123400.AVI"));
  EXPECT_EQ(volume["mount_point"].toString().toStdString(), fs::canonical(mnt).string());
  EXPECT_EQ(volume["filesystem"].toString(), QStringLiteral("ext4"));
  EXPECT_EQ(volume["label"].toString(), QStringLiteral("DASHCAM"));
  EXPECT_EQ(volume["uuid"].toString().toStdString(), uuid);
  EXPECT_EQ(volume["hardware"].toObject()["Loop device backed by"].toString().toStdString(),
            fs::canonical(image).string());
  const std::string html = ReadFile((dir / "pkg" / "report.html").string());
  EXPECT_NE(html.find("<th>Volume label</th><td>DASHCAM</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<th>Volume UUID</th><td>" + uuid + "</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<th>Path on the volume</th><td>/Normal/FILE240531_123400.AVI</td>"), std::string::npos);
}

// An empty folder the user made for the package stays theirs: the same
// folder, its owner and mode, with the package in it.
TEST(Evidence, TheUsersEmptyFolderKeepsItsOwnerAndMode) {
  const std::string clip = SampleClip(".AVI");
  if (clip.empty()) GTEST_SKIP() << "no sample card";
  const fs::path dir = FreshDir("users-folder");
  const fs::path mine = dir / "for the insurer";
  fs::create_directory(mine);
  ASSERT_EQ(::chmod(mine.c_str(), 02770), 0);
  // Run as root (sudo), the folder still belongs to the user who made it.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(mine.c_str(), &before), 0);
  const ProcessResult r = Cli({"evidence", "--no-composite", clip, mine.string()});
  ASSERT_TRUE(r.Succeeded()) << r.err;
  struct stat after {};
  ASSERT_EQ(::stat(mine.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_TRUE(Sha256sumChecks(mine));
  EXPECT_TRUE(fs::exists(mine / "original" / fs::path(clip).filename()));
  for (const auto& e : fs::directory_iterator(mine))
    EXPECT_EQ(e.path().filename().string().find(".evidence-"), std::string::npos) << e.path();
  EXPECT_TRUE(NoLeftovers(dir));
}

// The whole package's percent: the copies a small first share, the composite
// the rest; without a composite the copies are all of it.
TEST(Evidence, PackagePercentWeighsTheStepsAndNeverFalls) {
  struct Case {
    int copy, composite;
    bool withComposite;
    int whole;
  } cases[] = {{0, 0, true, 0},      {100, 0, true, cli::kCopyShare}, {100, 100, true, 100},
               {50, 0, false, 50},   {100, 0, false, 100},       {0, 100, true, 100 - cli::kCopyShare}};
  for (const Case& c : cases)
    EXPECT_EQ(cli::PackagePercent(c.copy, c.composite, c.withComposite), c.whole) << c.copy << " " << c.composite;
  // The two steps run side by side: any step forward moves the whole on or keeps it.
  for (int copy = 0; copy <= 100; ++copy)
    for (int comp = 0; comp <= 100; ++comp) {
      const int here = cli::PackagePercent(copy, comp, true);
      EXPECT_GE(cli::PackagePercent(std::min(copy + 1, 100), comp, true), here);
      EXPECT_GE(cli::PackagePercent(copy, std::min(comp + 1, 100), true), here);
    }
}

// On a terminal the progress is one line, rewritten in place, ended before
// the list of files.
TEST(Evidence, ATerminalSeesOneProgressLine) {
  const std::string clip = SampleClip(".AVI");
  if (clip.empty()) GTEST_SKIP() << "no sample card";
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs script(1) for a terminal";
  const fs::path dir = FreshDir("terminal");
  const fs::path pkg = dir / "package", log = dir / "terminal.txt";
  // script(1) gives the command a terminal and keeps what it wrote there.
  const std::string command = std::string("'") + BRIVAN_CLI + "' evidence --no-composite '" + clip + "' '" +
                              pkg.string() + "' 2>&1 >/dev/null";
  const ProcessResult r = RunProcess({"script", "-qec", command, log.string()}, true);
  ASSERT_TRUE(r.Succeeded()) << r.err << r.out;
  const std::string seen = ReadFile(log.string());
  EXPECT_NE(seen.find("\revidence: 100%\r\n"), std::string::npos) << seen;  // the terminal ends its line
  size_t lineEnds = 0;
  for (size_t at = seen.find("evidence: "); at != std::string::npos; at = seen.find("evidence: ", at + 1))
    if (seen.find('\n', at) < seen.find("evidence: ", at + 1)) ++lineEnds;
  EXPECT_EQ(lineEnds, 1u) << seen;
}

TEST(Evidence, BadArgumentsTouchNothing) {
  const std::string clip = SampleClip(".AVI");
  if (clip.empty()) GTEST_SKIP() << "no sample card";
  const fs::path dir = FreshDir("bad");
  fs::create_directory(dir / "full");
  WriteFile((dir / "full" / "keep.txt").string(), "mine");
  struct Case {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{"--to", "20", clip, (dir / "a").string()}, "lies outside the clip"},
      {{"--from", "10.5", clip, (dir / "a").string()}, "lies outside the clip"},
      {{"--from", "7", "--to", "3", clip, (dir / "a").string()}, "before --to"},
      {{"--from", "-1", clip, (dir / "a").string()}, "needs seconds"},
      {{"--from", "nan", clip, (dir / "a").string()}, "needs seconds"},
      {{(dir / "missing.AVI").string(), (dir / "a").string()}, "no such clip"},
      {{clip, (dir / "full").string()}, "not an empty folder"},
      {{clip, (dir / "no" / "such" / "a").string()}, "its folder does not exist"},
      {{"--bogus", clip, (dir / "a").string()}, "unknown option"},
      {{clip}, "Usage"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"evidence"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.exit_code, 2) << c.why;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "a")) << c.why;
    EXPECT_TRUE(NoLeftovers(dir)) << c.why;
  }
  EXPECT_EQ(ReadFile((dir / "full" / "keep.txt").string()), "mine");
}

TEST(Evidence, ClipWithoutTelemetryOrRearGetsAPackageThatSaysSo) {
  const fs::path dir = FreshDir("plain");
  const fs::path clip = dir / "plain.avi";
  ASSERT_TRUE(RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=3",
                          "-f", "lavfi", "-i", "sine=duration=3", "-c:v", "mpeg4", "-g", "30", "-c:a", "pcm_s16le",
                          "-shortest", clip.string()})
                  .Succeeded());
  const ProcessResult r = Cli({"evidence", clip.string(), (dir / "pkg").string()});
  ASSERT_TRUE(r.Succeeded()) << r.err;
  EXPECT_TRUE(Sha256sumChecks(dir / "pkg"));
  const std::set<std::string> files = FilesUnder(dir / "pkg");
  for (const char* absent : {"rear.avi", "track.gpx", "track.kml", "telemetry.csv", "gsensor.csv"})
    EXPECT_EQ(files.count(absent), 0u) << absent;
  for (const char* present : {"front.avi", "composite.mp4", "map.png", "gsensor.png", "report.pdf"})
    EXPECT_EQ(files.count(present), 1u) << present;
  const std::string html = ReadFile((dir / "pkg" / "report.html").string());
  EXPECT_NE(html.find("carries no GPS or G-sensor data"), std::string::npos);
  // It plays whole: no word of damage.
  EXPECT_EQ(html.find("damaged"), std::string::npos) << html;
  EXPECT_EQ(html.find("plays up to"), std::string::npos) << html;
  EXPECT_NE(html.find("no rear picture"), std::string::npos);
  EXPECT_NEAR(Duration(dir / "pkg" / "composite.mp4"), 3.0, 0.1);
}

// A clip whose GPS block claims about 2 GB: the report says its telemetry is
// damaged, and the track holds no fix off the earth or faster than a car.
TEST(Evidence, LyingTelemetryIsSaidInTheReport) {
  const std::string clip = SampleClip(".AVI");
  if (clip.empty()) GTEST_SKIP() << "no sample card";
  const fs::path dir = FreshDir("lying");
  const fs::path lying = dir / "lying.AVI";
  WriteFile(lying.string(), AviGpsSizeClaiming(clip));
  const ProcessResult r = Cli({"evidence", "--no-composite", lying.string(), (dir / "pkg").string()});
  ASSERT_TRUE(r.Succeeded()) << r.err;
  const std::string html = ReadFile((dir / "pkg" / "report.html").string());
  EXPECT_NE(html.find("GPS and G-sensor data is damaged (The GPS and G-sensor blocks claim sizes"), std::string::npos)
      << html;
  EXPECT_EQ(html.find("it plays up to"), std::string::npos);
  const std::string csv = ReadFile((dir / "pkg" / "telemetry.csv").string());
  EXPECT_EQ(csv.find("e+"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("nan"), std::string::npos) << csv;
}

TEST(Evidence, DamagedClipWithAHostileNameIsPackedAsFarAsItPlays) {
  const std::string clip = SampleClip(".AVI");
  if (clip.empty()) GTEST_SKIP() << "no sample card";
  const fs::path dir = FreshDir("damaged");
  const fs::path cut = dir / "-cut ;&| 'q\" ü.AVI";
  WriteFile(cut.string(), CutAt(clip, 60));
  const fs::path out = dir / "-out ;&| 'q\" ü";
  const ProcessResult r = Cli({"evidence", "--", cut.string(), out.string()});
  ASSERT_TRUE(r.Succeeded()) << r.err;
  EXPECT_TRUE(Sha256sumChecks(out));
  EXPECT_EQ(ReadFile((out / "original" / cut.filename()).string()), ReadFile(cut.string()));
  const std::string html = ReadFile((out / "report.html").string());
  std::smatch m;
  const std::regex plays("it plays up to ([0-9.]+) s");
  ASSERT_TRUE(std::regex_search(html, m, plays)) << html;
  const double playsS = std::stod(m[1]);
  EXPECT_GT(playsS, 1.0);
  EXPECT_LT(playsS, 10.0);
  EXPECT_NEAR(Duration(out / "composite.mp4"), playsS, 0.1);
  // The hostile name is shown as text, never as markup.
  EXPECT_NE(html.find("-cut ;&amp;| 'q&quot; ü.AVI"), std::string::npos);
}

// The camera writes its blocks at the clip's end, and the package reads them
// there at once; bytes after them (a card's slack copied along) put them
// further up, where only the search of the whole clip finds them.
TEST(Evidence, BlocksFurtherUpThanTheClipsEndAreStillRead) {
  const std::string clip = SampleClip(".AVI");
  if (clip.empty()) GTEST_SKIP() << "no sample card";
  const fs::path dir = FreshDir("padded");
  // One path for both, which the track files name.
  const fs::path copy = dir / fs::path(clip).filename();
  const std::string bytes = ReadFile(clip);
  for (const char* kind : {"plain", "padded"}) {
    WriteFile(copy.string(), kind == std::string("plain") ? bytes : bytes + std::string(3 << 20, 'x'));
    const ProcessResult r = Cli({"evidence", "--no-composite", copy.string(), (dir / kind).string()});
    ASSERT_TRUE(r.Succeeded()) << r.err;
    EXPECT_TRUE(Sha256sumChecks(dir / kind)) << kind;
  }
  for (const char* file : {"track.gpx", "track.kml", "telemetry.csv", "gsensor.csv", "map.png", "gsensor.png"}) {
    const std::string plain = ReadFile((dir / "plain" / file).string());
    EXPECT_FALSE(plain.empty()) << file;
    EXPECT_EQ(ReadFile((dir / "padded" / file).string()), plain) << file;
  }
}

// A folder that cannot take the package: a full disk, a read-only one.
TEST(Evidence, FullOrReadOnlyDiskFailsAndLeavesNothing) {
  const std::string clip = SampleClip(".AVI");
  if (clip.empty()) GTEST_SKIP() << "no sample card";
  struct Case {
    const char* options;
    const char* why;
  } cases[] = {{"size=4m", "No space left on device"}, {"size=64m,ro", "Read-only file system"}};
  for (const Case& c : cases) {
    const fs::path mnt = FreshDir("mount");
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, c.options) != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    const ProcessResult r = Cli({"evidence", clip, (mnt / "pkg").string()});
    EXPECT_EQ(r.exit_code, 1) << c.options;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(mnt)) << c.options;
    ::umount(mnt.c_str());
  }
}

TEST(Evidence, InterruptRemovesTheUnfinishedPackage) {
  const std::string clip = SampleClip(".AVI");
  if (clip.empty()) GTEST_SKIP() << "no sample card";
  const fs::path dir = FreshDir("interrupt");
  const std::string out = (dir / "pkg").string();
  std::vector<char*> argv = {const_cast<char*>(BRIVAN_CLI), const_cast<char*>("evidence"),
                             const_cast<char*>(clip.c_str()), const_cast<char*>(out.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, BRIVAN_CLI, nullptr, nullptr, argv.data(), environ), 0);
  // Wait until the composite is being made: the hidden folder holds front.avi.
  bool started = false;
  for (int i = 0; i < 400 && !started; ++i) {
    for (const auto& e : fs::directory_iterator(dir))
      if (fs::exists(e.path() / "front.avi")) started = true;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(started);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
}  // namespace brivan::cardmaker
