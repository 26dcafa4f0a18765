// Helpers of the player tests (see media_test_util.h).
#include "support/media_test_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "media/ff_decoder.h"
#include "media/picture.h"
#include "media/queues.h"

namespace brivan::media::test {

namespace {

// The first clip of the card (in name order) with this extension and number
// of pictures.
std::string FindClip(const std::string& extension, int videoStreams) {
  // Extensions are upper-cased before the comparison, so "clip.avi" and "CLIP.AVI" both match, but
  // callers must pass the extension in capitals.
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(BRIVAN_TESTCARD_DIR)) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (e.is_regular_file() && ext == extension) paths.push_back(e.path().string());
  }
  // Sorting makes the pick independent of the order the directory walk happens to yield.
  std::sort(paths.begin(), paths.end());
  for (const std::string& p : paths) {
    TFFDecoder d;
    // Each candidate is opened with the real decoder; a clip that fails to load is skipped, and
    // the first one whose video stream count equals `videoStreams` wins.
    if (d.LoadFile(p, "") && d.VideoStreamCount() == videoStreams) return p;
  }
  // ADD_FAILURE is non-fatal: the calling test carries on with an empty path.
  ADD_FAILURE() << "the sample card has no " << extension << " clip with " << videoStreams << " pictures";
  return "";
}

}  // namespace

std::string TwoChannelAvi() {
  // The static is filled once per process, so the card is searched once, and an empty result is
  // cached too: later calls return "" without reporting again.
  static const std::string path = FindClip(".AVI", 2);
  return path;
}
std::string TwoChannelMov() {
  static const std::string path = FindClip(".MOV", 2);
  return path;
}
std::string FrontOnlyAvi() {
  static const std::string path = FindClip(".AVI", 1);
  return path;
}

// The deadline is checked only after `done()` answers false, so a condition that comes true just
// at the deadline still counts; each pass runs events for up to 5 ms, then sleeps 2 ms.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

void Spin(int ms) {
  // With a condition that never holds, this just keeps the event loop running for `ms`
  // milliseconds.
  WaitFor([] { return false; }, ms);
}

// ---- RecordingSink ----

bool RecordingSink::BeginFrame(int w, int h, PictureBuffer& out) {
  // One uint32_t per pixel, so the stride is w*4 bytes: a 64x36 frame is 2304 pixels with a
  // 256-byte stride. The buffer is filled outside the lock until EndFrame publishes it.
  filling_.assign(static_cast<size_t>(w) * h, 0);
  fillW_ = w;
  fillH_ = h;
  out.data = reinterpret_cast<uint8_t*>(filling_.data());
  out.stride = w * 4;
  out.width = w;
  out.height = h;
  return true;
}

void RecordingSink::EndFrame(int64_t ptsUs) {
  std::lock_guard lock(mu_);
  // An EndFrame with no fresh picture, for example a second EndFrame in a row, keeps the previous
  // picture but still adds a history entry.
  if (!filling_.empty()) {
    picture_.swap(filling_);
    picW_ = fillW_;
    picH_ = fillH_;
    filling_.clear();
  }
  history_.push_back({ptsUs, NowSec()});
  // A new frame undoes an earlier Clear, so Cleared() reports only a clear that came after the
  // latest frame.
  cleared_ = false;
}

void RecordingSink::Clear() {
  std::lock_guard lock(mu_);
  // Only the flag changes; the last picture and the history stay.
  cleared_ = true;
}

std::vector<RecordingSink::Shown> RecordingSink::History() const {
  std::lock_guard lock(mu_);
  return history_;
}

int64_t RecordingSink::LastPts() const {
  std::lock_guard lock(mu_);
  return history_.empty() ? -1 : history_.back().ptsUs;
}

size_t RecordingSink::Count() const {
  std::lock_guard lock(mu_);
  return history_.size();
}

bool RecordingSink::Cleared() const {
  std::lock_guard lock(mu_);
  return cleared_;
}

std::vector<uint32_t> RecordingSink::Picture(int* w, int* h) const {
  std::lock_guard lock(mu_);
  if (w) *w = picW_;
  if (h) *h = picH_;
  // A copy is returned, so callers read it without holding the lock.
  return picture_;
}

// ---- EventLog ----

EventLog::EventLog(TFFPlayer* player) {
  // With `this` as the context, the connections end when the log is destroyed. Every signal
  // becomes one int64 entry in arrival order, with states stored as their enum value.
  connect(player, &TFFPlayer::OnFileOpen, this, [this](QObject*, qint64 d, int fw, int fh, int, int) {
    events.push_back({PlayerEvent::kFileOpen, d});
    openDurationUs = d;
    openFrameW = fw;
    openFrameH = fh;
  });
  connect(player, &TFFPlayer::OnPosition, this,
          [this](QObject*, qint64 p) { events.push_back({PlayerEvent::kPosition, p}); });
  connect(player, &TFFPlayer::OnState, this,
          [this](QObject*, TPlayState s) { events.push_back({PlayerEvent::kState, s}); });
  connect(player, &TFFPlayer::OnVideoFilterError, this,
          [this](QObject*, const QString&, const QString&) { events.push_back({PlayerEvent::kFilterError, 0}); });
}

std::vector<int64_t> EventLog::Positions() const {
  std::vector<int64_t> v;
  for (const PlayerEvent& e : events)
    if (e.kind == PlayerEvent::kPosition) v.push_back(e.value);
  return v;
}

std::vector<TPlayState> EventLog::States() const {
  std::vector<TPlayState> v;
  for (const PlayerEvent& e : events)
    if (e.kind == PlayerEvent::kState) v.push_back(static_cast<TPlayState>(e.value));
  return v;
}

bool EventLog::HasState(TPlayState s) const {
  for (TPlayState x : States())
    if (x == s) return true;
  return false;
}

int EventLog::Count(PlayerEvent::Kind k) const {
  int n = 0;
  // Each match adds the bool's value, 1.
  for (const PlayerEvent& e : events) n += e.kind == k;
  return n;
}

TestPlayer::TestPlayer(int sinkW, int sinkH) : sink(std::make_shared<RecordingSink>(sinkW, sinkH)) {
  // The sink is handed to the player in the body, after the player, the sink and the log all
  // exist.
  player.SetVideoSink(sink);
}

// ---- references from the ffmpeg tool ----

namespace {

QByteArray FfmpegOutput(const QStringList& args) {
  QProcess p;
  p.start("ffmpeg", args);
  // A timeout of 30 s or a nonzero exit gives an empty array; only standard output is kept.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  return p.readAllStandardOutput();
}

}  // namespace

QString ScaleAsThePlayer(const std::string& clip, int stream, int w, int h) {
  int srcW = 0, srcH = 0;
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", QString::number(stream), "-show_entries",
                      "stream=width,height", "-of", "csv=p=0:s=x", QString::fromStdString(clip)});
  if (p.waitForFinished(30000)) {
    const QStringList wh = QString(p.readAllStandardOutput()).trimmed().split('x');
    // ffprobe answers "WxH", for example "640x360". Anything else leaves the source size at 0x0,
    // which is passed on to ScaleFilterName unchanged.
    if (wh.size() == 2) srcW = wh[0].toInt(), srcH = wh[1].toInt();
  }
  // For example "scale=64:36:flags=" followed by the name ScaleFilterName returns.
  return QString("scale=%1:%2:flags=%3").arg(w).arg(h).arg(ScaleFilterName(srcW, srcH, w, h));
}

bool RunFfmpeg(const std::vector<std::string>& args) {
  QStringList a;
  for (const std::string& s : args) a << QString::fromStdString(s);
  QProcess p;
  p.start("ffmpeg", a);
  // Success needs all three: finishing within 60 s, a normal exit and exit code 0.
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::vector<uint32_t> ReferencePicture(const std::string& clip, int stream, double seconds, int w, int h) {
  // -ss comes before -i with six decimals, and exactly one frame is written to standard output as
  // raw BGRA.
  const QByteArray raw = FfmpegOutput({"-v", "error", "-ss", QString::number(seconds, 'f', 6), "-i",
                                       QString::fromStdString(clip), "-map", QString("0:%1").arg(stream),
                                       "-frames:v", "1", "-vf", ScaleAsThePlayer(clip, stream, w, h),
                                       "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  // Trailing bytes short of a whole pixel are dropped, and a failed run gives an empty vector:
  // 64x36 yields 9216 bytes, which is 2304 pixels.
  std::vector<uint32_t> pixels(raw.size() / 4);
  std::memcpy(pixels.data(), raw.constData(), pixels.size() * 4);
  return pixels;
}

double PictureDistance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // Differing sizes or empty input give the maximum, 255.
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int c = 0; c < 3; ++c) sum += std::abs(static_cast<int>((a[i] >> (8 * c)) & 0xff) -
                                                static_cast<int>((b[i] >> (8 * c)) & 0xff));
  return sum / (a.size() * 3.0);
}

std::vector<int16_t> ReferenceSound(const std::string& clip, int stream) {
  const QByteArray raw = FfmpegOutput({"-v", "error", "-i", QString::fromStdString(clip), "-map",
                                       QString("0:%1").arg(stream), "-f", "s16le", "-"});
  // Two bytes per sample; an odd final byte is dropped.
  std::vector<int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
  return samples;
}

std::string TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : leaf)
    if (c == '/') c = '_';
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "brivan_test_media" / leaf;
  // Emptied first, so each run of a test starts with no files from earlier runs.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Gives an empty vector when the file cannot be opened.
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace brivan::media::test
