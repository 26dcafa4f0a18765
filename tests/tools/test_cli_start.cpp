// brivan-cli starts without the FFmpeg libraries; the commands that need them
// run in the helper beside it with the user's arguments unchanged.
#include <gtest/gtest.h>

#include "cardmaker/process.h"

namespace brivan::cardmaker {
namespace {

TEST(CliStart, OnlyTheHelperLoadsFfmpeg) {
  const ProcessResult cli = RunProcess({"ldd", BRIVAN_CLI}, true);
  ASSERT_TRUE(cli.Succeeded()) << cli.Describe();
  EXPECT_EQ(cli.out.find("libavformat"), std::string::npos) << cli.out;
  EXPECT_EQ(cli.out.find("libavcodec"), std::string::npos) << cli.out;

  // probe goes through the helper: its answer and its exit codes are the same.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"probe", BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123400.AVI"}, 0, "video streams: 2"},
      {{"probe", "/nonexistent/-x ;'\"é.avi"}, 2, "cannot open /nonexistent/-x ;'\"é.avi"},
      {{"probe"}, 2, "Usage: brivan-cli probe CLIP"},
      {{"--version"}, 0, "brivan-cli "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {BRIVAN_CLI};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunProcess(argv, true);
    EXPECT_EQ(r.exit_code, c.code) << c.args[0];
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
  }
}

}  // namespace
}  // namespace brivan::cardmaker
