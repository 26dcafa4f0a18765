// Damaged and wrong input: the player plays what it can, reports what it
// cannot open through its result and the stop state, and never hangs.
#include <gtest/gtest.h>

#include <QProcess>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "media/ff_decoder.h"
#include "media/ff_player.h"
#include "media/queues.h"
#include "support/media_test_util.h"

namespace brivan::media::test {
namespace {

// A copy of the two-channel clip cut at `fraction` of its bytes, as a card
// pulled during recording leaves it.
std::string Truncated(const std::string& dir, double fraction) {
  std::vector<char> bytes = ReadFile(TwoChannelAvi());
  bytes.resize(static_cast<size_t>(bytes.size() * fraction));
  const std::string path = dir + "/truncated.avi";
  WriteFile(path, bytes);
  return path;
}

// A copy with random bytes over [from, to) of its length.
std::string Garbled(const std::string& dir, double from, double to) {
  std::vector<char> bytes = ReadFile(TwoChannelAvi());
  std::mt19937 rng(7);
  for (size_t i = static_cast<size_t>(bytes.size() * from); i < static_cast<size_t>(bytes.size() * to); ++i)
    bytes[i] = static_cast<char>(rng());
  const std::string path = dir + "/garbled.avi";
  WriteFile(path, bytes);
  return path;
}

// A copy whose sound stream claims to be MP3 (its PCM bytes then decode to
// nothing).
std::string UndecodableSound(const std::string& dir) {
  std::vector<char> bytes = ReadFile(TwoChannelAvi());
  const std::string s(bytes.begin(), bytes.end());
  const size_t auds = s.find("auds");
  const size_t strf = s.find("strf", auds);
  EXPECT_NE(auds, std::string::npos);
  EXPECT_NE(strf, std::string::npos);
  bytes[strf + 8] = 0x55;  // WAVEFORMATEX.wFormatTag
  bytes[strf + 9] = 0x00;
  const std::string path = dir + "/badsound.avi";
  WriteFile(path, bytes);
  return path;
}

std::string WithoutSound(const std::string& dir) {
  const std::string path = dir + "/nosound.avi";
  EXPECT_TRUE(RunFfmpeg({"-v", "error", "-y", "-i", TwoChannelAvi(), "-map", "0:0", "-map", "0:2", "-c", "copy",
                         path}));
  return path;
}

// ---- damaged variants of the two-channel clip, as power losses and worn
// cards leave them ----

std::vector<char> Cut(std::vector<char> bytes, double fraction) {
  bytes.resize(static_cast<size_t>(bytes.size() * fraction));
  return bytes;
}

void PutLe32(std::vector<char>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// The camera writes the frame counts when it closes the file: a power loss
// leaves them zero (the index, written as it goes, is there).
std::vector<char> CountsZeroed(std::vector<char> bytes) {
  const std::string s(bytes.begin(), bytes.end());
  const size_t avih = s.find("avih");
  EXPECT_NE(avih, std::string::npos);
  PutLe32(bytes, avih + 8 + 16, 0);  // dwTotalFrames
  for (size_t strh = s.find("strh"); strh != std::string::npos; strh = s.find("strh", strh + 4))
    PutLe32(bytes, strh + 8 + 32, 0);  // dwLength
  return bytes;
}

std::vector<char> GarbageRiffSize(std::vector<char> bytes) {
  PutLe32(bytes, 4, 0x7ffffff3);
  return bytes;
}

std::vector<char> RandomInTheMiddle(std::vector<char> bytes) {
  std::mt19937 rng(11);
  for (size_t i = bytes.size() * 45 / 100; i < bytes.size() * 50 / 100; ++i) bytes[i] = static_cast<char>(rng());
  return bytes;
}

// A MOV whose recording ended before the camera wrote its moov (at the end).
std::vector<char> MovWithoutMoov() {
  std::vector<char> bytes = ReadFile(TwoChannelMov());
  const std::string s(bytes.begin(), bytes.end());
  const size_t moov = s.rfind("moov");
  EXPECT_NE(moov, std::string::npos);
  bytes.resize(moov - 4);
  return bytes;
}

QByteArray ToolOutput(const QString& tool, const QStringList& args) {
  QProcess p;
  p.start(tool, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  return p.readAllStandardOutput();
}

// Where the data of the first picture stream ends, as ffprobe reads the
// packets: the latest packet time plus one picture.
int64_t DataEndUs(const std::string& clip) {
  const QStringList lines = QString(ToolOutput("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                           "packet=pts_time,dts_time", "-of", "csv=p=0",
                                                           QString::fromStdString(clip)}))
                                .split('\n', Qt::SkipEmptyParts);
  double last = -1;
  for (const QString& l : lines)  // an AVI's packets carry only a decoding time
    for (const QString& t : l.split(',')) last = std::max(last, t.toDouble());
  return last < 0 ? -1 : static_cast<int64_t>(last * 1e6 + 0.5) + kFrameUs;
}

// The last two pictures of the first picture stream the ffmpeg tool can
// decode (the last first), scaled to w x h as RGB32.
std::vector<std::vector<uint32_t>> LastDecodedPictures(const std::string& clip, int w, int h) {
  const QByteArray out =
      ToolOutput("ffmpeg", {"-v", "quiet", "-threads", "1", "-i", QString::fromStdString(clip), "-map", "0:v:0", "-vf",
                            ScaleAsThePlayer(clip, 0, w, h), "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  const std::vector<char> raw(out.begin(), out.end());
  const size_t frame = static_cast<size_t>(w) * h * 4;
  std::vector<std::vector<uint32_t>> pictures;
  for (size_t end = raw.size(); end >= frame && pictures.size() < 2; end -= frame) {
    pictures.emplace_back(static_cast<size_t>(w) * h);
    std::memcpy(pictures.back().data(), raw.data() + end - frame, frame);
  }
  return pictures;
}

TEST(BadInput, DamagedClipsTellTheirLengthTheirReasonAndShowTheirLastPicture) {
  const std::string dir = TempDir();
  const std::vector<char> avi = ReadFile(TwoChannelAvi());
  const std::string soundOnly = dir + "/soundonly.avi";
  ASSERT_TRUE(RunFfmpeg({"-v", "error", "-y", "-i", TwoChannelAvi(), "-map", "0:1", "-c", "copy", soundOnly}));
  const struct {
    const char* name;
    std::function<std::vector<char>()> bytes;  // empty function: the file is made above
    TOpenResult result;
    bool opens;
    bool picture;
    int64_t lengthUs;  // 0: where the picture packets end
  } variants[] = {
      {"cut30.avi", [&] { return Cut(avi, 0.30); }, orOk, true, true, 0},
      {"cut70.avi", [&] { return Cut(avi, 0.70); }, orOk, true, true, 0},
      {"cut99.avi", [&] { return Cut(avi, 0.99); }, orOk, true, true, 0},
      {"countszero.avi", [&] { return CountsZeroed(avi); }, orOk, true, true, 0},
      {"riffsize.avi", [&] { return GarbageRiffSize(avi); }, orOk, true, true, 0},
      // The index still places every picture; the demuxer, resynchronising
      // after the garbage, times the later ones early, so they end sooner.
      {"randommiddle.avi", [&] { return RandomInTheMiddle(avi); }, orOk, true, true, 10000000},
      {"nomoov.mov", [&] { return MovWithoutMoov(); }, orHeaderMissing, false, false, 0},
      {"empty.avi", [] { return std::vector<char>(); }, orEmptyFile, false, false, 0},
      {"hundred.avi", [&] { return Cut(avi, 100.0 / avi.size()); }, orHeaderMissing, false, false, 0},
      {"soundonly.avi", nullptr, orNoPicture, true, false, 10000000},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    const std::string path = dir + "/" + v.name;
    if (v.bytes) WriteFile(path, v.bytes());

    // The probe and the player give the same reason; the probe also tells a
    // clip cut before its index was written.
    TFFDecoder probe;
    EXPECT_EQ(probe.LoadFile(path), v.result == orOk || v.result == orNoPicture);
    EXPECT_EQ(probe.LastResult(), v.result);
    const bool cut = std::string(v.name).rfind("cut", 0) == 0;
    if (v.picture) {
      EXPECT_EQ(probe.Indexed(), !cut);
    }

    TestPlayer t(256, 144);
    std::vector<int64_t> lengthsRead;
    QObject::connect(&t.player, &TFFPlayer::OnDuration, &t.log,
                     [&](QObject*, qint64 us) { lengthsRead.push_back(us); });
    ASSERT_EQ(t.player.TryOpen(QString::fromStdString(path), nullptr, true), v.opens);
    EXPECT_EQ(t.player.OpenResult(), v.result);
    EXPECT_EQ(t.player.HasPicture(), v.picture);
    if (!v.opens) {
      EXPECT_EQ(t.player.PlayState(), psStop);
      EXPECT_EQ(t.player.DurationUs(), 0);
      continue;
    }

    // The length is the data's, to the picture: a cut clip's shorter one
    // (read from its packets when it has no index), a header's zero replaced.
    const int64_t dataEndUs = v.picture ? DataEndUs(path) : 10000000;
    const int64_t lengthUs = v.lengthUs ? v.lengthUs : dataEndUs;
    ASSERT_GT(dataEndUs, 0);
    ASSERT_TRUE(WaitFor([&] { return std::llabs(t.player.DurationUs() - lengthUs) <= kFrameUs; }, 3000))
        << t.player.DurationUs() << " against " << lengthUs;
    if (cut) {  // a length the packets correct is told by OnDuration, after the open
      ASSERT_TRUE(WaitFor([&] { return t.log.Count(PlayerEvent::kFileOpen) == 1; }, 1000));
      EXPECT_EQ(lengthsRead.empty() ? t.log.openDurationUs : lengthsRead.back(), t.player.DurationUs());
      EXPECT_EQ(t.player.Decoder().DurationUs(), t.player.DurationUs());
    }

    // Played from shortly before its end, the clip ends on the last picture
    // its data holds. Slowly: a picture cut short is completed from the one
    // decoded before it, so none may be skipped for lateness on a busy
    // machine.
    t.player.Seek(dataEndUs - 250000, sfNone, true);
    t.player.SetPlaybackSpeed(0.5);
    t.player.TogglePause();
    ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psEnd); }, 5000));
    EXPECT_FALSE(t.log.HasState(psStop));
    if (v.picture) {
      EXPECT_GE(t.sink->LastPts(), dataEndUs - 2 * kFrameUs);
      const std::vector<uint32_t> shown = t.sink->Picture();
      const auto last = LastDecodedPictures(path, 256, 144);
      ASSERT_EQ(last.size(), 2u);
      // A cut clip's last picture is completed by concealment: ffmpeg decodes
      // on one thread too, so that it conceals the same way.
      EXPECT_LT(PictureDistance(shown, last[0]), 3.0);
      EXPECT_LT(PictureDistance(shown, last[0]), PictureDistance(shown, last[1]));
    }
  }
}

TEST(BadInput, WhatIsNotAClipFailsToOpenAndStops) {
  const std::string dir = TempDir();
  WriteFile(dir + "/notes.avi", std::vector<char>(20000, 'x'));
  WriteFile(dir + "/empty.avi", {});
  std::vector<char> noise(200000);
  std::mt19937 rng(3);
  for (char& c : noise) c = static_cast<char>(rng());
  WriteFile(dir + "/noise.avi", noise);
  for (const std::string& path : {dir + "/notes.avi", dir + "/empty.avi", dir + "/noise.avi", dir + "/missing.avi",
                                  dir}) {
    SCOPED_TRACE(path);
    TestPlayer t;
    EXPECT_FALSE(t.player.TryOpen(QString::fromStdString(path), nullptr, false));
    EXPECT_EQ(t.player.PlayState(), psStop);
    EXPECT_TRUE(WaitFor([&] { return t.log.HasState(psStop); }, 1000));
    EXPECT_EQ(t.log.Count(PlayerEvent::kFileOpen), 0);
    EXPECT_EQ(TFFPlayer::RunningEngineThreads(), 0);
  }
}

TEST(BadInput, TruncatedClipPlaysToWhereItWasCut) {
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(Truncated(TempDir(), 0.6)), nullptr, true));
  // Seeking past the cut does not hang: the last picture there is stays.
  const double started = NowSec();
  t.player.Seek(8000000, sfNone, true);
  EXPECT_LT(NowSec() - started, 3.0);
  t.player.Seek(4000000, sfNone, true);
  EXPECT_EQ(t.sink->LastPts(), 4000000);
  t.player.SetPlaybackSpeed(2.0);
  t.player.TogglePause();
  ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psEnd); }, 6000));
  EXPECT_FALSE(t.log.HasState(psStop));
  EXPECT_GT(t.sink->LastPts(), 5000000);
  EXPECT_LT(t.sink->LastPts(), 7000000);
}

TEST(BadInput, GarbageInTheMiddleIsSkippedNotAStop) {
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(Garbled(TempDir(), 0.40, 0.46)), nullptr, true));
  t.player.Seek(3000000, sfNone, true);
  t.player.SetPlaybackSpeed(2.0);
  t.player.TogglePause();
  ASSERT_TRUE(WaitFor([&] { return t.sink->LastPts() > 6500000; }, 6000)) << "stuck at " << t.sink->LastPts();
  EXPECT_FALSE(t.log.HasState(psStop));
  EXPECT_EQ(t.player.PlayState(), psPlay);
}

TEST(BadInput, ClipsWithoutUsableSoundPlayOnTheWallClock) {
  const std::string dir = TempDir();
  for (const std::string& path : {WithoutSound(dir), UndecodableSound(dir)}) {
    SCOPED_TRACE(path);
    TestPlayer t;
    ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(path), nullptr, true));
    t.player.Seek(8500000, sfNone, true);
    const double started = NowSec();
    t.player.TogglePause();
    ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psEnd); }, 5000));
    EXPECT_NEAR(NowSec() - started, 1.5, 0.4);
    EXPECT_EQ(t.sink->LastPts(), 10000000 - kFrameUs);
  }
}

TEST(BadInput, FileDeletedWhilePlayingEndsInTheStopState) {
  const std::string path = TempDir() + "/clip.avi";
  std::filesystem::copy_file(TwoChannelAvi(), path);
  TestPlayer t;
  // Why it stopped comes before the stop itself, once.
  std::vector<std::pair<TStopReason, bool>> said;  // the reason, and whether the stop had been reported
  QObject::connect(&t.player, &TFFPlayer::OnStopped, [&](QObject*, TStopReason reason, const QString& detail) {
    said.emplace_back(reason, t.log.HasState(psStop));
    EXPECT_TRUE(detail.isEmpty());
  });
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(path), nullptr, false));
  ASSERT_TRUE(WaitFor([&] { return t.player.CurrentPos() > 300000; }, 3000));
  std::filesystem::remove(path);
  ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psStop); }, 3000));
  EXPECT_EQ(said, (std::vector<std::pair<TStopReason, bool>>{{srFileGone, false}}));
  EXPECT_EQ(t.player.PlayState(), psStop);
  EXPECT_TRUE(WaitFor([&] { return TFFPlayer::RunningEngineThreads() == 0; }, 3000));
  EXPECT_TRUE(t.sink->Cleared());
}

}  // namespace
}  // namespace brivan::media::test
