// The range summary of a clip's telemetry: positions, distance, top speed and
// the largest knock.
#include "telemetry/range_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "telemetry/geo.h"

namespace brivan::telemetry {

int64_t SampleAt(int64_t us, int64_t lengthUs, size_t count) {
  if (count == 0 || lengthUs <= 0 || us < 0) return -1;
  const auto i = static_cast<int64_t>(std::llround(static_cast<double>(us) / static_cast<double>(lengthUs) *
                                                   static_cast<double>(count)));
  return i < static_cast<int64_t>(count) ? i : static_cast<int64_t>(count) - 1;
}

namespace {

// The positions, distance and top speed of the fixes of the range.
void FixFacts(const ClipTelemetry& t, int64_t fromUs, int64_t toUs, RangeFacts& r) {
  const int64_t firstSecond = fromUs / 1'000'000;
  const int64_t endSecond = std::min<int64_t>((toUs + 999'999) / 1'000'000, static_cast<int64_t>(t.gps.size()));
  const TGPSDATA* previous = nullptr;
  for (int64_t k = firstSecond; k < endSecond; ++k) {
    const TGPSDATA& f = t.gps[static_cast<size_t>(k)];
    if (f.usSpeed > r.topSpeedKmh) {
      r.topSpeedKmh = f.usSpeed;
      r.topSpeedFix = static_cast<int>(k);
    }
    if (!HasPosition(f)) continue;
    if (r.firstFix < 0) r.firstFix = static_cast<int>(k);
    r.lastFix = static_cast<int>(k);
    if (previous) r.distanceM += GreatCircleMetres(*previous, f);
    previous = &f;
  }
}

// The range's graph samples and the largest knock among them: the sample whose
// strongest axis is strongest, the first of equals.
void KnockFacts(const ClipTelemetry& t, int64_t fromUs, int64_t toUs, int64_t lengthUs, RangeFacts& r) {
  const size_t n = t.graph.size();
  if (n == 0 || lengthUs <= 0) return;
  const auto first = static_cast<int>(SampleAt(fromUs, lengthUs, n));
  int end = toUs >= lengthUs ? static_cast<int>(n) : static_cast<int>(SampleAt(toUs, lengthUs, n));
  end = std::max(end, first + 1);
  r.firstSample = first;
  r.endSample = end;
  for (int i = first; i < end; ++i) {
    const TGSensorData& g = t.graph[static_cast<size_t>(i)];
    const int most = std::max({std::abs(g.x), std::abs(g.y), std::abs(g.z)});
    if (most > r.knockValue || r.knockSample < 0) {
      r.knockValue = most;
      r.knockSample = i;
    }
  }
  if (r.knockSample >= 0)
    r.knockUs = static_cast<int64_t>(static_cast<double>(r.knockSample) / static_cast<double>(n) *
                                     static_cast<double>(lengthUs));
}

}  // namespace

RangeFacts FactsOfRange(const ClipTelemetry& t, int64_t fromUs, int64_t toUs, int64_t lengthUs) {
  RangeFacts r;
  FixFacts(t, fromUs, toUs, r);
  KnockFacts(t, fromUs, toUs, lengthUs, r);
  return r;
}

}  // namespace brivan::telemetry
