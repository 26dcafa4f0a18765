// brivan-cli on damaged clips, run as the user runs it: scan --check names
// each clip's state; the repair copy of a cut clip keeps every stream, gets
// an index and its true length, and the original stays as it was; each
// refusal has its exit code and leaves nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "support/scoped_env.h"
#include "cardmaker/process.h"
#include "support/damaged_clips.h"

namespace brivan::cardmaker {
namespace {

namespace fs = std::filesystem;
using namespace brivan::testing;

constexpr double kFrameSeconds = 1.0 / 30;

ProcessResult Cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BRIVAN_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, true);
}

std::string Probe(const std::string& clip, const std::vector<std::string>& what) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  argv.insert(argv.end(), what.begin(), what.end());
  argv.push_back("file:" + clip);
  return RunProcess(argv, true).out;
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class DamagedClipCli : public ::testing::Test {
 protected:
  void SetUp() override {
    avi_ = SampleClip(".AVI");
    mov_ = SampleClip(".MOV");
    if (avi_.empty() || mov_.empty()) GTEST_SKIP() << "no sample card in " << BRIVAN_TESTCARD_DIR;
    dir_ = fs::temp_directory_path() / ("brivan repair ;'$x " + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    WriteFile(path, bytes);
    return path;
  }
  std::string avi_, mov_;
  fs::path dir_;
};

// The telemetry command's answer for a clip, without the file name.
std::string TelemetryOf(const std::string& clip) {
  const std::string json = Cli({"telemetry", clip}).out;
  const size_t ok = json.find("\"ok\"");
  return ok == std::string::npos ? json : json.substr(ok);
}

TEST_F(DamagedClipCli, RepairCopyKeepsEveryStreamWithAnIndexAndItsTrueLength) {
  const struct {
    const char* what;
    std::string name;
    std::string bytes;
    bool telemetryKept;  // else gone with the cut, and said so
  } cases[] = {
      {"cut at 70 %", "-cut \"70\" ;rm é.AVI", CutAt(avi_, 70), false},
      {"header counts zeroed", "zeroed.AVI", HeaderCountsZeroed(avi_), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string clip = Write(c.name, c.bytes);
    const std::string out = (dir_ / ("-repaired 'copy' é " + c.name)).string();

    const ProcessResult r = Cli({"repair", "--progress", clip, out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The progress: one line per new percent, rising, the last one 100.
    std::istringstream progress(r.err);
    int last = -1;
    for (std::string line; std::getline(progress, line);) {
      ASSERT_EQ(line.rfind("repair: ", 0), 0u) << line;
      const int percent = std::atoi(line.c_str() + 8);
      EXPECT_GT(percent, last) << r.err;
      last = percent;
    }
    EXPECT_EQ(last, 100) << r.err;
    EXPECT_EQ(ReadFile(clip), c.bytes) << "the original was changed";
    EXPECT_EQ(Names(dir_).count(fs::path(out).filename()), 1u);
    for (const std::string& name : Names(dir_)) EXPECT_EQ(name.find(".repair-"), std::string::npos) << name;

    // Front, sound and rear, in the camera's order.
    EXPECT_EQ(Probe(out, {"-show_entries", "stream=codec_type", "-of", "csv=p=0"}), "video\naudio\nvideo\n");
    // A whole RIFF list with an index: the player can seek in it.
    const std::string copy = ReadFile(out);
    bool indexed = false;
    for (const Piece& chunk : WalkRiff(copy)) indexed |= chunk.id == "idx1";
    EXPECT_TRUE(indexed);
    // Its length is that of the front pictures the clip holds, within a frame.
    const double pictures = std::atof(Probe(clip, {"-select_streams", "v:0", "-count_packets", "-show_entries",
                                                   "stream=nb_read_packets", "-of", "csv=p=0"})
                                          .c_str());
    const double length = std::atof(Probe(out, {"-show_entries", "format=duration", "-of", "csv=p=0"}).c_str());
    EXPECT_GT(pictures, 150);
    EXPECT_NEAR(length, pictures * kFrameSeconds, kFrameSeconds + 1e-6);

    if (c.telemetryKept) {
      EXPECT_EQ(TelemetryOf(out), TelemetryOf(avi_));
      EXPECT_NE(r.out.find("GPS and G-sensor data is kept"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(TelemetryOf(out).find("\"blocks\": false"), std::string::npos);
      EXPECT_NE(r.out.find("GPS and G-sensor data of this cut clip is gone"), std::string::npos) << r.out;
    }
  }
}

TEST_F(DamagedClipCli, ScanCheckAddsTheStateAsASeventhColumn) {
  Write("FILE240531_123400.AVI", ReadFile(avi_));
  Write("FILE240531_123410.AVI", CutAt(avi_, 30));
  Write("FILE240531_123420.AVI", "");
  Write("FILE240531_123430.AVI", ReadFile(avi_).substr(0, 100));
  const ProcessResult r = Cli({"scan", "--check", dir_.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  std::map<std::string, std::string> state;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 7u) << line;
    state[cells[1]] = cells[6];
  }
  EXPECT_EQ(state, (std::map<std::string, std::string>{{"FILE240531_123400.AVI", "ok"},
                                                       {"FILE240531_123410.AVI", "cut"},
                                                       {"FILE240531_123420.AVI", "unreadable"},
                                                       {"FILE240531_123430.AVI", "unreadable"}}));
  // Without --check the list keeps its six columns.
  const ProcessResult plain = Cli({"scan", dir_.string()});
  EXPECT_EQ(plain.out.substr(0, plain.out.find('\n')).find("\tok"), std::string::npos);
}

// A row is one line whatever the name holds: a tab, a newline or a
// backslash in a name is escaped, in the name's cell and the path's.
TEST_F(DamagedClipCli, ScanRowsStayOneLineForAnyName) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"A\tB.AVI", "A\\tB.AVI"},
      {"line\nbreak.AVI", "line\\nbreak.AVI"},
      {"back\\slash.AVI", "back\\\\slash.AVI"},
      {"cr\r.AVI", "cr\\r.AVI"},
      {"plain é.AVI", "plain é.AVI"},
  };
  for (const auto& c : cases) Write(c.name, ReadFile(avi_));
  const ProcessResult r = Cli({"scan", "--check", dir_.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 7u) << line;
    rows[cells[1]] = cells;
  }
  ASSERT_EQ(rows.size(), std::size(cases)) << r.out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ASSERT_EQ(rows.count(c.shown), 1u) << r.out;
    const std::vector<std::string>& cells = rows[c.shown];
    EXPECT_EQ(cells[5].substr(cells[5].size() - c.shown.size()), c.shown);
    EXPECT_EQ(cells[6], "ok");  // the check found the file by its real name
  }
}

// scan --check and telemetry agree: "ok" where telemetry reads the clip and
// exits 0, bad-telemetry where it refuses the clip or its blocks are damaged.
TEST_F(DamagedClipCli, ScanCheckAndTelemetryAgree) {
  const std::string mp4 = (dir_ / "copy.mp4").string();
  ASSERT_TRUE(RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", avi_, "-map", "0:v", "-c", "copy", mp4})
                  .Succeeded());
  const struct {
    const char* what;
    std::string path;
    const char* state;
    int telemetryExit;
  } cases[] = {
      {"whole AVI", Write("whole.AVI", ReadFile(avi_)), "ok", 0},
      {"whole MOV", Write("whole.MOV", ReadFile(mov_)), "ok", 0},
      {"GPS size of about 2 GB", Write("lying.AVI", AviGpsSizeClaiming(avi_)), "bad-telemetry", 1},
      {"telemetry blocks of 4 MiB", Write("large.AVI", AviWithTelemetryBlocksOf(avi_, 4 << 20)), "bad-telemetry", 1},
      {"MOV GPS atom over 300 fixes", Write("gps.MOV", MovGpsAtomOf(mov_, 8 + 9600 + 32)), "bad-telemetry", 1},
      // Another camera's MP4: read for the GPS other cameras write, and this
      // one has none, which is no fault of the clip.
      {"MP4 without GPS", mp4, "ok", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult scan = Cli({"scan", "--check", c.path});
    ASSERT_EQ(scan.exit_code, 0) << scan.err;
    const std::string row = scan.out.substr(0, scan.out.find('\n'));
    EXPECT_EQ(row.substr(row.rfind('\t') + 1), c.state) << row;
    const ProcessResult telemetry = Cli({"telemetry", c.path});
    EXPECT_EQ(telemetry.exit_code, c.telemetryExit) << telemetry.err;
    EXPECT_EQ(telemetry.err.empty(), c.telemetryExit == 0) << telemetry.err;
  }
}

// probe says both lengths when the header's and the data's disagree: a
// header that says 2 s over a clip that plays 10 s.
TEST_F(DamagedClipCli, ProbeSaysTheHeadersLengthAndTheDatas) {
  std::string lying = ReadFile(avi_);
  const size_t headers = std::min<size_t>(lying.size(), 16384);
  const size_t avih = lying.find("avih");
  ASSERT_LT(avih, headers);
  PutLe32(lying, avih + 8 + 16, 67);  // 2.233 s at 30 pictures a second
  for (size_t strh = lying.find("strh"); strh < headers; strh = lying.find("strh", strh + 4))
    PutLe32(lying, strh + 8 + 32, 67);
  const struct {
    const char* what;
    std::string path;
    std::string says;  // empty: no length line
  } cases[] = {
      {"whole", avi_, ""},
      {"header of 67 pictures", Write("lying.AVI", lying), "length: 2.233 s in the header, 10.000 s in the data"},
      {"whole MOV", mov_, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = Cli({"probe", c.path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t at = r.out.find("length: ");
    if (c.says.empty())
      EXPECT_EQ(at, std::string::npos) << r.out;
    else
      EXPECT_EQ(r.out.substr(at, c.says.size()), c.says) << r.out;
    EXPECT_NE(r.out.find("video streams: 2\n"), std::string::npos) << r.out;
  }
}

TEST_F(DamagedClipCli, ExitCodesAndNothingLeftBehind) {
  const std::string cut = Write("cut.AVI", CutAt(avi_, 50));
  const std::string taken = Write("taken.avi", "mine");
  const std::string noMoov = Write("nomoov.MOV", WithoutMoov(mov_));
  const std::string sound = (dir_ / "sound.AVI").string();
  ASSERT_TRUE(RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", avi_, "-map", "0:a", "-c", "copy", sound})
                  .Succeeded());
  const std::string out = (dir_ / "out.avi").string();
  const std::set<std::string> files = Names(dir_);

  const struct {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {"no arguments", {"repair"}, 2, "Usage: brivan-cli repair [--progress] CLIP OUT"},
      {"one argument", {"repair", cut}, 2, "Usage"},
      {"three arguments", {"repair", cut, out, out}, 2, "Usage"},
      {"missing clip", {"repair", (dir_ / "gone.AVI").string(), out}, 2, "gone.AVI: No such file or directory"},
      {"existing OUT", {"repair", cut, taken}, 2, "already exists"},
      {"OUT in a missing folder", {"repair", cut, (dir_ / "none" / "x.avi").string()}, 2, "folder does not exist"},
      {"whole clip", {"repair", avi_, out}, 3, "are all there"},
      {"MOV without moov", {"repair", noMoov, out}, 3, "no index (moov atom)"},
      {"sound only", {"repair", sound, out}, 3, "sound only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(Names(dir_), files);
  }
  EXPECT_EQ(ReadFile(taken), "mine");

  // An ffmpeg that breaks halfway: exit 1 with its words, and no copy.
  const fs::path bin = dir_.parent_path() / ("brivan-fake-ffmpeg-" + std::to_string(::getpid()));
  fs::create_directories(bin);
  WriteFile((bin / "ffmpeg").string(),
            "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\n"
            "printf 'RIFF' > \"${last#file:}\"\necho 'fake muxer broke' >&2\nexit 1\n");
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  {
    ScopedEnv path;
    path.Set("PATH", QByteArray::fromStdString(bin.string()));
    const ProcessResult r = Cli({"repair", cut, out});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("fake muxer broke"), std::string::npos) << r.err;
  }
  fs::remove_all(bin);
  EXPECT_EQ(Names(dir_), files);
}

// A clip the system will not let the user read may well be whole: repair,
// probe and scan --check say the system's reason, never that nothing can
// be recovered. Root reads every file, so the commands then run without the
// capabilities that let it.
TEST_F(DamagedClipCli, UnreadableClipIsSaidInTheSystemsWords) {
  const std::string clip = Write("locked.AVI", ReadFile(avi_));
  fs::permissions(clip, fs::perms::none);
  std::vector<std::string> asUser;
  if (::geteuid() == 0)
    asUser = {"setpriv", "--inh-caps=-dac_override,-dac_read_search", "--bounding-set=-dac_override,-dac_read_search"};
  const auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = asUser;
    argv.push_back(BRIVAN_CLI);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, true);
  };
  if (run({"probe", "--help"}).exit_code != 0) GTEST_SKIP() << "cannot run without the read capabilities";
  const std::string out = (dir_ / "out.avi").string();
  const ProcessResult repair = run({"repair", clip, out});
  EXPECT_EQ(repair.exit_code, 2);
  EXPECT_EQ(repair.err, "brivan-cli repair: " + clip + ": Permission denied\n");
  EXPECT_FALSE(fs::exists(out));
  const ProcessResult probe = run({"probe", clip});
  EXPECT_EQ(probe.exit_code, 2);
  EXPECT_NE(probe.err.find("Permission denied"), std::string::npos) << probe.err;
  const ProcessResult scan = run({"scan", "--check", dir_.string()});
  EXPECT_NE(scan.out.find("\tunreadable"), std::string::npos) << scan.out;
  fs::permissions(clip, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace brivan::cardmaker
