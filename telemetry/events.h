// The moments of a clip worth finding after an incident: a knock on the
// G-sensor, a hard brake and a speeding stretch in the GPS speed. They come
// from the telemetry already read for the clip, never from another read of
// the file, so finding them costs arithmetic only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "telemetry/readers.h"

namespace brivan::telemetry {

enum class EventKind { kKnock, kBrake, kSpeeding };

// What counts as an event; the window keeps these in [EVENTS].
struct EventRules {
  double knockG = 1.0;        // KNOCKG: a knock differs from the resting value by more
  double brakeKmhPerS = 12;   // BRAKEKMHS: a hard brake loses at least this a second
  int speedKmh = 0;           // SPEEDKMH: speeding above it for kSpeedingSeconds; 0 off
};

// A stretch above the limit shorter than this is an overtaking, not speeding.
inline constexpr int kSpeedingSeconds = 3;
// Knock samples closer than this are one knock: the car shakes after a bump.
inline constexpr int64_t kKnockJoinUs = 1'000'000;
// The camera writes its G samples in counts of 1/16 G.
inline constexpr double kCountsPerG = 16.0;

struct ClipEvent {
  EventKind kind = EventKind::kKnock;
  // Where it happens in the clip: a knock's peak sample, the first second
  // of a brake's fall, the first second of a speeding stretch.
  int64_t us = 0;
  int64_t endUs = 0;  // the end of the stretch (a brake's last fall, speeding's last second); `us` for a knock
  // Knock: the peak's difference from rest in G. Brake: the largest drop in
  // km/h per second, as a positive number. Speeding: the top speed in km/h.
  double size = 0;
  int fix = -1;     // the fix of that second (speed and place), -1 when it has none worth showing
  int sample = -1;  // a knock's peak sample, -1 for the others
};

// The events of one clip of `lengthUs`, in time order. The G samples are
// spread evenly over the clip (the camera stores no rate); with no length
// known, over the fixes' seconds, else ten a second. `countedFixes`, when
// given, says per fix whether the drive counts it (CountedFixMask): a fix the
// drive leaves out makes no brake or speeding. Invalid fixes never do.
std::vector<ClipEvent> FindClipEvents(const ClipTelemetry& t, int64_t lengthUs, const EventRules& rules,
                                      const std::vector<bool>* countedFixes = nullptr);

// The moment of sample i of `count` in a clip of `lengthUs` (the inverse of
// SampleAt).
int64_t SampleUs(size_t i, size_t count, int64_t lengthUs);

// The clip's resting value per axis: the median of its samples.
TGSensorData RestingValue(const std::vector<TGSensorData>& samples);
// How far a sample lies from rest, in G.
double KnockG(const TGSensorData& sample, const TGSensorData& rest);

// "knock", "brake", "speeding": the command line's and the files' word.
const char* EventKindWord(EventKind kind);

}  // namespace brivan::telemetry
