// brivan-cli evidence run as the user runs it: the package of a sample clip
// checks with sha256sum, lists every file, holds the clip unchanged, shows
// both pictures and the numbers in its side-by-side video; bad input leaves
// nothing behind and gets its exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST_F(EvidencePackage, ChecksWithSha256sumAndListsEveryFile) {
  EXPECT_TRUE(Sha256sumChecks(pkg_));
  const std::string original = "original/" + fs::path(clip_).filename().string();
  const std::set<std::string> expected = {original,     "front.avi",   "rear.avi",    "composite.mp4",
                                          "track.gpx",  "track.kml",   "telemetry.csv", "gsensor.csv",
                                          "map.png",    "gsensor.png", "report.html", "report.pdf"};
  EXPECT_EQ(FilesUnder(pkg_), expected);
  EXPECT_EQ(ListedIn(pkg_ / "SHA256SUMS"), expected);
  // The report vouches for every file but itself, with its hash.
  const std::string html = ReadFile((pkg_ / "report.html").string());
  const std::string sums = ReadFile((pkg_ / "SHA256SUMS").string());
  for (const std::string& f : expected) {
    if (f.rfind("report.", 0) == 0) continue;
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
