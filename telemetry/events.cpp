// Finding knocks, hard brakes and speeding stretches in a clip's telemetry.
#include "telemetry/events.h"

#include <algorithm>
#include <cmath>

#include "telemetry/drive_fixes.h"

namespace brivan::telemetry {

namespace {

constexpr int64_t kSecondUs = 1'000'000;
// The camera writes ten G samples a second; used only when neither the clip's
// length nor its fixes say how long it is.
constexpr int64_t kSampleUsWithoutLength = 100'000;

// Taken by value so nth_element only reorders a copy. For an even count it picks the upper of the
// two middle values: {3, 1, 2, 5} has middle index 2, which gives 3.
int Median(std::vector<int32_t> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Whether fix k may make a brake or speeding: a real fix, and one the drive counts.
bool UsableFix(const ClipTelemetry& t, size_t k, const std::vector<bool>* counted) {
  // A fix beyond the end of gpsDateUsable counts as having no usable date, so it is never usable.
  const bool dateUsable = k < t.gpsDateUsable.size() && t.gpsDateUsable[k];
  if (!IsValidFix(t.gps[k], dateUsable)) return false;
  // With no mask given, only validity decides.
  return counted == nullptr || (k < counted->size() && (*counted)[k]);
}

// Samples stronger than knockG join into one knock while each comes within kKnockJoinUs of the
// previous strong sample. A knock keeps its peak's time, size and sample.
void FindKnocks(const ClipTelemetry& t, int64_t lengthUs, double knockG, std::vector<ClipEvent>& out) {
  const size_t n = t.samples.size();
  if (n == 0) return;
  const TGSensorData rest = RestingValue(t.samples);
  ClipEvent open;
  bool inKnock = false;
  int64_t lastUs = 0;
  for (size_t i = 0; i < n; ++i) {
    const double g = KnockG(t.samples[i], rest);
    // Written as !(g > knockG) so that a NaN strength is skipped too.
    if (!(g > knockG)) continue;
    const int64_t us = SampleUs(i, n, lengthUs);
    // The gap is measured from the last strong sample, not the knock's first. Strong samples at 0
    // s, 0.8 s and 1.6 s stay one knock.
    if (inKnock && us - lastUs < kKnockJoinUs) {
      if (g > open.size) {
        open.size = g;
        open.sample = static_cast<int>(i);
        open.us = us;
        open.endUs = us;
      }
    } else {
      if (inKnock) out.push_back(open);
      open = ClipEvent{EventKind::kKnock, us, us, g, -1, static_cast<int>(i)};
      inKnock = true;
    }
    lastUs = us;
  }
  if (inKnock) out.push_back(open);
  // A knock's fix is the second it falls in (2.7 s gives fix 2), but only when the clip has a fix
  // for that second.
  for (ClipEvent& e : out) {
    const int64_t second = e.us / kSecondUs;
    if (second < static_cast<int64_t>(t.gps.size())) e.fix = static_cast<int>(second);
  }
}

// Each pair of usable neighbouring fixes that loses at least brakeKmhPerS extends the open brake;
// any other pair closes it. With a threshold of 12 km/h/s, speeds 60, 45, 30, 28 give one brake
// from 0 s to 2 s of size 15.
void FindBrakes(const ClipTelemetry& t, double brakeKmhPerS, const std::vector<bool>* counted,
                std::vector<ClipEvent>& out) {
  const size_t n = t.gps.size();
  bool inBrake = false;
  ClipEvent open;
  for (size_t k = 0; k + 1 < n; ++k) {
    const bool falling = UsableFix(t, k, counted) && UsableFix(t, k + 1, counted) &&
                         t.gps[k].usSpeed - t.gps[k + 1].usSpeed >= brakeKmhPerS;
    if (!falling) {
      if (inBrake) out.push_back(open);
      inBrake = false;
      continue;
    }
    const double drop = t.gps[k].usSpeed - t.gps[k + 1].usSpeed;
    if (!inBrake) {
      open = ClipEvent{EventKind::kBrake, static_cast<int64_t>(k) * kSecondUs, 0, drop, static_cast<int>(k), -1};
      inBrake = true;
    }
    open.size = std::max(open.size, drop);
    open.endUs = static_cast<int64_t>(k + 1) * kSecondUs;
  }
  if (inBrake) out.push_back(open);
}

// A limit of 0 or less turns speeding off. With a limit of 100, speeds 101, 105, 103, 99 make a
// run of 3, which gives one event from 0 s to 3 s with size 105.
void FindSpeeding(const ClipTelemetry& t, int speedKmh, const std::vector<bool>* counted,
                  std::vector<ClipEvent>& out) {
  if (speedKmh <= 0) return;
  const size_t n = t.gps.size();
  size_t first = 0;
  size_t run = 0;
  int top = 0;
  auto close = [&] {
    if (run >= static_cast<size_t>(kSpeedingSeconds))
      out.push_back(ClipEvent{EventKind::kSpeeding, static_cast<int64_t>(first) * kSecondUs,
                              static_cast<int64_t>(first + run) * kSecondUs, static_cast<double>(top),
                              static_cast<int>(first), -1});
    run = 0;
    top = 0;
  };
  for (size_t k = 0; k < n; ++k) {
    if (UsableFix(t, k, counted) && t.gps[k].usSpeed > speedKmh) {
      if (run == 0) first = k;
      ++run;
      top = std::max(top, t.gps[k].usSpeed);
    } else {
      close();
    }
  }
  // Closes a run that lasts to the clip's last fix.
  close();
}

}  // namespace

// The samples are spread evenly: with 10 samples over 2 s, sample 3 falls at 0.6 s. A count of
// zero returns 0 rather than dividing by it.
int64_t SampleUs(size_t i, size_t count, int64_t lengthUs) {
  if (count == 0) return 0;
  return static_cast<int64_t>(static_cast<double>(i) * static_cast<double>(lengthUs) / static_cast<double>(count));
}

// One buffer is refilled for each axis in turn and moved into the last Median call.
TGSensorData RestingValue(const std::vector<TGSensorData>& samples) {
  if (samples.empty()) return {};
  std::vector<int32_t> axis(samples.size());
  TGSensorData rest;
  std::transform(samples.begin(), samples.end(), axis.begin(), [](const TGSensorData& s) { return s.x; });
  rest.x = Median(axis);
  std::transform(samples.begin(), samples.end(), axis.begin(), [](const TGSensorData& s) { return s.y; });
  rest.y = Median(axis);
  std::transform(samples.begin(), samples.end(), axis.begin(), [](const TGSensorData& s) { return s.z; });
  rest.z = Median(std::move(axis));
  return rest;
}

// Distance from rest in sensor counts, divided into G. A difference of 16 counts on one axis is
// exactly 1.0 G, which the strict test in FindKnocks does not count under the default knockG.
double KnockG(const TGSensorData& sample, const TGSensorData& rest) {
  const double dx = sample.x - rest.x;
  const double dy = sample.y - rest.y;
  const double dz = sample.z - rest.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz) / kCountsPerG;
}

std::vector<ClipEvent> FindClipEvents(const ClipTelemetry& t, int64_t lengthUs, const EventRules& rules,
                                      const std::vector<bool>* countedFixes) {
  // With no length given, the clip lasts one second per fix (30 fixes give 30 s), else 0.1 s per G
  // sample.
  if (lengthUs <= 0)
    lengthUs = !t.gps.empty() ? static_cast<int64_t>(t.gps.size()) * kSecondUs
                              : static_cast<int64_t>(t.samples.size()) * kSampleUsWithoutLength;
  std::vector<ClipEvent> events;
  FindKnocks(t, lengthUs, rules.knockG, events);
  FindBrakes(t, rules.brakeKmhPerS, countedFixes, events);
  FindSpeeding(t, rules.speedKmh, countedFixes, events);
  // Stable, so at equal times knocks stay before brakes and brakes before speeding.
  std::stable_sort(events.begin(), events.end(), [](const ClipEvent& a, const ClipEvent& b) { return a.us < b.us; });
  return events;
}

const char* EventKindWord(EventKind kind) {
  switch (kind) {
    case EventKind::kKnock: return "knock";
    case EventKind::kBrake: return "brake";
    case EventKind::kSpeeding: return "speeding";
  }
  // Reached only for a value outside the enum's three kinds.
  return "knock";
}

}  // namespace brivan::telemetry
