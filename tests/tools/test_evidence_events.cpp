// The events in an evidence package: the knock the maker puts in the middle of
// an Emergency clip is listed in the report, and the composite shows it on the
// very picture it happens in, read back off frames ffmpeg extracts (the text
// by tesseract, the flash by its colour).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cardmaker/process.h"

namespace brivan::cardmaker {
namespace {

namespace fs = std::filesystem;

const fs::path kClip = fs::path(BRIVAN_TESTCARD_DIR) / "Emergency" / "EMER240531_123420.AVI";

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), BRIVAN_CLI);
  return RunProcess(args, true);
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text tesseract reads in the part `crop` of the picture at `seconds`,
// made dark on light as it reads best.
std::string TextAt(const fs::path& video, double seconds, const std::string& crop, const fs::path& dir) {
  const fs::path png = dir / "text.png";
  const ProcessResult cut = RunProcess({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(seconds), "-i",
                                        "file:" + video.string(), "-frames:v", "1", "-vf", crop + ",format=gray,negate",
                                        png.string()},
                                       true);
  if (!cut.Succeeded()) return "(no picture: " + cut.err + ")";
  return RunProcess({"tesseract", png.string(), "-", "--psm", "6"}, true).out;
}

// The share of pure red pixels along the top edge, over the rear picture's
// grey and yellow bars.
double RedEdgeAt(const fs::path& video, double seconds) {
  const std::string rgb = RunProcess({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i",
                                      "file:" + video.string(), "-frames:v", "1", "-vf", "crop=200:8:1300:4", "-f",
                                      "rawvideo", "-pix_fmt", "rgb24", "-"},
                                     true)
                              .out;
  size_t red = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (uint8_t(rgb[i]) > 190 && uint8_t(rgb[i + 1]) < 70 && uint8_t(rgb[i + 2]) < 70) ++red;
  return rgb.empty() ? 0 : static_cast<double>(red) / static_cast<double>(rgb.size() / 3);
}

TEST(EvidenceEvents, TheKnockIsListedAndShownOnItsOwnPicture) {
  if (!fs::exists(kClip)) GTEST_SKIP() << "no sample card";
  // The knock as brivan-cli events finds it: second and size.
  const ProcessResult events = Cli({"events", kClip.string()});
  ASSERT_TRUE(events.Succeeded()) << events.err;
  std::istringstream fields(events.out);
  std::string clip, second, kind, size;
  std::getline(fields, clip, '\t');
  std::getline(fields, second, '\t');
  std::getline(fields, kind, '\t');
  std::getline(fields, size, '\t');
  ASSERT_EQ(kind, "knock") << events.out;
  const double knockS = std::atof(second.c_str());

  const fs::path dir = fs::temp_directory_path() / ("brivan_test_evidence_events_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path pkg = dir / "package";
  const ProcessResult made = Cli({"evidence", kClip.string(), pkg.string()});
  ASSERT_TRUE(made.Succeeded()) << made.err;

  const std::string html = ReadFile(pkg / "report.html");
  EXPECT_NE(html.find("<h2>Events</h2>"), std::string::npos);
  EXPECT_NE(html.find("<td>" + second + "00 s</td><td>2024-05-31 12:34:24</td><td>Knock</td><td>" + size + " G</td>"),
            std::string::npos)
      << html;

  // The picture of the knock: its size in red under the text, the G line at
  // the knock's sample (one a second would show the calm sample of 4.0 s),
  // and a red frame; a second before, none of it.
  const fs::path video = pkg / "composite.mp4";
  const double at = knockS + 0.05;
  const std::string flash = TextAt(video, at, "crop=640:90:1280:630", dir);
  EXPECT_NE(flash.find("KNOCK " + size + " G"), std::string::npos) << flash;
  const std::string block = TextAt(video, at, "crop=640:270:1280:360", dir);
  EXPECT_NE(block.find("z-6."), std::string::npos) << block;
  EXPECT_GT(RedEdgeAt(video, at), 0.9);

  const std::string calmFlash = TextAt(video, knockS - 1.0, "crop=640:90:1280:630", dir);
  EXPECT_EQ(calmFlash.find("KNOCK"), std::string::npos) << calmFlash;
  EXPECT_EQ(TextAt(video, knockS - 1.0, "crop=640:270:1280:360", dir).find("z-6."), std::string::npos);
  EXPECT_LT(RedEdgeAt(video, knockS - 1.0), 0.1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brivan::cardmaker
