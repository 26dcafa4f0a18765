// The stream probe and `brivan-cli probe`.
#include <gtest/gtest.h>

#include <QProcess>

#include "media/ff_decoder.h"
#include "support/media_test_util.h"

namespace brivan::media::test {
namespace {

// Each sample clip is loaded with an empty second argument and checked by its stream list: index 0
// is 640-wide video and index 1 is 22050 Hz audio. After CloseFile, the video count must drop back
// to zero.
TEST(Probe, CountsVideoStreamsOfEachClipKind) {
  const struct {
    std::string clip;
    int videoStreams;
    size_t streams;
  } cases[] = {
      {TwoChannelAvi(), 2, 3},
      {TwoChannelMov(), 2, 3},
      {FrontOnlyAvi(), 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    TFFDecoder d;
    ASSERT_TRUE(d.LoadFile(c.clip, "")) << d.LastError();
    EXPECT_EQ(d.VideoStreamCount(), c.videoStreams);
    // This is an ASSERT because the checks below index Streams()[0] and [1], and a shorter list
    // would read out of range.
    ASSERT_EQ(d.Streams().size(), c.streams);
    EXPECT_EQ(d.Streams()[0].type, "video");
    EXPECT_EQ(d.Streams()[0].width, 640);
    EXPECT_EQ(d.Streams()[1].type, "audio");
    EXPECT_EQ(d.Streams()[1].sampleRate, 22050);
    // Durations are in microseconds, so this expects 10 s within 0.1 s either way.
    EXPECT_NEAR(static_cast<double>(d.DurationUs()), 10e6, 0.1e6);
    d.CloseFile();
    EXPECT_EQ(d.VideoStreamCount(), 0);
  }
}

// The three paths are 4000 bytes of 'x', an empty file and a file never written; each load must
// fail with a message and report no video streams.
TEST(Probe, RefusesWhatIsNotAClip) {
  const std::string dir = TempDir();
  WriteFile(dir + "/notes.avi", std::vector<char>(4000, 'x'));
  WriteFile(dir + "/empty.avi", {});
  for (const std::string& path : {dir + "/notes.avi", dir + "/empty.avi", dir + "/missing.avi"}) {
    TFFDecoder d;
    EXPECT_FALSE(d.LoadFile(path, "")) << path;
    EXPECT_FALSE(d.LastError().empty());
    EXPECT_EQ(d.VideoStreamCount(), 0);
  }
}

TEST(Probe, LibrariesAreUsable) {
  TFFDecoder d;
  EXPECT_FALSE(d.AVLibLoaded());
  EXPECT_TRUE(d.LoadAVLib("/opt/brivan/LibAV"));
  EXPECT_TRUE(d.AVLibLoaded());
  EXPECT_EQ(d.LibAVPath(), "/opt/brivan/LibAV");
}

// Stdout is trimmed so a trailing newline does not split into an empty fifth line; 20000 ms is the
// wait limit.
TEST(ProbeCommand, PrintsOneLinePerStreamThenTheCount) {
  QProcess p;
  p.start(QString(BRIVAN_PROGRAM_DIR) + "/brivan-cli", {"probe", QString::fromStdString(TwoChannelAvi())});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), 0);
  const QStringList lines = QString(p.readAllStandardOutput()).trimmed().split('\n');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], "stream 0: video, h264, 640x360, duration 10.000 s");
  EXPECT_EQ(lines[1], "stream 1: audio, pcm_s16le, 22050 Hz, 1 ch, duration 10.000 s");
  EXPECT_EQ(lines[2], "stream 2: video, h264, 320x180, duration 10.000 s");
  EXPECT_EQ(lines[3], "video streams: 2");

  // A path that cannot be opened must give exit code 2 and "cannot open" on stderr.
  QProcess bad;
  bad.start(QString(BRIVAN_PROGRAM_DIR) + "/brivan-cli", {"probe", "/nonexistent/clip.avi"});
  ASSERT_TRUE(bad.waitForFinished(20000));
  EXPECT_EQ(bad.exitCode(), 2);
  EXPECT_TRUE(bad.readAllStandardError().contains("cannot open"));
}

}  // namespace
}  // namespace brivan::media::test
