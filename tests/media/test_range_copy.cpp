// The in-process stream copy of a clip's range: each picture in a file of its
// own, starting at a keyframe, the bytes handed over equal to the finished
// file, and nothing left behind when it fails.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "media/ff_decoder.h"
#include "media/range_copy.h"
#include "support/media_test_util.h"

namespace brivan::media::test {
namespace {

namespace fs = std::filesystem;

// Outputs for the front (stream 0) and rear (stream 2) pictures in `dir`,
// each collecting the bytes it is handed.
struct TwoOutputs {
  explicit TwoOutputs(const std::string& dir) {
    for (int k = 0; k < 2; ++k) {
      RangeCopyOutput o;
      o.stream = k == 0 ? 0 : 2;
      o.path = dir + (k == 0 ? "/front.avi" : "/rear.avi");
      o.finalBytes = [this, k](const uint8_t* data, size_t size) {
        if (!data) handed[k].clear();  // from the start again
        handed[k].insert(handed[k].end(), data, data + size);
      };
      outputs.push_back(o);
    }
  }
  std::vector<RangeCopyOutput> outputs;
  std::vector<char> handed[2];
};

// The entries of an AVI's index (idx1): one per chunk of the file.
int64_t IndexEntries(const std::vector<char>& avi) {
  const std::string bytes(avi.begin(), avi.end());
  const size_t at = bytes.rfind("idx1");
  if (at == std::string::npos || at + 8 > bytes.size()) return -1;
  uint32_t size = 0;
  for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<uint8_t>(bytes[at + 4 + size_t(i)]);
  return size / 16;
}

TEST(RangeCopy, EachPictureStartsAtItsKeyframeAndShowsTheClip) {
  // The sample clips play 10 s at 30 pictures a second, a keyframe each second.
  const struct {
    std::string clip;
    int64_t fromUs, toUs;
    int64_t firstUs;  // where both copies start
    int64_t packets;  // per picture
  } cases[] = {
      {TwoChannelAvi(), 0, -1, 0, 300},
      {TwoChannelAvi(), 2'500'000, 6'000'000, 2'000'000, 120},
      {TwoChannelAvi(), 3'000'000, 3'100'000, 3'000'000, 3},
      // A MOV counts time in fine ticks: its AVI gets the time base ffmpeg gives it.
      {TwoChannelMov(), 0, -1, 0, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip + " from " + std::to_string(c.fromUs));
    const std::string& clip = c.clip;
    const std::string dir = TempDir();
    TwoOutputs two(dir);
    const RangeCopyResult r = CopyRangeToAvi(clip, c.fromUs, c.toUs, two.outputs);
    ASSERT_TRUE(r.ok) << r.error;
    for (int k = 0; k < 2; ++k) {
      const RangeCopyOutput& o = two.outputs[size_t(k)];
      EXPECT_EQ(o.firstUs, c.firstUs);
      EXPECT_EQ(o.packets, c.packets);
      // The bytes handed over (the package hashes them) are the finished
      // file's, header counts and index included.
      const std::vector<char> file = ReadFile(o.path);
      EXPECT_EQ(static_cast<int64_t>(file.size()), o.bytes);
      EXPECT_TRUE(two.handed[k] == file);
      // As many chunks as ffmpeg's own stream copy of the range writes.
      std::vector<std::string> args = {"-v", "error", "-y"};
      if (c.fromUs > 0) args.insert(args.end(), {"-ss", std::to_string(c.fromUs / 1e6)});
      if (c.toUs >= 0) args.insert(args.end(), {"-t", std::to_string((c.toUs - c.fromUs) / 1e6)});
      const std::string reference = o.path + ".ffmpeg.avi";
      args.insert(args.end(), {"-i", "file:" + clip, "-map", "0:" + std::to_string(o.stream), "-c", "copy", "-f", "avi",
                               "file:" + reference});
      ASSERT_TRUE(RunFfmpeg(args));
      EXPECT_EQ(IndexEntries(file), IndexEntries(ReadFile(reference)));
      // The whole clip is handed over as it is written, without reading it back.
      EXPECT_EQ(o.handedAsWritten, c.toUs < 0);
      TFFDecoder probe;
      ASSERT_TRUE(probe.LoadFile(o.path)) << probe.LastError();
      ASSERT_EQ(probe.Streams().size(), 1u);
      EXPECT_EQ(probe.Streams()[0].type, "video");
      EXPECT_NEAR(static_cast<double>(probe.DurationUs()), static_cast<double>(c.packets) * 1e6 / 30, 0.05e6);
    }
    // One second into each copy is its camera's picture one second after the copy's start.
    const double inCopy = c.packets > 30 ? 1.0 : 0.0;
    const double inClip = static_cast<double>(c.firstUs) / 1e6 + inCopy;
    EXPECT_LT(PictureDistance(ReferencePicture(two.outputs[0].path, 0, inCopy, 64, 36),
                              ReferencePicture(clip, 0, inClip, 64, 36)),
              4);
    EXPECT_LT(PictureDistance(ReferencePicture(two.outputs[1].path, 0, inCopy, 64, 36),
                              ReferencePicture(clip, 2, inClip, 64, 36)),
              4);
  }
}

TEST(RangeCopy, DamagedClipIsCopiedAsFarAsItReads) {
  const std::string dir = TempDir();
  const std::vector<char> whole = ReadFile(TwoChannelAvi());
  const size_t size = whole.size();
  // Cut by a power loss (no index at the end); and whole but with a stretch
  // of its pictures unreadable, so what is copied differs from what its
  // index lists.
  std::vector<char> cut(whole.begin(), whole.begin() + static_cast<long>(size * 6 / 10));
  std::vector<char> holed = whole;
  std::fill(holed.begin() + static_cast<long>(size * 4 / 10), holed.begin() + static_cast<long>(size * 5 / 10), 0);
  const struct {
    const char* name;
    const std::vector<char>& bytes;
  } cases[] = {{"/-cut ;&| 'q\" \xc3\xbc.AVI", cut}, {"/holed.AVI", holed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = dir + c.name;
    WriteFile(clip, c.bytes);
    const std::string out = clip + ".copies";
    fs::create_directory(out);
    TwoOutputs two(out);
    const RangeCopyResult r = CopyRangeToAvi(clip, 0, -1, two.outputs);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_GT(two.outputs[0].packets, 30);
    EXPECT_LE(two.outputs[0].packets, 300);
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(two.handed[k] == ReadFile(two.outputs[size_t(k)].path)) << k;
    TFFDecoder probe;
    EXPECT_TRUE(probe.LoadFile(two.outputs[0].path)) << probe.LastError();
  }
}

TEST(RangeCopy, FailureLeavesNoOutputAndNeverOverwrites) {
  const std::string clip = TwoChannelAvi();
  const std::string dir = TempDir();
  {  // a file already there is kept, and the other output is not left either
    WriteFile(dir + "/rear.avi", {'m', 'i', 'n', 'e'});
    TwoOutputs two(dir);
    const RangeCopyResult r = CopyRangeToAvi(clip, 0, -1, two.outputs);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("File exists"), std::string::npos) << r.error;
    EXPECT_FALSE(fs::exists(dir + "/front.avi"));
    EXPECT_EQ(ReadFile(dir + "/rear.avi"), (std::vector<char>{'m', 'i', 'n', 'e'}));
    fs::remove(dir + "/rear.avi");
  }
  {  // cancelled
    std::atomic<bool> cancel{true};
    TwoOutputs two(dir);
    const RangeCopyResult r = CopyRangeToAvi(clip, 0, -1, two.outputs, &cancel);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(fs::is_empty(dir));
  }
  {  // no clip, or no such stream
    TwoOutputs two(dir);
    EXPECT_FALSE(CopyRangeToAvi(dir + "/missing.AVI", 0, -1, two.outputs).ok);
    std::vector<RangeCopyOutput> third{{5, dir + "/x.avi", {}}};
    const RangeCopyResult r = CopyRangeToAvi(clip, 0, -1, third);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("no stream 5"), std::string::npos) << r.error;
    EXPECT_TRUE(fs::is_empty(dir));
  }
}

}  // namespace
}  // namespace brivan::media::test
