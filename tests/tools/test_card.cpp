// The sample card as a whole: the one the build writes (BRIVAN_TESTCARD_DIR)
// read back with ffprobe and with the test's own RIFF/MOV walkers, and the
// make-card command's runs, reruns and failures on small cards of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>

#include "support/scoped_env.h"
#include "cardmaker/card_maker.h"
#include "cardmaker/process.h"
#include "support/file_walk.h"

namespace brivan::cardmaker {
namespace {

namespace fs = std::filesystem;
using namespace brivan::testing;

// The directory the build fills with the sample card; the tests that read it fail if the build did
// not finish it.
const fs::path kCard = BRIVAN_TESTCARD_DIR;

// One clip file on the card, with its start time parsed from the name into local calendar fields.
struct CardClip {
  fs::path path;
  std::string folder;
  std::string name;
  std::tm start{};  // from the name
  bool mov = false;
};

// The clips of a card, in recording order (by the time in their names).
std::vector<CardClip> ListClips(const fs::path& dir) {
  // Four upper-case letters, then yymmdd_hhmmss, then the extension; a lower-case .avi is accepted
  // but a lower-case .mov is not.
  static const std::regex name_form(R"(([A-Z]{4})(\d\d)(\d\d)(\d\d)_(\d\d)(\d\d)(\d\d)\.(AVI|avi|MOV))");
  std::vector<CardClip> clips;
  for (const char* folder : {"Normal", "Emergency", "Manual", "Parking"}) {
    // Each of the four folders must exist, since directory_iterator throws when it cannot open
    // one.
    for (const fs::directory_entry& e : fs::directory_iterator(dir / folder)) {
      CardClip c;
      c.path = e.path();
      c.folder = folder;
      c.name = e.path().filename().string();
      std::smatch m;
      // A name outside the pattern fails the test, but the listing goes on with the remaining
      // files.
      if (!std::regex_match(c.name, m, name_form)) {
        ADD_FAILURE() << "unexpected file " << c.path;
        continue;
      }
      // Two-digit years fall in 2000 to 2099: "24" gives tm_year 124.
      c.start.tm_year = 100 + std::stoi(m[2]);
      c.start.tm_mon = std::stoi(m[3]) - 1;
      c.start.tm_mday = std::stoi(m[4]);
      c.start.tm_hour = std::stoi(m[5]);
      c.start.tm_min = std::stoi(m[6]);
      c.start.tm_sec = std::stoi(m[7]);
      // -1 lets mktime work out whether daylight saving applies at that local time.
      c.start.tm_isdst = -1;
      c.mov = m[8] == "MOV";
      clips.push_back(c);
    }
  }
  // Comparing the names after the four-letter prefix orders them by their fixed-width timestamp,
  // so clips from different folders interleave: FILE240531_123400 sorts before EMER240531_123402.
  std::sort(clips.begin(), clips.end(), [](const CardClip& a, const CardClip& b) {
    return a.name.substr(4) < b.name.substr(4);
  });
  return clips;
}

// The clip length the card was made with, from its marker.
int CardSeconds(const fs::path& dir) {
  // The marker is read word by word, and the word after "seconds" is the clip length; a marker
  // without it gives 0, which callers assert against.
  std::istringstream marker(ReadFile((dir / ".brivan-sample-card").string()));
  for (std::string word; marker >> word;) {
    if (word == "seconds" && marker >> word) return std::stoi(word);
  }
  return 0;
}

// The tm is taken by value, so mktime normalises a copy and reads its fields as local time.
int64_t LocalEpoch(std::tm tm) { return static_cast<int64_t>(std::mktime(&tm)); }

// One clip's decoded GPS records and its raw G-sensor bytes.
struct Telemetry {
  std::vector<DecodedFix> fixes;
  std::vector<int8_t> g;  // x, y, z, x, y, z...
};

// Checks where the blocks sit and reads them back.
Telemetry ReadTelemetry(const CardClip& clip) {
  const std::string d = ReadFile(clip.path.string());
  Telemetry t;
  size_t gps = 0, gps_count = 0, g = 0, g_count = 0;  // data offsets and sizes
  size_t gps_tag = 0, g_tag = 0;
  if (clip.mov) {
    const std::vector<Piece> atoms = WalkAtoms(d);
    if (atoms.size() < 3 || atoms[atoms.size() - 2].id != "gpsa" || atoms.back().id != "gsea") {
      ADD_FAILURE() << clip.name << ": gpsa and gsea are not the last atoms";
      return t;
    }
    EXPECT_NE(std::find_if(atoms.begin(), atoms.end(), [](const Piece& a) { return a.id == "moov"; }), atoms.end());
    // MOV layout: the 8-byte atom header, a 4-byte big-endian inner size, the tag, then the data;
    // the inner size counts itself and the tag, so three records give 104 and gps_count 96, and
    // gsen's size counts 4 more bytes before its data, hence minus 12.
    gps_tag = atoms[atoms.size() - 2].offset + 12;
    gps_count = Be32(d, gps_tag - 4) - 8;
    gps = gps_tag + 4;
    g_tag = atoms.back().offset + 12;
    g_count = Be32(d, g_tag - 4) - 12;
    g = g_tag + 8;
  } else {
    const std::vector<Piece> chunks = WalkRiff(d);
    const size_t n = chunks.size();
    // AVI layout: the top list must end with idx1, gpsa, gsea, and inside each new chunk the tag
    // and a little-endian data size follow the 8-byte chunk header.
    if (n < 3 || chunks[n - 3].id != "idx1" || chunks[n - 2].id != "gpsa" || chunks[n - 1].id != "gsea") {
      ADD_FAILURE() << clip.name << ": the top list does not end idx1, gpsa, gsea";
      return t;
    }
    gps_tag = chunks[n - 2].offset + 8;
    gps_count = Le32(d, gps_tag + 4);
    // The outer chunk size counts the inner tag and size (8 bytes) plus the data.
    EXPECT_EQ(chunks[n - 2].size, 8 + gps_count);
    gps = gps_tag + 8;
    g_tag = chunks[n - 1].offset + 8;
    g_count = Le32(d, g_tag + 4);
    EXPECT_EQ(chunks[n - 1].size, 8 + g_count);
    g = g_tag + 8;
  }
  EXPECT_EQ(d.substr(gps_tag, 4), "gps0");
  EXPECT_EQ(d.substr(g_tag, 4), "gsen");
  // The player searches the bytes from the start of the file.
  EXPECT_EQ(d.find("gps0", d.find("gpsa")), gps_tag) << clip.name;
  EXPECT_EQ(d.find("gsen", d.find("gsea")), g_tag) << clip.name;
  // Records are 32 bytes and G samples 3 bytes; a count off these steps would leave part of a
  // record unread by the loops below.
  EXPECT_EQ(gps_count % 32, 0u);
  EXPECT_EQ(g_count % 3, 0u);
  for (size_t i = 0; i + 32 <= gps_count; i += 32) t.fixes.push_back(DecodeFix(d, gps + i));
  // G bytes are signed, so 0xF0 reads as -16.
  for (size_t i = 0; i < g_count; ++i) t.g.push_back(static_cast<int8_t>(d[g + i]));
  return t;
}

// A flat-earth approximation for short hops: 111320 metres per degree of latitude, with the east
// offset shrunk by the cosine of the first fix's latitude.
double Metres(const DecodedFix& a, const DecodedFix& b) {
  const double lat = Degrees(a.lat_dm);
  const double north = (Degrees(b.lat_dm) - lat) * 111320.0;
  const double east = (Degrees(b.lon_dm) - Degrees(a.lon_dm)) * 111320.0 * std::cos(lat * std::numbers::pi / 180);
  return std::hypot(north, east);
}

TEST(TestCard, HoldsTheCamerasFoldersNamesAndTimes) {
  // Without the marker the card is unfinished and every later check would fail for that reason
  // alone.
  ASSERT_TRUE(fs::exists(kCard / ".brivan-sample-card")) << "the build did not finish the card in " << kCard;
  const int seconds = CardSeconds(kCard);
  ASSERT_GT(seconds, 0);
  const std::vector<CardClip> clips = ListClips(kCard);
  std::map<std::string, int> per_folder;
  int lower_case = 0, mov = 0;
  for (const CardClip& c : clips) {
    ++per_folder[c.folder];
    const std::map<std::string, std::string> prefix = {
        {"Normal", "FILE"}, {"Emergency", "EMER"}, {"Manual", "MANU"}, {"Parking", "PARK"}};
    EXPECT_EQ(c.name.substr(0, 4), prefix.at(c.folder)) << c.name;
    lower_case += c.name.ends_with(".avi");
    mov += c.mov;
  }
  // Nine clips in all, one of them with a lower-case .avi name and one a MOV.
  EXPECT_EQ(per_folder, (std::map<std::string, int>{{"Emergency", 2}, {"Manual", 1}, {"Normal", 4}, {"Parking", 2}}));
  EXPECT_EQ(lower_case, 1);
  EXPECT_EQ(mov, 1);

  // Each file was closed when its clip ended, in recording order.
  int64_t previous = 0;
  for (const CardClip& c : clips) {
    struct stat st {};
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
    // Each mtime is the start from the name plus the clip length, in local time: a clip named
    // 12:34:00 on a 2-second card is stamped 12:34:02.
    EXPECT_EQ(st.st_mtime, LocalEpoch(c.start) + seconds) << c.name;
    // Successive clips in recording order close at least two seconds apart.
    EXPECT_GE(st.st_mtime, previous + 2) << c.name;
    previous = st.st_mtime;
  }
}

TEST(TestCard, EveryClipProbesCleanWithStreamsInCameraOrder) {
  // One scratch file per process id, overwritten by each clip's rear copy and removed at the end.
  const fs::path scratch = fs::temp_directory_path() / ("brivan-rear-" + std::to_string(::getpid()) + ".avi");
  int front_only = 0;
  for (const CardClip& c : ListClips(kCard)) {
    SCOPED_TRACE(c.name);
    const ProcessResult probe = RunProcess({"ffprobe", "-v", "warning", "-show_entries",
                                            "stream=codec_type,codec_name,width,height", "-of", "csv=p=0",
                                            c.path.string()},
                                           true);
    ASSERT_TRUE(probe.Succeeded()) << probe.Describe() << "\n" << probe.err;
    EXPECT_EQ(probe.err, "");
    // Front 640x360 video, audio, then rear 320x180 video, one stream per line in container order.
    const std::string two_channel = "h264,video,640,360\npcm_s16le,audio\nh264,video,320,180\n";
    // Exactly one clip, a Parking one, may carry the front video and audio only.
    if (probe.out == "h264,video,640,360\npcm_s16le,audio\n") {
      ++front_only;
      EXPECT_EQ(c.folder, "Parking");
      continue;
    }
    EXPECT_EQ(probe.out, two_channel);
    // MOV clips are checked for stream order alone; the rear copy-out below runs for AVI clips.
    if (c.mov) continue;
    // The rear picture alone, copied out without decoding.
    const ProcessResult rear = RunProcess(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", c.path.string(), "-map", "0:2", "-c", "copy", scratch.string()});
    EXPECT_TRUE(rear.Succeeded()) << rear.err;
    EXPECT_EQ(rear.err, "");
    const ProcessResult copied = RunProcess(
        {"ffprobe", "-v", "warning", "-show_entries", "stream=codec_type,width,height", "-of", "csv=p=0", scratch.string()},
        true);
    EXPECT_EQ(copied.out, "video,320,180\n") << copied.err;
  }
  EXPECT_EQ(front_only, 1);
  fs::remove(scratch);
}

TEST(TestCard, TelemetryFollowsOneDriveFromClipToClip) {
  const int seconds = CardSeconds(kCard);
  // Points into `all`, which is filled before the loop and never changed in it, so the pointer
  // stays valid across clips.
  const DecodedFix* last_driven = nullptr;
  std::vector<Telemetry> all;
  const std::vector<CardClip> clips = ListClips(kCard);
  for (const CardClip& c : clips) all.push_back(ReadTelemetry(c));
  // Any layout failure from ReadTelemetry stops the test here, before the sizes below are relied
  // on.
  ASSERT_FALSE(::testing::Test::HasFailure());

  for (size_t k = 0; k < clips.size(); ++k) {
    const CardClip& c = clips[k];
    const Telemetry& t = all[k];
    SCOPED_TRACE(c.name);
    // One fix per second, and 10 G samples of 3 axes per second: a 2-second clip holds 2 fixes and
    // 60 G bytes.
    ASSERT_EQ(t.fixes.size(), static_cast<size_t>(seconds));
    ASSERT_EQ(t.g.size(), static_cast<size_t>(seconds) * 10 * 3);
    // Seconds since midnight from the name; fix i must be exactly i seconds later.
    const int64_t start = c.start.tm_hour * 3600 + c.start.tm_min * 60 + c.start.tm_sec;
    for (size_t i = 0; i < t.fixes.size(); ++i) {
      const DecodedFix& f = t.fixes[i];
      // Years are compared as offsets: 2024 and tm_year 124 both give 24.
      EXPECT_EQ(f.year - 2000, c.start.tm_year - 100);
      EXPECT_EQ(f.month, c.start.tm_mon + 1);
      EXPECT_EQ(f.day, c.start.tm_mday);
      EXPECT_EQ(f.SecondsOfDay(), start + static_cast<int64_t>(i)) << "fix " << i;
      EXPECT_EQ(f.validity, 'A');
      EXPECT_EQ(f.version, 1);
      EXPECT_NE(f.speed & 0xff, 0);  // a zero low byte reads as "no date"
      EXPECT_LE(f.speed, 80);
      EXPECT_LT(f.direction, 180);
      EXPECT_NEAR(Degrees(f.lat_dm), 37.555, 0.05);  // the streets the drive is on
      EXPECT_NEAR(Degrees(f.lon_dm), 127.03, 0.05);
      EXPECT_NEAR(f.altitude, 38, 10);
    }
    // Later clips start where earlier ones stopped.
    if (c.folder == "Parking") {
      // A Parking clip must begin within 25 metres of where the last driving clip ended, at speed
      // 1.
      ASSERT_NE(last_driven, nullptr);
      EXPECT_LT(Metres(*last_driven, t.fixes.front()), 25.0);
      EXPECT_EQ(t.fixes.front().speed, 1);
    } else {
      if (last_driven) {
        // Between driving clips the car keeps moving: the gap is one second at the mean of the two
        // speeds in km/h divided by 3.6, so 36 and 36 km/h give 10 metres.
        EXPECT_NEAR(Metres(*last_driven, t.fixes.front()), (last_driven->speed + t.fixes.front().speed) / 2.0 / 3.6, 0.3);
      }
      // Parking clips never update this, so each driving clip is compared with the last driving
      // one.
      last_driven = &t.fixes.back();
    }

    int strongest_knock = 0;
    double y_sum = 0;
    // G bytes come in x, y, z triples: the most negative z is the strongest knock and the mean y
    // is gravity.
    for (size_t i = 0; i < t.g.size(); i += 3) {
      strongest_knock = std::min<int>(strongest_knock, t.g[i + 2]);
      y_sum += t.g[i + 1];
    }
    EXPECT_NEAR(y_sum / (t.g.size() / 3), 16.0, 1.0);  // 1 G of gravity
    if (c.folder == "Emergency") {
      // Emergency clips must hold a knock of -64 or below; every other clip stays above -16.
      EXPECT_LE(strongest_knock, -64);
    } else {
      EXPECT_GT(strongest_knock, -16);
    }
  }
}

// Runs make-card in this process.
struct CommandRun {
  int code = -1;
  std::string out, err;
};

// Runs the command in this process with string streams for its output; code stays -1 only if
// MakeCardCommand never returns.
CommandRun MakeCard(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  CommandRun r;
  r.code = MakeCardCommand(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Every file under `dir` with its size and modification time.
std::map<std::string, std::pair<uintmax_t, int64_t>> Snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<uintmax_t, int64_t>> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    files[fs::relative(e.path(), dir).string()] = {e.file_size(), static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                                                     st.st_mtim.tv_nsec};
  }
  return files;
}

class MakeCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears whatever a previous run under the same process id left; card_ itself is not created,
    // so the command must make it.
    root_ = fs::temp_directory_path() / ("brivan-makecard-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    card_ = root_ / "card";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path card_;
};

TEST_F(MakeCardTest, ArgumentsItCannotUseExitTwoWithUsage) {
  const std::string dir = card_.string();
  // Each case is refused before anything is written: no directory, a lone or unknown option, two
  // directories, and --seconds with no value or with 1, 301 or "5s".
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--full"},
      {"--bogus", dir},
      {dir, dir + "2"},
      {dir, "--seconds"},
      {"--seconds", "1", dir},
      {"--seconds", "301", dir},
      {"--seconds", "5s", dir},
  };
  for (const std::vector<std::string>& args : cases) {
    const CommandRun r = MakeCard(args);
    EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("Usage: brivan-cli make-card"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // None of the refused runs may have created the card directory.
  EXPECT_FALSE(fs::exists(card_));
  const CommandRun help = MakeCard({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--full"), std::string::npos);
}

TEST_F(MakeCardTest, CompleteCardIsLeftAloneAndOtherSettingsNeedForce) {
  const std::string dir = card_.string();
  const CommandRun first = MakeCard({"--seconds", "2", dir});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 10) << first.out;  // 9 clips and a summary
  EXPECT_NE(first.out.find("Normal/FILE240531_123400.AVI"), std::string::npos) << first.out;
  const auto made = Snapshot(card_);
  // Ten entries: the nine clips and the marker.
  EXPECT_EQ(made.size(), 10u);  // the clips and the marker

  const CommandRun again = MakeCard({"--seconds", "2", dir});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("already complete"), std::string::npos) << again.out;
  // Equal sizes and nanosecond mtimes: the rerun wrote nothing.
  EXPECT_EQ(Snapshot(card_), made);

  // A complete card made with another clip length is refused with exit 1 and a hint about --force,
  // and stays untouched.
  const CommandRun other = MakeCard({"--seconds", "3", dir});
  EXPECT_EQ(other.code, 1);
  EXPECT_NE(other.err.find("--force"), std::string::npos) << other.err;
  EXPECT_EQ(Snapshot(card_), made);

  // Rewritten with 3-second clips: the names move with the clip length, and
  // the 2-second card's clips must not linger beside them.
  const CommandRun forced = MakeCard({"--force", "--seconds", "3", dir});
  ASSERT_EQ(forced.code, 0) << forced.err;
  const auto remade = Snapshot(card_);
  EXPECT_EQ(remade.size(), 10u);
  // With 3-second clips the second Normal clip starts at 12:34:03 rather than 12:34:02, so its
  // name tells the two cards apart.
  EXPECT_TRUE(remade.count("Normal/FILE240531_123403.AVI"));
  EXPECT_FALSE(remade.count("Normal/FILE240531_123402.AVI"));
  EXPECT_EQ(CardSeconds(card_), 3);
}

TEST_F(MakeCardTest, MissingOrFailingFfmpegLeavesNoHalfClipAndTheNextRunFinishes) {
  const std::string dir = card_.string();
  {
    ScopedEnv path;
    // PATH names a directory that does not exist, so no ffmpeg can be found and the card directory
    // must not appear.
    path.Set("PATH", QByteArray::fromStdString((root_ / "empty").string()));
    const CommandRun r = MakeCard({"--seconds", "2", dir});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("ffmpeg program was not found"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(card_));
  }

  // Stand-ins for ffmpeg: one breaks after starting a file, one "succeeds"
  // with a file that is no AVI.
  const struct {
    const char* what;
    const char* body;
    const char* says;
  } fakes[] = {
      {"failing", "printf 'RIFF' > \"$last\"\necho 'fake encoder broke' >&2\nexit 1\n", "fake encoder broke"},
      {"garbage", "printf 'nonsense' > \"$last\"\nexit 0\n", "not an AVI"},
  };
  for (const auto& fake : fakes) {
    SCOPED_TRACE(fake.what);
    const fs::path bin = root_ / fake.what;
    fs::create_directories(bin);
    // The script keeps its last argument in $last, answers -version so the presence check passes,
    // and otherwise runs the body, which writes into $last as the output file.
    WriteFile((bin / "ffmpeg").string(),
              std::string("#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\n"
                          "if [ \"$last\" = \"-version\" ]; then echo 'ffmpeg version fake'; exit 0; fi\n") +
                  fake.body);
    // owner_all includes execute permission, which running the script needs.
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    ScopedEnv path;
    path.Set("PATH", QByteArray::fromStdString(bin.string()));
    const CommandRun r = MakeCard({"--seconds", "2", dir});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(fake.says), std::string::npos) << r.err;
    // The error names the clip being made when the encoder failed, the first Normal clip.
    EXPECT_NE(r.err.find("Normal/FILE240531_123400.AVI"), std::string::npos) << r.err;
    // The partial marker is the one file allowed to remain; no clip or temporary file survives a
    // failed run.
    for (const auto& [file, info] : Snapshot(card_)) {
      EXPECT_EQ(file, ".brivan-sample-card.partial") << "left behind";
    }
  }

  // A leftover temporary file from a killed run, then a run that works.
  WriteFile((card_ / "Normal" / ".FILE240531_123400.AVI.part").string(), "RIFF");
  const CommandRun r = MakeCard({"--seconds", "2", dir});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto files = Snapshot(card_);
  EXPECT_EQ(files.size(), 10u);
  EXPECT_TRUE(files.count(".brivan-sample-card"));
  for (const auto& [file, info] : files) {
    EXPECT_FALSE(file.ends_with(".part") || file.ends_with(".partial")) << file;
  }
}

}  // namespace
}  // namespace brivan::cardmaker
