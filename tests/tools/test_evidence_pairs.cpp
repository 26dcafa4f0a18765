// brivan-cli evidence on a camera that writes front and rear to MP4 files of
// their own, run as the user runs it: both files are kept and hashed, each
// camera's pictures are copied from its own file (the rear at the range's
// moments), the side-by-side video shows both cameras on one moment, the
// receiver's check passes and finds a changed rear file; a rear that is
// missing, holds no picture or is alone gets a package that says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cardmaker/process.h"

namespace brivan::cardmaker {
namespace {

namespace fs = std::filesystem;

ProcessResult Cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BRIVAN_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, true);
}

fs::path FreshDir(const std::string& leaf) {
  const fs::path dir = fs::temp_directory_path() / "brivan_test_evidence_pairs" / (leaf + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Sha256Of(const fs::path& file) {
  return RunProcess({"sha256sum", "--", file.string()}, true).out.substr(0, 64);
}

bool Sha256sumChecks(const fs::path& dir) {
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  const ProcessResult r = RunProcess({"sha256sum", "--strict", "-c", "SHA256SUMS"}, true);
  fs::current_path(here);
  return r.Succeeded();
}

std::set<std::string> FilesUnder(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

// One camera's MP4 file whose pictures carry their number (front grey
// 40 + 3n, rear 220 - 3n), 60 pictures at 30 a second, a keyframe every 12;
// the front with sound, as the camera writes it.
void NumberedCameraFile(const fs::path& path, bool rear, const char* codec = "libx264") {
  const std::string lum = rear ? "220-3*N" : "40+3*N";
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "color=black:s=64x36:r=30:d=2,format=yuv420p,geq=lum='" + lum + "':cb=128:cr=128"};
  if (!rear)
    args.insert(args.end(), {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-map", "0:v", "-map", "1:a", "-c:a", "aac"});
  args.insert(args.end(), {"-t", "2", "-c:v", codec, "-qp", "0", "-g", "12", "-bf", "0", "-pix_fmt", "yuv420p"});
  if (std::string(codec) == "libx265") args.insert(args.end(), {"-x265-params", "log-level=error:lossless=1"});
  args.push_back(path.string());
  ASSERT_TRUE(RunProcess(args, true).Succeeded()) << path;
}

// The grey level in the middle of each picture of `region` (an ffmpeg crop)
// of a file's first picture stream, from `seconds` on, `count` pictures at
// most (0: all).
std::vector<int> Greys(const fs::path& file, const std::string& region, double seconds = 0, int count = 0) {
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", "file:" + file.string(),
                                   "-map", "0:v:0", "-vf", region + ",scale=8:8:flags=area,format=gray"};
  if (count > 0) args.insert(args.end(), {"-frames:v", std::to_string(count)});
  args.insert(args.end(), {"-f", "rawvideo", "-"});
  const std::string out = RunProcess(args, true).out;
  std::vector<int> greys;
  for (size_t at = 0; at + 64 <= out.size(); at += 64) greys.push_back(static_cast<uint8_t>(out[at + 27]));
  return greys;
}

// The numbers of those pictures; -1 for black (no picture there).
std::vector<int> Numbers(const std::vector<int>& greys, bool rear) {
  std::vector<int> n;
  for (const int g : greys) {
    const double y = g * 219.0 / 255.0 + 16.0;  // back to the stored grey level
    n.push_back(g < 12 ? -1 : static_cast<int>(std::lround(rear ? (220.0 - y) / 3.0 : (y - 40.0) / 3.0)));
  }
  return n;
}

std::vector<int> Pictures(int from, int count) {
  std::vector<int> v;
  for (int k = 0; k < count; ++k) v.push_back(from + k);
  return v;
}

std::string Codec(const fs::path& file) {
  return RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name", "-of",
                     "default=nw=1:nk=1", "file:" + file.string()},
                    true)
      .out;
}

QJsonObject Json(const fs::path& file) { return QJsonDocument::fromJson(QByteArray::fromStdString(Read(file))).object(); }

constexpr char kFront[] = "2024_0531_123404_F.MP4";
constexpr char kRear[] = "2024_0531_123405_R.MP4";  // began a second after the front

TEST(EvidencePairs, BothFilesAreKeptCopiedOnTheirOwnTimeAndComposedOnOneMoment) {
  const fs::path card = FreshDir("whole") / "Normal";
  fs::create_directories(card);
  NumberedCameraFile(card / kFront, false);
  NumberedCameraFile(card / kRear, true);
  const fs::path pkg = card.parent_path() / "package";
  // The user names the front: its rear is found as the list pairs it.
  const ProcessResult made = Cli({"evidence", (card / kFront).string(), pkg.string()});
  ASSERT_TRUE(made.Succeeded()) << made.err;
  EXPECT_TRUE(Sha256sumChecks(pkg));

  const std::set<std::string> files = FilesUnder(pkg);
  for (const std::string& present : {std::string("original/") + kFront, std::string("original/") + kRear,
                                     std::string("front.mp4"), std::string("rear.mp4"), std::string("composite.mp4"),
                                     std::string("custody.json"), std::string("report.html")})
    EXPECT_EQ(files.count(present), 1u) << present;
  for (const char* absent : {"front.avi", "rear.avi"}) EXPECT_EQ(files.count(absent), 0u) << absent;
  EXPECT_EQ(Read(pkg / "original" / kFront), Read(card / kFront));
  EXPECT_EQ(Read(pkg / "original" / kRear), Read(card / kRear));

  // Both sources' hashes, in SHA256SUMS, the report's source facts and custody.json.
  const std::string frontHash = Sha256Of(card / kFront), rearHash = Sha256Of(card / kRear);
  const std::string sums = Read(pkg / "SHA256SUMS");
  EXPECT_NE(sums.find(frontHash + "  original/" + kFront + "\n"), std::string::npos) << sums;
  EXPECT_NE(sums.find(rearHash + "  original/" + kRear + "\n"), std::string::npos) << sums;
  const std::string html = Read(pkg / "report.html");
  EXPECT_NE(html.find(std::string("<th>Front file</th><td>") + kFront + ", SHA-256 " + frontHash), std::string::npos);
  EXPECT_NE(html.find(std::string("<th>Rear file</th><td>") + kRear + ", SHA-256 " + rearHash +
                      "; began 1.000 s after the front"),
            std::string::npos);
  EXPECT_NE(html.find("<td>Normal</td>"), std::string::npos);
  EXPECT_NE(html.find("the stream copies are MP4 files, the container the camera wrote"), std::string::npos);
  EXPECT_NE(html.find("2024-05-31 12:34:04"), std::string::npos);  // the camera's clock, from the name
  const QJsonObject custody = Json(pkg / "custody.json");
  EXPECT_EQ(custody["clip"].toObject()["sha256"].toString().toStdString(), frontHash);
  EXPECT_EQ(custody["rear_file"].toObject()["sha256"].toString().toStdString(), rearHash);
  EXPECT_EQ(custody["rear_file"].toObject()["original"].toString().toStdString(), std::string("original/") + kRear);

  // Each copy from its own file, as the camera coded it: the front whole, the
  // rear over the front's two seconds, which are its first.
  EXPECT_EQ(Codec(pkg / "front.mp4"), "h264\n");
  EXPECT_EQ(Codec(pkg / "rear.mp4"), "h264\n");
  EXPECT_EQ(Numbers(Greys(pkg / "front.mp4", "null"), false), Pictures(0, 60));
  EXPECT_EQ(Numbers(Greys(pkg / "rear.mp4", "null"), true), Pictures(0, 30));

  // The side-by-side video on one moment: before the rear began its place
  // is black; then front picture n beside rear picture n - 30.
  const fs::path video = pkg / "composite.mp4";
  const std::string front = "crop=1280:720:0:0", rear = "crop=640:360:1280:0";
  const std::vector<int> early = Numbers(Greys(video, rear, 0.4, 1), true);
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0], -1);
  // (The composite is coded with loss: a grey may be off by a step of the three a picture.)
  const std::vector<int> f = Numbers(Greys(video, front, 1.5, 6), false), r = Numbers(Greys(video, rear, 1.5, 6), true);
  ASSERT_EQ(f.size(), 6u);
  ASSERT_EQ(r.size(), 6u);
  for (size_t k = 0; k < f.size(); ++k) {
    EXPECT_NEAR(f[k], 45 + int(k), 1) << k;
    EXPECT_NEAR(r[k], f[k] - 30, 1) << k << ": front " << f[k];
  }

  // The receiver's check: intact, then a changed rear file is named.
  const ProcessResult verified = Cli({"verify", pkg.string()});
  EXPECT_TRUE(verified.Succeeded()) << verified.out << verified.err;
  {
    std::fstream rearCopy(pkg / "original" / kRear, std::ios::in | std::ios::out | std::ios::binary);
    rearCopy.seekp(100);
    rearCopy.put('\x5a');
  }
  const ProcessResult altered = Cli({"verify", pkg.string()});
  EXPECT_EQ(altered.exit_code, 1) << altered.out;
  EXPECT_NE(altered.out.find(std::string("original/") + kRear), std::string::npos) << altered.out;
  fs::remove_all(card.parent_path());
}

// H.265 stays H.265; a range takes the same moments of the rear's file, and
// naming the rear finds its front.
TEST(EvidencePairs, AnH265RangeIsCopiedAsItIsFromEachFilesOwnMoments) {
  const fs::path dir = FreshDir("hevc");
  NumberedCameraFile(dir / "20240531_123400_EF.mp4", false, "libx265");
  NumberedCameraFile(dir / "20240531_123401_ER.mp4", true, "libx265");
  const fs::path pkg = dir / "package";
  const ProcessResult made =
      Cli({"evidence", "--from", "1.2", "--to", "1.9", (dir / "20240531_123401_ER.mp4").string(), pkg.string()});
  ASSERT_TRUE(made.Succeeded()) << made.err;
  EXPECT_TRUE(Sha256sumChecks(pkg));
  EXPECT_EQ(Codec(pkg / "front.mp4"), "hevc\n");
  EXPECT_EQ(Codec(pkg / "rear.mp4"), "hevc\n");
  // Front 1.2 s to 1.9 s: pictures 36 to 56, from the keyframe at 36; the
  // rear's 0.2 s to 0.9 s from its keyframe at 0.
  EXPECT_EQ(Numbers(Greys(pkg / "front.mp4", "null"), false), Pictures(36, 21));
  EXPECT_EQ(Numbers(Greys(pkg / "rear.mp4", "null"), true), Pictures(0, 27));
  const std::string html = Read(pkg / "report.html");
  EXPECT_NE(html.find("front from 1.200 s, rear from 0.000 s of its own file"), std::string::npos);
  EXPECT_NE(html.find("<td>Emergency</td>"), std::string::npos);
  EXPECT_NE(html.find("(H.265)"), std::string::npos);
  // The composite's first picture: front 36 beside rear 6.
  const std::vector<int> f = Numbers(Greys(pkg / "composite.mp4", "crop=1280:720:0:0", 0, 1), false);
  const std::vector<int> r = Numbers(Greys(pkg / "composite.mp4", "crop=640:360:1280:0", 0, 1), true);
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(f[0], 36, 1);
  EXPECT_NEAR(r[0], 6, 1);
  EXPECT_TRUE(Cli({"verify", pkg.string()}).Succeeded());
  fs::remove_all(dir);
}

// What the camera left out: each package is made, verifies, holds the copies
// there are and says what is missing.
TEST(EvidencePairs, AMissingEmptyOrLoneRearGetsAPackageThatSaysSo) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // front, rear; "" none, "sound" a file with no picture
    std::vector<std::string> extra;  // further arguments
    std::set<std::string> copies;    // the stream copies made
    const char* note;
    int firstRear;         // rear.mp4's first picture; -2: none
    const char* original;  // a file the package keeps in original/
  } cases[] = {
      {"lone-front", {"20240531_123400_NF.mp4", ""}, {}, {"front.mp4"}, "wrote no rear file", -2,
       "original/20240531_123400_NF.mp4"},
      {"no-picture", {"20240531_123400_NF.mp4", "sound"}, {}, {"front.mp4"}, "holds no picture that can be read", -2,
       "original/20240531_123400_NR.mp4"},
      {"lone-rear", {"", "20240531_123400_NR.mp4"}, {}, {"rear.mp4"}, "A lone rear recording", 0,
       "original/20240531_123400_NR.mp4"},
      {"rear-outside", {"20240531_123400_NF.mp4", "20240531_123401_NR.mp4"}, {"--to", "0.5"}, {"front.mp4"},
       "holds nothing of the range", -2, "original/20240531_123401_NR.mp4"},
      // Front/ and Rear/ folders holding one name: each keeps it in a folder of its own.
      {"one-name", {"Front/20240531_123400.MP4", "Rear/20240531_123400.MP4"}, {}, {"front.mp4", "rear.mp4"},
       "each is kept in original/", 0, "original/rear/20240531_123400.MP4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = FreshDir(c.name);
    std::string named;
    for (const std::string& f : c.files) fs::create_directories((dir / f).parent_path());
    if (!c.files[0].empty()) NumberedCameraFile(dir / (named = c.files[0]), false);
    if (c.files[1] == "sound") {
      ASSERT_TRUE(RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "2", "-c:a",
                              "aac", (dir / "20240531_123400_NR.mp4").string()},
                             true)
                      .Succeeded());
    } else if (!c.files[1].empty()) {
      NumberedCameraFile(dir / c.files[1], true);
      if (named.empty()) named = c.files[1];
    }
    const fs::path pkg = dir / "package";
    std::vector<std::string> args = {"evidence"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {(dir / named).string(), pkg.string()});
    const ProcessResult made = Cli(args);
    ASSERT_TRUE(made.Succeeded()) << made.err;
    EXPECT_TRUE(Sha256sumChecks(pkg));
    std::set<std::string> copies;
    for (const std::string& f : FilesUnder(pkg))
      if (f == "front.mp4" || f == "rear.mp4" || f == "front.avi" || f == "rear.avi") copies.insert(f);
    EXPECT_EQ(copies, c.copies);
    EXPECT_TRUE(fs::is_regular_file(pkg / c.original)) << c.original;
    EXPECT_NE(Read(pkg / "report.html").find(c.note), std::string::npos);
    if (c.firstRear >= -1) {
      const std::vector<int> rear = Numbers(Greys(pkg / "rear.mp4", "null", 0, 1), true);
      ASSERT_EQ(rear.size(), 1u);
      EXPECT_EQ(rear[0], c.firstRear);
    }
    const ProcessResult verified = Cli({"verify", pkg.string()});
    EXPECT_TRUE(verified.Succeeded()) << verified.out;
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace brivan::cardmaker
