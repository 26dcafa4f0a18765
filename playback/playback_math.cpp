// Time texts, bar arithmetic, speed steps and level peaks.
#include "playback/playback_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace brivan::playback {

namespace {

// Nearest integer, halves to even.
int64_t RoundHalfEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

}  // namespace

// Minutes come from truncated whole seconds, seconds from rounding half to even; 125.4 s gives
// "02:05", and %.2lld pads each field to two digits.
std::string MinutesSecondsText(int64_t ptsUs) {
  const int64_t minutes = (ptsUs / 1000000) / 60;
  const int64_t seconds = RoundHalfEven(static_cast<double>(ptsUs) / 1e6) % 60;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2lld:%.2lld", static_cast<long long>(minutes), static_cast<long long>(seconds));
  return buf;
}

// Negative durations count as zero and microseconds are truncated to milliseconds: 3,725,042,999
// µs gives "01:02:05.042".
std::string EndTimeText(int64_t durationUs) {
  const int64_t ms = std::max<int64_t>(durationUs, 0) / 1000;
  const int64_t whole = ms / 1000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld.%.3lld", static_cast<long long>(whole / 3600),
                static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60),
                static_cast<long long>(ms % 1000));
  return buf;
}

// A last picture within one second of the duration counts as the end: duration 10 s with the last
// picture at 9.4 s gives 10 s; at 8 s it gives 8 s. With no duration (≤ 0) or a last picture past
// it, the last picture wins.
int64_t EndOfClipUs(int64_t durationUs, int64_t lastPictureUs) {
  if (lastPictureUs < 0) lastPictureUs = 0;
  if (durationUs <= 0 || lastPictureUs > durationUs) return lastPictureUs;
  return durationUs - lastPictureUs < 1000000 ? durationUs : lastPictureUs;
}

int64_t TimeAtPixel(int x, int firstPx, int spanPx, int64_t durationUs) {
  if (spanPx <= 0 || durationUs <= 0) return 0;
  // Pixels outside the bar clamp to its ends: first 10, span 200, 60 s, x 110 gives along 100 and
  // 30 s; x 5 gives 0.
  const int64_t along = std::clamp<int64_t>(static_cast<int64_t>(x) - firstPx, 0, spanPx);
  return durationUs * along / spanPx;
}

std::string SpeedText(double speed) {
  // Tenths by hand: printf's decimal point follows the user's locale.
  const long tenths = std::lround(speed * 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "\u00d7";
}

double SpeedOfStep(int step) {
  static const double speeds[7] = {0.1, 0.3, 0.7, 1.0, 1.3, 1.7, 2.0};
  // Steps -3..3 index the table, so step 0 is 1.0; any other step also gives 1.0.
  return step >= -3 && step <= 3 ? speeds[step + 3] : 1.0;
}

void GetPeakLevels(const int16_t* buffer, int sizeBytes, int channels, int& left, int& right) {
  int peak[2] = {0, 0};
  if (buffer && channels > 0 && sizeBytes > 0) {
    // Samples are 16-bit and interleaved; a trailing partial frame is ignored, and a null or empty
    // buffer leaves both peaks at 0.
    const int frames = (sizeBytes / 2) / channels;
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) {
        const int v = std::abs(static_cast<int>(buffer[f * channels + c]));
        // Even channels feed the left peak and odd channels the right one, so mono input only ever
        // moves the left.
        int& p = peak[c & 1];
        if (v > p) p = v;
      }
    }
  }
  // Percent of full scale: a peak of 16384 gives 50; 32767 and 32768 both round to 100.
  left = static_cast<int>(RoundHalfEven(peak[0] * 100.0 / 32768.0));
  right = static_cast<int>(RoundHalfEven(peak[1] * 100.0 / 32768.0));
}

}  // namespace brivan::playback
