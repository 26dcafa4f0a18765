// Placing another camera's fixes on the clip's seconds, and the date-time
// texts they come with.
#include "telemetry/timed_fixes.h"

#include <algorithm>
#include <cmath>

#include "telemetry/decode.h"

namespace brivan::telemetry {

namespace {

constexpr int64_t kQuarterHourMs = 15 * 60 * 1000;
// Together with the constant below, this turns milliseconds since 1970 into the day count sUTC
// holds: utcMs 43,200,000 (noon of the first day) gives 0.5 + 25569 = 25569.5.
constexpr double kMsPerDay = 86400000.0;
constexpr double kDaysFrom1899To1970 = 25569.0;  // sUTC counts days from 1899-12-30

// Reads exactly n decimal digits at t[at]. It fails when the text is too short or any of them is
// not an ASCII digit, and it writes *value only on success.
bool Digits(std::string_view t, size_t at, size_t n, int* value) {
  if (at + n > t.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  *value = v;
  return true;
}

// Rounds G to 1/16 G counts and clamps them to the int8_t range: 1.0 G gives 16, 9 G gives 144 and
// is held to 127, and NaN or infinity gives 0.
int8_t Counts(double g) {
  const double counts = std::round(g * 16);
  if (!std::isfinite(counts)) return 0;
  return static_cast<int8_t>(std::clamp(counts, -128.0, 127.0));
}

TGPSDATA NoFix(double localToday) {
  TGPSDATA none;
  none.sUTC = localToday;
  none.byValid = 'V';
  return none;
}

}  // namespace

int64_t ParseDateTimeMs(std::string_view t) {
  CivilDateTime c;
  // The size test comes before any indexing, so t[4] to t[17] are in range. The separator at 7
  // must equal the one at 4, so a text that mixes ':' and '-' is refused.
  if (!Digits(t, 0, 4, &c.year) || t.size() < 19 || (t[4] != ':' && t[4] != '-') || t[7] != t[4] ||
      (t[10] != ' ' && t[10] != 'T') || t[13] != ':' || t[16] != ':' || !Digits(t, 5, 2, &c.month) ||
      !Digits(t, 8, 2, &c.day) || !Digits(t, 11, 2, &c.hour) || !Digits(t, 14, 2, &c.minute) ||
      !Digits(t, 17, 2, &c.second))
    return kNoClockMs;
  // EncodeDateTime's value is dropped; it is called only so that a field set it refuses ends as
  // kNoClockMs.
  double check = 0;
  if (!EncodeDateTime(c, &check)) return kNoClockMs;
  int64_t ms = CivilMs(c);
  size_t at = 19;
  // Fraction digits weigh 100, 10 and 1 ms, then the scale drops to 0, so later digits are read
  // but add nothing: '.25' adds 250 ms and '.1234' adds 123.
  if (at < t.size() && t[at] == '.') {
    int64_t scale = 100;
    for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at) {
      ms += (t[at] - '0') * scale;
      scale /= 10;
    }
  }
  // The offset is read with or without its colon ('+02:00' or '+0200') and subtracted to reach
  // UTC, so 12:00:00+02:00 gives 10:00 UTC. at then skips the sign, four digits and the colon if
  // there is one.
  if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    int hh = 0, mm = 0;
    const size_t colon = at + 3 < t.size() && t[at + 3] == ':' ? 1 : 0;
    if (!Digits(t, at + 1, 2, &hh) || !Digits(t, at + 3 + colon, 2, &mm)) return kNoClockMs;
    const int64_t offset = (hh * 60 + mm) * 60000LL;
    ms += t[at] == '+' ? -offset : offset;
    at += 5 + colon;
  } else if (at < t.size() && t[at] == 'Z') {
    ++at;
  }
  return at == t.size() ? ms : kNoClockMs;
}

ClipTelemetry PlaceFixes(const std::vector<TimedFix>& fixes, const std::vector<TimedAcceleration>& accelerations,
                         const ClipTiming& timing, bool gpsFound, double localToday) {
  ClipTelemetry t;
  t.gpsBlockFound = gpsFound || !fixes.empty();
  // The clip's seconds: the last one may be a part of a second.
  const int64_t seconds =
      timing.durationUs > 0 ? std::min<int64_t>((timing.durationUs + 999999) / 1000000, kMaxGpsFixes) : kMaxGpsFixes;
  // The duration rounds up to whole seconds, capped at kMaxGpsFixes: 60,200,000 µs gives 61
  // seconds. With no duration the end is out of reach, so only the cap limits fixes.
  const double clipEndS = timing.durationUs > 0 ? static_cast<double>(timing.durationUs) / 1e6 : 1e300;

  // The moment second 0 stands for, on the receiver's clock.
  int64_t zeroMs = kNoClockMs;
  for (const TimedFix& f : fixes) {
    if (!std::isnan(f.clipSeconds) || f.utcMs == kNoClockMs) continue;
    if (timing.startUtcMs == kNoClockMs) {
      zeroMs = f.utcMs;
    } else {
      // Halves round away from zero. Example: a header start of 12:00:00 and a first fix at
      // 10:00:07 UTC give off = -7,193,000 and zone = -7,200,000. zeroMs is then 10:00:00, and
      // that fix lands at second 7. A zone beyond kMaxZoneOffsetMs counts as 0.
      const int64_t off = f.utcMs - timing.startUtcMs;
      const int64_t zone = (off >= 0 ? off + kQuarterHourMs / 2 : off - kQuarterHourMs / 2) / kQuarterHourMs *
                           kQuarterHourMs;
      zeroMs = timing.startUtcMs + (std::llabs(zone) <= kMaxZoneOffsetMs ? zone : 0);
    }
    break;
  }

  std::vector<TGPSDATA> placed;
  std::vector<bool> usable;
  std::vector<bool> taken;
  int64_t next = 0;  // for a fix without any time: the second after the last
  for (const TimedFix& f : fixes) {
    double at = f.clipSeconds;
    if (std::isnan(at) && f.utcMs != kNoClockMs && zeroMs != kNoClockMs)
      at = static_cast<double>(f.utcMs - zeroMs) / 1000.0;
    if (std::isnan(at)) at = static_cast<double>(next);
    // The 1e-6 slack keeps 2.9999995 in second 3. The end test uses the unrounded time, so in a
    // 60.2 s clip a fix at 60.5 s is outside although second 60 exists.
    const double floorAt = std::floor(at + 1e-6);
    if (!std::isfinite(floorAt) || floorAt < 0 || at >= clipEndS || floorAt >= static_cast<double>(seconds)) {
      ++t.fixesOutsideClip;
      continue;
    }
    const auto second = static_cast<size_t>(floorAt);
    next = static_cast<int64_t>(second) + 1;
    if (second >= placed.size()) {
      placed.resize(second + 1, NoFix(localToday));
      usable.resize(second + 1, false);
      taken.resize(second + 1, false);
    }
    if (taken[second]) continue;  // the first fix of a second stands for it
    TGPSDATA fix;
    fix.dwLat = f.lat;
    fix.dwLon = f.lon;
    // Only finite altitudes above 0 are kept. A negative speed becomes 0, and a course of -90
    // degrees folds to 270 and the byte 135.
    fix.lAltitude = std::isfinite(f.altitudeM) && f.altitudeM > 0 ? std::round(f.altitudeM) : 0;
    fix.usSpeed = std::isfinite(f.speedKmh) && std::fabs(f.speedKmh) < 1e6
                      ? static_cast<int32_t>(std::lround(std::max(0.0, f.speedKmh)))
                      : kMaxSpeedKmh + 1;
    // The camera's direction byte counts two degrees.
    if (std::isfinite(f.courseDeg))
      fix.byDirection = static_cast<uint8_t>(static_cast<int>(std::fmod(std::fmod(f.courseDeg, 360) + 360, 360) / 2) % 180);
    fix.byValid = 'A';
    const bool dated = f.utcMs != kNoClockMs;
    fix.sUTC = dated ? static_cast<double>(f.utcMs) / kMsPerDay + kDaysFrom1899To1970 : localToday;
    // A refused fix still takes its second, so no later fix in that second replaces the NoFix
    // record.
    if (!PlausibleFix(fix)) {
      ++t.fixesLeftOut;
      taken[second] = true;
      continue;
    }
    placed[second] = fix;
    usable[second] = dated;
    taken[second] = true;
  }
  t.gps = std::move(placed);
  t.gpsDateUsable = std::move(usable);

  std::vector<TimedAcceleration> inClip;
  // The cap applies in input order, before the sort, so it keeps the first accelerations given
  // rather than the earliest. The stable sort keeps equal times in input order.
  for (const TimedAcceleration& a : accelerations)
    if (std::isfinite(a.clipSeconds) && a.clipSeconds >= 0 && a.clipSeconds < clipEndS &&
        inClip.size() < static_cast<size_t>(kMaxGSamples))
      inClip.push_back(a);
  std::stable_sort(inClip.begin(), inClip.end(),
                   [](const TimedAcceleration& a, const TimedAcceleration& b) { return a.clipSeconds < b.clipSeconds; });
  t.samples.reserve(inClip.size());
  for (const TimedAcceleration& a : inClip) t.samples.push_back({Counts(a.x), Counts(a.y), Counts(a.z)});
  t.graph = GraphValues(t.samples);
  t.gBlockFound = !t.samples.empty();
  return t;
}

}  // namespace brivan::telemetry
