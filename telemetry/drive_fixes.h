// The fixes that count for a drive: one rule that the drive's distance, its
// route on the map and its track files (GPX, KML, CSV) all follow, so a bad
// fix the distance passes over never draws a spike on the map or in a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "telemetry/readers.h"

namespace brivan::telemetry {

// Faster than any car: a step that implies more is a bad fix, not a drive.
inline constexpr double kMaxCredibleKmh = 300.0;
// A stretch of fewer fixes than this that the drive can only reach and leave
// faster than any car is a bad one: a fix or two the receiver put far off.
inline constexpr size_t kMinCredibleRun = 3;

// One clip of a drive: its fixes, fix k standing at startUs + k seconds on
// the camera's clock.
struct DriveClip {
  int64_t startUs = 0;
  const ClipTelemetry* gps = nullptr;
};

// A fix that counts, in the drive's time order.
struct CountedFix {
  int64_t us = 0;       // camera clock
  size_t clip = 0;      // index into the drive's clips
  size_t index = 0;     // the fix's index in its clip (its second)
  const TGPSDATA* fix = nullptr;
};

// A fix worth a place on the drive: a real position, a usable date, not
// marked void by the camera.
bool IsValidFix(const TGPSDATA& fix, bool dateUsable);

// True when going from a to b takes more than kMaxCredibleKmh.
bool TooFastStep(const CountedFix& a, const CountedFix& b);

// The fixes of the drive that count, in time order: valid fixes, the first of
// each second (clips that overlap hold a second twice), without the short
// stretches (fewer than kMinCredibleRun fixes) that only a step faster than
// any car reaches or leaves, shortest first: a fix or two far off in the
// middle of the drive, or at its start or end.
std::vector<CountedFix> CountedFixes(const std::vector<DriveClip>& clips);

// Per clip, per fix: whether CountedFixes keeps it.
std::vector<std::vector<bool>> CountedFixMask(const std::vector<DriveClip>& clips);

// The drive's length in metres over its counted fixes; a step faster than any
// car that is left between two long stretches (the receiver's position
// jumped and stayed) is not driven.
double DriveDistanceMetres(const std::vector<CountedFix>& fixes);

}  // namespace brivan::telemetry
