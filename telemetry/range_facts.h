// What the telemetry says about a range of a clip: the first and last
// position, the distance, the top speed and the largest knock. The evidence
// package reports them; here they are plain arithmetic on the records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "telemetry/readers.h"

namespace brivan::telemetry {

// The graph sample of a clip of `lengthUs` with `count` samples shown at `us`
// (the camera stores no sample rate: the samples are spread evenly over the
// clip); -1 when there is none.
int64_t SampleAt(int64_t us, int64_t lengthUs, size_t count);

struct RangeFacts {
  int firstFix = -1;      // index of the first and last fix with a position in the range
  int lastFix = -1;
  double distanceM = 0;   // along the fixes with a position
  int topSpeedKmh = -1;   // -1: no fix in the range
  int topSpeedFix = -1;
  int knockSample = -1;   // the graph sample with the largest absolute value in the range
  int knockValue = 0;     // in 1/16 G, absolute
  int64_t knockUs = -1;   // its moment in the clip
  int firstSample = -1;   // the range's graph samples, [firstSample, endSample)
  int endSample = -1;
};
// The facts of [fromUs, toUs) of a clip of `lengthUs`. Fix k covers second k
// of the clip, so the range takes every second it touches.
RangeFacts FactsOfRange(const ClipTelemetry& t, int64_t fromUs, int64_t toUs, int64_t lengthUs);

}  // namespace brivan::telemetry
