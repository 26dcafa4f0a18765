// Filter text, filter commands and vertical flip; the audio hook's data and
// the sound's tempo at another speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <tuple>

#include "media/ff_player.h"
#include "media/sdl_audio.h"
#include "support/media_test_util.h"

namespace brivan::media::test {
namespace {

constexpr int64_t kAt = 2000000;

// The largest difference between colour channels: 0 for a grey picture.
int Colourfulness(const std::vector<uint32_t>& p) {
  int most = 0;
  for (uint32_t px : p) {
    const int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
    most = std::max({most, std::abs(r - g), std::abs(g - b), std::abs(r - b)});
  }
  return most;
}

std::vector<uint32_t> Flipped(const std::vector<uint32_t>& p, int w, int h, bool vertical, bool horizontal) {
  std::vector<uint32_t> out(p.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out[static_cast<size_t>(y) * w + x] =
          p[static_cast<size_t>(vertical ? h - 1 - y : y) * w + (horizontal ? w - 1 - x : x)];
  return out;
}

class Filters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, true));
    original = Redecode();
    ASSERT_GT(Colourfulness(original), 100);
  }
  // A paused player decodes again only when sought: the picture at kAt
  // through the chain as it is now.
  std::vector<uint32_t> Redecode() {
    t.player.Seek(kAt, sfNone, true);
    return t.sink->Picture(&w, &h);
  }
  TestPlayer t;
  std::vector<uint32_t> original;
  int w = 0, h = 0;
};

TEST_F(Filters, TextChangesTakeEffectAtTheNextPicture) {
  t.player.SetVideoFilters("hue=s=0");
  EXPECT_LT(Colourfulness(Redecode()), 8);
  t.player.SetVideoFilters("");
  EXPECT_LT(PictureDistance(Redecode(), original), 0.5);
  EXPECT_EQ(t.log.Count(PlayerEvent::kFilterError), 0);
}

TEST_F(Filters, TextThatCannotBeBuiltLeavesThePictureAndIsReported) {
  for (const char* bad : {"nosuchfilter=1", "hue=s=", "crop=10:10:[", "hue=b=1,,"}) {
    SCOPED_TRACE(bad);
    const int errors = t.log.Count(PlayerEvent::kFilterError);
    t.player.SetVideoFilters(bad);
    EXPECT_LT(PictureDistance(Redecode(), original), 0.5);
    EXPECT_TRUE(WaitFor([&] { return t.log.Count(PlayerEvent::kFilterError) == errors + 1; }, 1000));
  }
  t.player.SetVideoFilters("hue=s=0");  // a good text after a bad one
  EXPECT_LT(Colourfulness(Redecode()), 8);
}

TEST_F(Filters, CommandsActOnTheChainInUse) {
  EXPECT_LT(t.player.SendVideoFilterCommand("hue", "s", "0", 0), 0);  // no chain: nothing happens
  EXPECT_LT(PictureDistance(Redecode(), original), 0.5);
  t.player.SetVideoFilters("hue=s=1");
  EXPECT_LT(PictureDistance(Redecode(), original), 1.0);
  EXPECT_EQ(t.player.SendVideoFilterCommand("hue", "s", "0", 0), 0);
  EXPECT_LT(Colourfulness(Redecode()), 8);  // same text: the chain (and its new setting) stays
  EXPECT_LT(t.player.SendVideoFilterCommand("nosuchtarget", "s", "0", 0), 0);
}

TEST_F(Filters, VerticalFlipTurnsThePictureAndCombinesWithTheText) {
  t.player.SetVerticalFlip(true);
  EXPECT_TRUE(t.player.VerticalFlip());
  EXPECT_LT(PictureDistance(Redecode(), Flipped(original, w, h, true, false)), 1.5);
  t.player.SetVideoFilters("hflip");
  EXPECT_LT(PictureDistance(Redecode(), Flipped(original, w, h, true, true)), 1.5);
  t.player.SetVideoFilters("");
  t.player.SetVerticalFlip(false);
  EXPECT_LT(PictureDistance(Redecode(), original), 0.5);
}

// Paused, the picture on screen changes with the text at once, without a
// seek or a step: the same picture through the new text. The pictures decoded
// ahead of it were filtered with the old text; a step forward shows the next
// one through the text as it is now, and the player goes on from there.
TEST_F(Filters, ATextChangeShowsThePausedPictureAgainAndReachesThePicturesDecodedAhead) {
  const int64_t at = t.sink->LastPts();
  const size_t shownBefore = t.sink->Count();
  Spin(300);  // the decoder fills its queue ahead of the picture, filtered as nothing
  const struct {
    const char* text;
    bool vertical, horizontal;
  } steps[] = {{"hflip", false, true}, {"hflip,vflip", true, true}, {"vflip", true, false}, {"", false, false}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.text);
    t.player.SetVideoFilters(s.text);
    const std::vector<uint32_t> expected = Flipped(original, w, h, s.vertical, s.horizontal);
    EXPECT_TRUE(WaitFor([&] { return PictureDistance(t.sink->Picture(), expected) < 1.5; }, 2000))
        << PictureDistance(t.sink->Picture(), expected);
    EXPECT_EQ(t.sink->LastPts(), at);  // the same picture, not another one
    EXPECT_EQ(t.player.CurrentPos(), at);
  }
  EXPECT_GT(t.sink->Count(), shownBefore);

  // A picture decoded ahead while the text was "hflip" comes out as the text
  // is now: the next picture, not mirrored.
  t.player.SetVideoFilters("hflip");
  ASSERT_TRUE(WaitFor([&] { return PictureDistance(t.sink->Picture(), Flipped(original, w, h, false, true)) < 1.5; },
                      2000));
  Spin(300);
  t.player.SetVideoFilters("");
  t.player.StepFrame(1, true);
  ASSERT_EQ(t.sink->LastPts(), at + kFrameUs);
  // ffmpeg's decode of that picture (scaled as the player scales it), as it
  // is and mirrored: the picture on screen is the one, far from the other.
  const std::vector<uint32_t> next = ReferencePicture(TwoChannelAvi(), 0, (at + kFrameUs) / 1e6 + 0.001, w, h);
  const double toNext = PictureDistance(t.sink->Picture(), next);
  const double toMirrored = PictureDistance(t.sink->Picture(), Flipped(next, w, h, false, true));
  EXPECT_LT(toNext, toMirrored / 4) << toNext << " " << toMirrored;
}

// Playing, the pictures after a change show it; a text taken back leaves no
// trace on the pictures that follow.
TEST_F(Filters, PlayingThePicturesAfterAChangeShowTheNewText) {
  t.player.SetVideoFilters("hue=s=0");
  t.player.TogglePause();
  Spin(300);
  EXPECT_LT(Colourfulness(t.sink->Picture()), 8);
  t.player.SetVideoFilters("");
  // Within a picture or two of the change: the queue was filtered grey.
  size_t changedAt = t.sink->Count();
  ASSERT_TRUE(WaitFor([&] { return t.sink->Count() >= changedAt + 1; }, 1000));
  EXPECT_GT(Colourfulness(t.sink->Picture()), 100);
  changedAt = t.sink->Count();
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(WaitFor([&] { return t.sink->Count() > changedAt; }, 1000));
    changedAt = t.sink->Count();
    EXPECT_GT(Colourfulness(t.sink->Picture()), 100) << i;
  }
}

// Blocks the hook saw, copied out of the audio thread.
struct HookRecord {
  std::mutex mu;
  struct Block {
    int64_t ptsUs;
    int rate, channels;
    std::vector<int16_t> samples;
  };
  std::vector<Block> blocks;
  void Attach(TFFPlayer& p) {
    p.SetOnAudioHook([this](QObject*, int64_t pts, const int16_t* s, int size, int rate, int ch) {
      std::lock_guard lock(mu);
      blocks.push_back({pts, rate, ch, std::vector<int16_t>(s, s + size / 2)});
    });
  }
  std::vector<Block> Take() {
    std::lock_guard lock(mu);
    return blocks;
  }
};

TEST(AudioHook, SeesEveryBlockPlayedWithTheClipsSamples) {
  TestPlayer t;
  HookRecord rec;
  rec.Attach(t.player);
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, true));
  t.player.Seek(kAt, sfNone, true);
  Spin(100);
  EXPECT_TRUE(rec.Take().empty());  // paused: nothing played
  t.player.SetAudioHook(true);
  t.player.TogglePause();
  Spin(1000);
  t.player.SetAudioHook(false);
  Spin(100);
  const std::vector<HookRecord::Block> blocks = rec.Take();
  Spin(200);
  EXPECT_EQ(rec.Take().size(), blocks.size());  // switched off: no more calls
  ASSERT_GT(blocks.size(), 10u);

  const std::vector<int16_t> reference = ReferenceSound(TwoChannelAvi(), 1);
  // The sound starts at the seek target, less what the silent driver's late
  // start made the player skip to stay with the picture.
  EXPECT_GE(blocks.front().ptsUs, kAt);
  EXPECT_LT(blocks.front().ptsUs, kAt + 200000);
  size_t played = 0;
  int gaps = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const HookRecord::Block& b = blocks[i];
    ASSERT_EQ(b.channels, 1);
    ASSERT_EQ(b.rate, 22050);  // the silent driver takes the clip's format as it is
    const size_t first = static_cast<size_t>(std::llround(b.ptsUs * 22050 / 1e6));
    if (i > 0) {
      // One block follows the other, never overlapping; a gap only where the
      // silent driver called late and sound was skipped to stay with the
      // picture (rare, and short).
      const HookRecord::Block& prev = blocks[i - 1];
      const double follows = prev.ptsUs + prev.samples.size() * 1e6 / 22050;
      EXPECT_GE(b.ptsUs, follows - 50);
      gaps += b.ptsUs > follows + 50;
    }
    ASSERT_LE(first + b.samples.size(), reference.size());
    EXPECT_TRUE(std::equal(b.samples.begin(), b.samples.end(), reference.begin() + first)) << "block " << i;
    played += b.samples.size();
  }
  EXPECT_NEAR(played / 22050.0, 1.0, 0.2);
  EXPECT_LE(gaps, 3);
}

// Each block the hook saw carries the samples of the clip at its time.
void ExpectBlocksOfTheClip(const std::vector<HookRecord::Block>& blocks, const std::vector<int16_t>& reference) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    const size_t first = static_cast<size_t>(std::llround(blocks[i].ptsUs * 22050 / 1e6));
    ASSERT_LE(first + blocks[i].samples.size(), reference.size());
    EXPECT_TRUE(std::equal(blocks[i].samples.begin(), blocks[i].samples.end(), reference.begin() + first))
        << "block " << i;
  }
}

TEST(AudioHook, TheNextClipTakesOverTheSoundDeviceOfTheLast) {
  TestPlayer t;
  HookRecord rec;
  rec.Attach(t.player);
  t.player.SetAudioHook(true);
  const std::vector<int16_t> reference = ReferenceSound(TwoChannelAvi(), 1);
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, false));
  ASSERT_TRUE(WaitFor([&] { return rec.Take().size() > 5; }, 3000));
  const int opened = sdl::DevicesOpened();

  // Clip after clip, stopped or opened over the one playing: one device.
  for (int clip = 0; clip < 3; ++clip) {
    if (clip == 1) t.player.Stop(true);
    ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, true));
    t.player.Seek(kAt, sfNone, true);
    const size_t before = rec.Take().size();
    t.player.TogglePause();
    ASSERT_TRUE(WaitFor([&] { return rec.Take().size() > before + 5; }, 3000)) << "clip " << clip;
    t.player.Pause();
    Spin(100);
    const std::vector<HookRecord::Block> all = rec.Take();
    const std::vector<HookRecord::Block> blocks(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_GE(blocks.front().ptsUs, kAt) << "clip " << clip;  // this clip's sound, from where it was sought
    ExpectBlocksOfTheClip(blocks, reference);
  }
  EXPECT_EQ(sdl::DevicesOpened(), opened);

  // A clip of another sound format gets a device for it, whether the driver
  // has room for another device beside the one kept or not; and so does the
  // first format again after it.
  const std::string stereo = TempDir() + "/stereo.avi";
  ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=3", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2", "-c:v", "mpeg4", "-c:a",
                         "pcm_s16le", stereo}));
  for (const auto& [clip, rate, channels] :
       {std::tuple{stereo, 44100, 2}, std::tuple{TwoChannelAvi(), 22050, 1}}) {
    t.player.Stop(true);
    const size_t before = rec.Take().size();
    ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(clip), nullptr, false));
    ASSERT_TRUE(WaitFor([&] { return rec.Take().size() > before + 5; }, 3000)) << clip;
    const HookRecord::Block last = rec.Take().back();
    EXPECT_EQ(last.rate, rate) << clip;
    EXPECT_EQ(last.channels, channels) << clip;
  }
}

// Zero crossings per second of a stretch of samples: twice the tone's pitch.
double Crossings(const std::vector<int16_t>& s, int rate) {
  int n = 0;
  for (size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
  return n * static_cast<double>(rate) / s.size();
}

TEST(AudioHook, FasterPlaybackKeepsThePitch) {
  TestPlayer t;
  HookRecord rec;
  rec.Attach(t.player);
  t.player.SetAudioHook(true);
  t.player.SetPlaybackSpeed(2.0);
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(TwoChannelAvi()), nullptr, false));
  Spin(1200);
  t.player.Stop(true);
  const std::vector<HookRecord::Block> blocks = rec.Take();
  ASSERT_GT(blocks.size(), 10u);
  std::vector<int16_t> all;
  for (const auto& b : blocks) all.insert(all.end(), b.samples.begin(), b.samples.end());
  const double pitch = Crossings(all, 22050) / 2;
  const double original = Crossings(ReferenceSound(TwoChannelAvi(), 1), 22050) / 2;
  EXPECT_NEAR(pitch, original, original * 0.05);
  // Each second of sound carries two seconds of the clip (from block to block;
  // the median leaves out a skip where the silent driver called late).
  std::vector<double> ratios;
  for (size_t i = 1; i < blocks.size(); ++i)
    ratios.push_back((blocks[i].ptsUs - blocks[i - 1].ptsUs) / 1e6 / (blocks[i - 1].samples.size() / 22050.0));
  std::sort(ratios.begin(), ratios.end());
  EXPECT_NEAR(ratios[ratios.size() / 2], 2.0, 0.05);
}

TEST(AudioHook, SoundAtTwiceTheSpeedCarriesTheTimeOfItsContent) {
  // A click every half second: where each click is heard, the time the hook
  // tells is the click's time in the clip (the tempo change puts its
  // window's middle where the window began; the clock counts that).
  const std::string clip = TempDir() + "/clicks.avi";
  ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=6", "-f", "lavfi", "-i",
                         "aevalsrc='if(lt(mod(t,0.5),0.003),0.9,0)':s=22050:d=6", "-c:v", "mpeg4", "-c:a",
                         "pcm_s16le", clip}));
  TestPlayer t;
  HookRecord rec;
  rec.Attach(t.player);
  t.player.SetAudioHook(true);
  t.player.SetPlaybackSpeed(2.0);
  ASSERT_TRUE(t.player.TryOpen(QString::fromStdString(clip), nullptr, false));
  Spin(2200);
  t.player.Stop(true);
  const std::vector<HookRecord::Block> blocks = rec.Take();
  std::vector<double> errors;  // seconds of the clip: told minus true
  double lastClick = -1;
  for (const auto& b : blocks) {
    for (size_t i = 0; i < b.samples.size(); ++i) {
      if (std::abs(b.samples[i]) < 8000) continue;
      const double told = b.ptsUs / 1e6 + static_cast<double>(i) * 2.0 / b.rate;
      if (told - lastClick > 0.2) errors.push_back(told - std::round(told * 2) / 2);  // a new click begins
      lastClick = told;
    }
  }
  ASSERT_GE(errors.size(), 4u);
  double sum = 0;
  for (double e : errors) sum += e;
  // Each click moves by a few milliseconds with the tempo change's windows;
  // on average none is left.
  EXPECT_NEAR(sum / errors.size(), 0, 0.010) << "over " << errors.size() << " clicks";
}

}  // namespace
}  // namespace brivan::media::test
