// The arithmetic of the transport controls, apart from the window: time
// texts, seek-bar positions and the time under the pointer, the speed steps
// and their figure, and the level meters' peaks.
#pragma once

#include <cstdint>
#include <string>

namespace brivan::playback {

// "mm:ss": minutes from the whole seconds, seconds from the rounded seconds
// (halves to even), two digits each. Texts compare in time order.
std::string MinutesSecondsText(int64_t ptsUs);

// A duration cut to whole seconds, for the texts that show whole seconds.
inline int64_t WholeSecondsUs(int64_t durationUs) { return (durationUs / 1000000) * 1000000; }

// Where a clip ended, for the time texts: its length when the last picture
// shown lies within a second of it (the last picture starts a frame short of
// the end), otherwise the last picture's time. A file cut while it played
// ends where its data ends, not at the length its header promised.
int64_t EndOfClipUs(int64_t durationUs, int64_t lastPictureUs);

// "hh:mm:ss.mmm" of a duration (milliseconds truncated), shown when a clip
// has ended: minutes under 60, a two-hour clip ends at "02:00:00.000".
std::string EndTimeText(int64_t durationUs);

// Seek bar position for a playback position, and the position a bar
// position seeks to (64-bit integer arithmetic, truncating).
inline int64_t BarPosition(int64_t barMax, int64_t ptsUs, int64_t durationUs) {
  return durationUs > 0 ? (barMax * ptsUs) / durationUs : 0;
}
inline int64_t SeekTarget(int64_t durationUs, int64_t barPos, int64_t barMax) {
  return barMax > 0 ? (durationUs * barPos) / barMax : 0;
}

// The time under pixel `x` of the seek bar, for a click on its groove and
// the pointer's tooltip: the thumb's centre travels `spanPx` pixels from
// `firstPx` (at the clip's start) to the clip's end, so the time is the
// pointer's share of that travel (truncating; clamped to the clip).
int64_t TimeAtPixel(int x, int firstPx, int spanPx, int64_t durationUs);

// The playback speed of a speed-bar position -3..3 (1.0 outside).
double SpeedOfStep(int step);
// The figure beside the speed bar: "0.1×" .. "2.0×".
std::string SpeedText(double speed);

// Peaks of a block of interleaved signed 16-bit samples, as 0..100 for the
// left (even channels) and right (odd channels) meters.
void GetPeakLevels(const int16_t* buffer, int sizeBytes, int channels, int& left, int& right);

}  // namespace brivan::playback
