// The sound of a trip as the device plays it, from a clip's start across the
// hand-over to the clip opened ahead. SDL's disk driver writes what each
// device plays into a pipe of its own, read here as it comes: what one device
// or two played lies on one time line, and a hole in the tone (a stretch of
// silence, or a cut from the tone to zero) is found in the samples.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/ff_player.h"
#include "support/media_test_util.h"

namespace brivan::media::test {
namespace {

// The short card's first two clips: one drive, 2 s each, a steady tone
// (a different pitch each) in mono at 22050 Hz.
const QString kFirst = BRIVAN_SHORTCARD_DIR "/Normal/FILE240531_123400.AVI";
const QString kSecond = BRIVAN_SHORTCARD_DIR "/Normal/FILE240531_123402.AVI";
constexpr int kRate = 22050;
// The tone peaks near 4096 and crosses zero steeply (a few hundred a sample):
// two samples in a row this quiet are silence, not the tone.
constexpr int kQuiet = 64;
constexpr int kLoud = 1000;

double WallSec() {  // the clock the recording sink stamps pictures with
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the disk driver writes to one path, with the moment each piece came.
// The path is a pipe; SDL keeps a device it lets go open for the next clip
// and goes on writing its silence, so the pipe is read until the process
// ends (the recorder is never freed).
class PipeRecorder {
 public:
  static PipeRecorder* Start(const std::string& path) {
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) != 0) return nullptr;
    auto* r = new PipeRecorder;
    r->fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    // A writer of our own: between two devices the pipe never reads as ended.
    r->keepOpen_ = ::open(path.c_str(), O_WRONLY);
    if (r->fd_ < 0 || r->keepOpen_ < 0) return nullptr;
    ::fcntl(r->fd_, F_SETFL, ::fcntl(r->fd_, F_GETFL) & ~O_NONBLOCK);
    std::thread([r] { r->Read(); }).detach();
    return r;
  }

  struct Piece {
    double atSec;     // when it was read
    size_t endIndex;  // samples written up to its end
  };
  // The samples so far and when they came.
  void Take(std::vector<int16_t>* samples, std::vector<Piece>* pieces) {
    std::lock_guard lock(mu_);
    *samples = samples_;
    *pieces = pieces_;
  }

 private:
  void Read() {
    std::vector<char> buf(1 << 16);
    std::vector<char> odd;
    for (;;) {
      const ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n <= 0) continue;
      const double at = WallSec();
      odd.insert(odd.end(), buf.begin(), buf.begin() + n);
      const size_t whole = odd.size() / 2;
      std::lock_guard lock(mu_);
      const size_t before = samples_.size();
      samples_.resize(before + whole);
      std::copy_n(odd.data(), whole * 2, reinterpret_cast<char*>(samples_.data() + before));
      odd.erase(odd.begin(), odd.begin() + static_cast<ptrdiff_t>(whole * 2));
      pieces_.push_back({at, samples_.size()});
    }
  }

  int fd_ = -1, keepOpen_ = -1;
  std::mutex mu_;
  std::vector<int16_t> samples_;  // guarded by mu_
  std::vector<Piece> pieces_;     // guarded by mu_
};

// The recordings of several devices mixed on one time line of kRate samples a
// second. A device writes a block the moment it begins to play it, so a
// piece read at t ends one device buffer after t; each recording is placed
// by the pieces read near `nearSec` (the earliest reading: a late reader only
// delays).
struct TimeLine {
  std::vector<int32_t> samples;
  double startSec = 0;
};

TimeLine Mix(const std::vector<PipeRecorder*>& recorders, double nearSec, double bufferSec) {
  struct Placed {
    std::vector<int16_t> samples;
    double startSec;
  };
  std::vector<Placed> placed;
  for (PipeRecorder* r : recorders) {
    Placed p;
    std::vector<PipeRecorder::Piece> pieces;
    r->Take(&p.samples, &pieces);
    if (p.samples.empty()) continue;
    p.startSec = INFINITY;
    for (const auto& piece : pieces) {
      if (std::fabs(piece.atSec - nearSec) > 0.5) continue;
      p.startSec = std::min(p.startSec, piece.atSec + bufferSec - static_cast<double>(piece.endIndex) / kRate);
    }
    if (std::isinf(p.startSec)) continue;  // it wrote nothing then
    placed.push_back(std::move(p));
  }
  TimeLine line;
  if (placed.empty()) return line;
  line.startSec = placed[0].startSec;
  for (const Placed& p : placed) line.startSec = std::min(line.startSec, p.startSec);
  for (const Placed& p : placed) {
    const auto at = static_cast<size_t>(std::lround((p.startSec - line.startSec) * kRate));
    if (line.samples.size() < at + p.samples.size()) line.samples.resize(at + p.samples.size(), 0);
    for (size_t i = 0; i < p.samples.size(); ++i) line.samples[at + i] += p.samples[i];
  }
  return line;
}

struct Silence {
  size_t at = 0;      // where a quiet stretch begins
  size_t length = 0;  // its samples
};

// The stretches of silence (two samples or more) between the first and the
// last loud sample: each one is the tone cut to zero.
std::vector<Silence> Silences(const std::vector<int32_t>& s) {
  size_t first = 0, last = s.size();
  while (first < s.size() && std::abs(s[first]) < kLoud) ++first;
  while (last > first && std::abs(s[last - 1]) < kLoud) --last;
  std::vector<Silence> found;
  size_t runStart = first;
  for (size_t i = first; i <= last; ++i) {
    if (i < last && std::abs(s[i]) <= kQuiet) continue;
    if (i - runStart >= 2) found.push_back({runStart, i - runStart});
    runStart = i + 1;
  }
  return found;
}

double Ms(size_t samples) { return samples * 1000.0 / kRate; }

// Where the tone changes its pitch (the clips' tones differ): the upward zero
// crossing that starts the first five steady periods of another length than
// the first five heard (a stretch of silence is no period); 0 when the tone
// runs on in one pitch.
size_t PitchChange(const std::vector<int32_t>& s) {
  std::vector<size_t> up;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] >= 0) up.push_back(i);
  const auto steady = [&](size_t from, double* period) {
    size_t lo = SIZE_MAX, hi = 0;
    for (size_t k = from; k < from + 5; ++k) {
      lo = std::min(lo, up[k + 1] - up[k]);
      hi = std::max(hi, up[k + 1] - up[k]);
    }
    *period = (up[from + 5] - up[from]) / 5.0;
    return hi - lo <= 2;
  };
  // The first steady stretch of another pitch than the first one heard. A
  // short silence may lie between the two tones (the disk driver's own
  // pause, within one buffer, is measured on its own): it makes no stretch
  // steady, so it is passed over rather than hiding the change.
  double first = 0;
  for (size_t i = 0; i + 5 < up.size(); ++i) {
    double period = 0;
    if (!steady(i, &period)) continue;
    if (first == 0) first = period;
    if (std::fabs(period - first) > 3) return up[i];  // the tones' periods differ by ten or more
  }
  return 0;
}

// How late the pictures of [fromSec, toSec) of the wall clock are shown after
// the sound of their time (median, seconds), the sound of clip time
// `soundAtSec` being heard at `heardSec`.
double PictureLag(const std::vector<RecordingSink::Shown>& shown, double fromSec, double toSec, double soundAtSec,
                  double heardSec) {
  std::vector<double> lags;
  for (const RecordingSink::Shown& p : shown)
    if (p.wallSec >= fromSec && p.wallSec < toSec) lags.push_back((p.wallSec - heardSec) - (p.ptsUs / 1e6 - soundAtSec));
  if (lags.empty()) return NAN;
  std::nth_element(lags.begin(), lags.begin() + lags.size() / 2, lags.end());
  return lags[lags.size() / 2];
}

// The tone's period in samples over `from`..`to` of the time line (the mean
// distance of its upward zero crossings); 0 without a tone.
double Period(const std::vector<int32_t>& s, size_t from, size_t to) {
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = std::max<size_t>(from, 1); i < std::min(to, s.size()); ++i) {
    if (!(s[i - 1] < 0 && s[i] >= 0)) continue;
    if (crossings++ == 0) first = i;
    last = i;
  }
  return crossings > 1 ? static_cast<double>(last - first) / static_cast<double>(crossings - 1) : 0;
}

TEST(HandoverSound, TheToneRunsOnFromTheClipsStartAcrossTheHandOver) {
  ASSERT_EQ(qgetenv("SDL_AUDIODRIVER"), QByteArray("disk")) << "run by ctest: the disk driver records the sound";
  const std::string dir = TempDir();
  // The player's own device, and a second one should it open another.
  PipeRecorder* own = PipeRecorder::Start(dir + "/own.raw");
  PipeRecorder* other = PipeRecorder::Start(dir + "/other.raw");
  ASSERT_TRUE(own && other);
  qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(dir + "/own.raw"));

  TestPlayer t;
  bool tookOver = false;
  double boundarySec = 0;
  int64_t firstLengthUs = 0;
  // As the window does: the clip opened ahead takes over at the end.
  QObject::connect(&t.player, &TFFPlayer::OnState, [&](QObject*, TPlayState s) {
    if (s != psEnd || tookOver) return;
    boundarySec = WallSec();
    firstLengthUs = t.player.DurationUs();
    tookOver = t.player.TakeOverNext(true);
  });
  ASSERT_TRUE(t.player.TryOpen(kFirst, nullptr, false));
  qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(dir + "/other.raw"));
  const double bufferSec = t.player.AudioOutputLatencyUs() / 1e6;
  ASSERT_GT(bufferSec, 0);
  // Asked for once the clip plays, as the window asks.
  ASSERT_TRUE(WaitFor([&] { return t.player.CurrentPos() > 300000; }, 5000));
  t.player.PrepareNext(kSecond);
  ASSERT_TRUE(WaitFor([&] { return t.player.NextReady(); }, 5000));
  ASSERT_TRUE(WaitFor([&] { return tookOver; }, 5000));
  EXPECT_EQ(t.player.FileName(), kSecond);
  ASSERT_TRUE(WaitFor([&] { return t.player.CurrentPos() > 700000; }, 5000));
  t.player.Pause();
  ASSERT_TRUE(WaitFor([&] { return t.player.PauseTaken(); }, 2000));
  Spin(static_cast<int>(bufferSec * 3000));  // the last blocks reach the pipe

  const TimeLine line = Mix({own, other}, boundarySec, bufferSec);
  ASSERT_FALSE(line.samples.empty());
  const auto told = static_cast<size_t>(std::max(0.0, (boundarySec - line.startSec) * kRate));
  size_t begun = 0;
  while (begun < line.samples.size() && std::abs(line.samples[begun]) < kLoud) ++begun;
  Silence longest;
  for (const Silence& s : Silences(line.samples)) {
    std::printf("silence in the tone: %.1f ms, %.1f ms %s the end was told\n", Ms(s.length),
                Ms(s.at > told ? s.at - told : told - s.at), s.at < told ? "before" : "after");
    if (s.length > longest.length) longest = s;
    // The fresh clip's sound, once begun, is not cut to silence (a click).
    EXPECT_GT(Ms(s.at - begun), 200.0) << "the sound stops just after it began";
  }
  std::printf("longest silence in the tone: %.1f ms; one device buffer: %.1f ms\n", Ms(longest.length),
              bufferSec * 1000);
  EXPECT_LE(Ms(longest.length), bufferSec * 1000) << "a hole in the sound";
  // Both clips were heard: the first one's tone and a good while of the next.
  size_t loud = 0;
  for (int32_t v : line.samples) loud += std::abs(v) >= kLoud;
  EXPECT_GT(Ms(loud), 1500.0);
  // One device played the whole trip.
  std::vector<int16_t> otherSamples;
  std::vector<PipeRecorder::Piece> otherPieces;
  other->Take(&otherSamples, &otherPieces);
  EXPECT_TRUE(otherSamples.empty());

  // The pictures keep to the sound across the hand-over: shown as late after
  // their sound in the next clip as in the clip before. The clips meet where
  // the tone changes its pitch.
  const size_t meet = PitchChange(line.samples);
  ASSERT_GT(meet, 0u) << "the tone does not run on from one clip into the next";
  const double meetSec = line.startSec + meet / static_cast<double>(kRate);
  const std::vector<RecordingSink::Shown> shown = t.sink->History();
  const double lagBefore = PictureLag(shown, meetSec - 1.0, meetSec - 0.1, firstLengthUs / 1e6, meetSec);
  const double lagAfter = PictureLag(shown, meetSec + 0.2, meetSec + 0.7, 0, meetSec);
  std::printf("the clips meet %.1f ms after the end was told; pictures after their sound: %.1f ms before, "
              "%.1f ms after\n",
              (meetSec - boundarySec) * 1000, lagBefore * 1000, lagAfter * 1000);
  EXPECT_NEAR(lagAfter, lagBefore, kFrameUs / 1e6);  // within a picture
  t.player.Stop(true);
}

TEST(HandoverSound, ASeekAfterTheNextClipsSoundBeganTakesTheDeviceBack) {
  ASSERT_EQ(qgetenv("SDL_AUDIODRIVER"), QByteArray("disk")) << "run by ctest: the disk driver records the sound";
  const std::string dir = TempDir();
  PipeRecorder* own = PipeRecorder::Start(dir + "/own.raw");
  ASSERT_TRUE(own);
  qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(dir + "/own.raw"));
  TestPlayer t;
  ASSERT_TRUE(t.player.TryOpen(kFirst, nullptr, true));
  t.player.Seek(1500000, sfNone, true);
  t.player.PrepareNext(kSecond);
  ASSERT_TRUE(WaitFor([&] { return t.player.NextReady(); }, 5000));
  // The end comes and nobody takes over: the next clip's sound plays on
  // (the window takes over or drops it within milliseconds; here it stays).
  t.player.TogglePause();
  ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psEnd); }, 5000));
  Spin(300);
  const double soughtSec = WallSec();
  t.player.Seek(1000000);
  EXPECT_TRUE(t.player.NextFile().isEmpty()) << "the clip opened ahead is dropped";
  ASSERT_TRUE(WaitFor([&] { return t.log.HasState(psEnd) && t.player.CurrentPos() > 1500000; }, 5000));
  t.player.Pause();
  Spin(300);

  std::vector<int16_t> samples;
  std::vector<PipeRecorder::Piece> pieces;
  own->Take(&samples, &pieces);
  const TimeLine line = Mix({own}, soughtSec, t.player.AudioOutputLatencyUs() / 1e6);
  const auto at = [&](double sec) {
    return static_cast<size_t>(std::max(0.0, (sec - line.startSec) * kRate));
  };
  // Before the seek the next clip's tone, after it the first clip's again.
  const double before = Period(line.samples, at(soughtSec - 0.25), at(soughtSec - 0.05));
  const double after = Period(line.samples, at(soughtSec + 0.2), at(soughtSec + 0.4));
  const double first = Period(line.samples, at(soughtSec - 0.7), at(soughtSec - 0.45));
  std::printf("tone periods: the first clip %.1f, before the seek %.1f, after it %.1f samples\n", first, before,
              after);
  ASSERT_GT(first, 0);
  EXPECT_GT(std::fabs(before - first), 3.0) << "the next clip's sound had begun";
  EXPECT_NEAR(after, first, 1.0) << "the sought clip is heard again";
  t.player.Stop(true);
}

}  // namespace
}  // namespace brivan::media::test
