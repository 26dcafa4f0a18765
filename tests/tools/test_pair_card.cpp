// The cards of cameras that record front and rear apart (make-card --kind
// paired-mp4 and hevc): each naming form on the card, every file read back
// by ffprobe (codec, size, sound, creation time against its name), and the
// list brivan-cli scan makes of it: one row a pair.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "cardmaker/card_maker.h"
#include "cardmaker/pair_card.h"
#include "cardmaker/process.h"
#include "cli/scan_command.h"
#include "cli/trips_command.h"

namespace brivan::cardmaker {
namespace {

namespace fs = std::filesystem;

struct CardRun {
  int code = -1;
  std::string out, err;
};

CardRun MakeCard(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  CardRun r;
  r.code = MakeCardCommand(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// ffprobe's answer for one stream field ("codec_name", ...) of the first
// picture stream, the sound streams' count, and the container's creation time.
struct Probe {
  std::string codec;
  int width = 0, height = 0;
  int sounds = 0;
  std::string created;
};

Probe ProbeFile(const fs::path& file) {
  const ProcessResult r = RunProcess({"ffprobe", "-v", "error", "-show_entries",
                                      "stream=codec_type,codec_name,width,height:format_tags=creation_time", "-of",
                                      "default=noprint_wrappers=1", file.string()},
                                     true);
  Probe p;
  EXPECT_TRUE(r.Succeeded()) << file << r.err;
  std::istringstream lines(r.out);
  std::string type;
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name" && p.codec.empty()) p.codec = value;
    if (key == "codec_type" && value == "audio") ++p.sounds;
    if (key == "width" && p.width == 0) p.width = std::stoi(value);
    if (key == "height" && p.height == 0) p.height = std::stoi(value);
    if (key == "TAG:creation_time") p.created = value;
  }
  return p;
}

class PairCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("brivan-paircard-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PairCardTest, EachKindWritesEveryNamingFormThatFfprobeAndTheScanReadBack) {
  struct Kind {
    const char* kind;
    const char* codec;
  };
  for (const Kind& k : {Kind{"paired-mp4", "h264"}, Kind{"hevc", "hevc"}}) {
    SCOPED_TRACE(k.kind);
    const fs::path card = root_ / k.kind;
    const CardRun made = MakeCard({"--kind", k.kind, "--seconds", "2", card.string()});
    ASSERT_EQ(made.code, 0) << made.err;
    PairCardSettings settings;
    ASSERT_TRUE(PairKindSettings(k.kind, false, &settings));
    settings.seconds = 2;
    const std::vector<PairFile> files = PlanPairCard(settings, false);
    ASSERT_EQ(files.size(), 9u);
    // The names' time is the container's creation time.
    static const std::regex stamp(R"((\d{4})_?(\d\d)(\d\d)_(\d\d)(\d\d)(\d\d))");
    for (const PairFile& f : files) {
      SCOPED_TRACE(f.rel_path);
      const Probe p = ProbeFile(card / f.rel_path);
      EXPECT_EQ(p.codec, k.codec);
      EXPECT_EQ(p.width, f.rear ? 320 : 640);
      EXPECT_EQ(p.height, f.rear ? 180 : 360);
      EXPECT_EQ(p.sounds, f.rear ? 0 : 1);
      std::smatch m;
      const std::string name = fs::path(f.rel_path).filename().string();
      ASSERT_TRUE(std::regex_search(name, m, stamp));
      EXPECT_EQ(p.created.substr(0, 19), m[1].str() + "-" + m[2].str() + "-" + m[3].str() + "T" + m[4].str() + ":" +
                                             m[5].str() + ":" + m[6].str());
    }
    // A rerun with the same settings leaves the card alone.
    EXPECT_NE(MakeCard({"--kind", k.kind, "--seconds", "2", card.string()}).out.find("already complete"),
              std::string::npos);

    // The scan: five rows, four of them pairs, the parked front alone.
    std::ostringstream out, err;
    ASSERT_EQ(cli::ScanCommand({card.string()}, out, err), 0) << err.str();
    std::istringstream rows(out.str());
    std::vector<std::string> names;
    for (std::string row; std::getline(rows, row);) {
      std::vector<std::string> cells;
      std::istringstream cellText(row);
      for (std::string cell; std::getline(cellText, cell, '\t');) cells.push_back(cell);
      ASSERT_GE(cells.size(), 6u) << row;
      EXPECT_EQ(cells.size(), 6u) << "no note on a whole pair or a front-only place: " << row;
      names.push_back(cells[1] + " " + cells[4]);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"20240531_123402_NF.mp4 Normal", "20240531_123406_MF.MP4 Manual",
                                               "20240531_123608_PF.MP4 Parking", "2024_0531_123400_F.MP4 Normal",
                                               "2024_0531_123404.MP4 Emergency"}));

    // The trips take each clip's category as the list does: a front in
    // Event/F/ is an event, though its name carries no mark.
    std::ostringstream tripsOut, tripsErr;
    ASSERT_EQ(cli::TripsCommand({"--clips", card.string()}, tripsOut, tripsErr), 0) << tripsErr.str();
    EXPECT_NE(tripsOut.str().find("\tEVENT\t" + (card / "Event/F/2024_0531_123404.MP4").string()), std::string::npos)
        << tripsOut.str();
  }
  // The words of rears gone wrong, in the scan's last column: a rear deleted
  // (the scan says it), a rear that holds text (the check says it).
  const fs::path card = root_ / "paired-mp4";
  fs::remove(card / "Normal/2024_0531_123401_R.MP4");
  std::ofstream(card / "Normal/20240531_123402_NR.mp4", std::ios::trunc) << "no picture\n";
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check" : "plain");
    std::vector<std::string> args = {BRIVAN_CLI, "scan"};
    if (check) args.push_back("--check");
    args.push_back(card.string());
    const ProcessResult r = RunProcess(args, true);
    ASSERT_TRUE(r.Succeeded()) << r.err;
    std::map<std::string, std::string> note;
    std::istringstream rows(r.out);
    for (std::string row; std::getline(rows, row);) {
      std::vector<std::string> cells;
      std::istringstream cellText(row);
      for (std::string cell; std::getline(cellText, cell, '\t');) cells.push_back(cell);
      const size_t plain = check ? 7 : 6;
      note[cells[1]] = cells.size() > plain ? cells.back() : "";
    }
    EXPECT_EQ(note["2024_0531_123400_F.MP4"], "No rear camera file was recorded with this clip.");
    EXPECT_EQ(note["20240531_123402_NF.mp4"], check ? "The rear camera's file holds no picture it can show." : "");
    EXPECT_EQ(note["20240531_123406_MF.MP4"], "");
  }
  EXPECT_EQ(MakeCard({"--kind", "paired-avi", (root_ / "x").string()}).code, 2);
  EXPECT_FALSE(fs::exists(root_ / "x"));
}

}  // namespace
}  // namespace brivan::cardmaker
