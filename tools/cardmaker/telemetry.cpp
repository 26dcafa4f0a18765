// The camera's GPS record and G sample encodings, and the simulated drive the
// sample card's clips share.
#include "cardmaker/telemetry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "telemetry/decode.h"

namespace brivan::cardmaker {

namespace {

using telemetry::CivilFromDays;
using telemetry::DaysFromCivil;

// Writes the low `bytes` bytes of v, least significant first, whatever the host's byte order;
// higher bits are dropped.
void PutLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rounds to the nearest count and clamps to the int8 range, so 200.4 becomes 127 and -300 becomes
// -128.
int8_t Counts(double value) {
  return static_cast<int8_t>(std::clamp(std::lround(value), -128L, 127L));
}

// Also used for longitude in Step, divided there by the cosine of the latitude.
constexpr double kMetresPerDegree = 111320.0;  // along a meridian, near enough
constexpr double kGravity = 9.81;
constexpr double kPi = std::numbers::pi;

// Where the drive starts: a city road near latitude 37.552 N, longitude 127.025 E.
constexpr double kStartLatitude = 37.5520;
constexpr double kStartLongitude = 127.0250;

}  // namespace

// Fields are summed linearly, so an hour of 24 carries into the next day instead of failing.
int64_t ToEpochSeconds(const CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime FromEpochSeconds(int64_t seconds) {
  // Division truncates toward zero, so negative times need the correction below: -1 gives days 0
  // and rest -1, corrected to day -1 at 86399, i.e. 23:59:59 on 1969-12-31.
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  CivilTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

// Goes through epoch seconds so day, month and year boundaries roll over: 23:59:50 plus 15 seconds
// is 00:00:05 the next day.
CivilTime AddSeconds(const CivilTime& t, int64_t seconds) { return FromEpochSeconds(ToEpochSeconds(t) + seconds); }

// Only two year digits are kept: 2024-05-31 12:34:00 gives "240531_123400".
std::string FileStamp(const CivilTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d%02d_%02d%02d%02d", t.year % 100, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

double ToDegMin(double degrees) {
  const double magnitude = std::fabs(degrees);
  const double whole = std::floor(magnitude);
  const double value = whole * 100.0 + (magnitude - whole) * 60.0;
  return degrees < 0 ? -value : value;
}

// Inverse of ToDegMin: 3730.0 gives floor(37.30) = 37, then 37 + 30 / 60 = 37.5.
double FromDegMin(double deg_min) {
  const double magnitude = std::fabs(deg_min);
  const double whole = std::floor(magnitude / 100.0);
  const double value = whole + (magnitude - whole * 100.0) / 60.0;
  return deg_min < 0 ? -value : value;
}

// r{} zero-fills the record; each double's bit pattern is copied with memcpy and then stored
// little-endian.
GpsRecord EncodeGpsRecord(const GpsFix& fix) {
  GpsRecord r{};
  uint64_t bits = 0;
  const double lat = ToDegMin(fix.latitude);
  std::memcpy(&bits, &lat, sizeof bits);
  PutLe(&r[0], bits, 8);
  const double lon = ToDegMin(fix.longitude);
  std::memcpy(&bits, &lon, sizeof bits);
  PutLe(&r[8], bits, 8);
  // A negative altitude keeps its two's-complement bits: -5 is stored as FB FF FF FF.
  PutLe(&r[16], static_cast<uint32_t>(fix.altitude), 4);
  // A negative speed is stored as 0 and anything above 0xFEFF as 0xFEFF.
  PutLe(&r[20], static_cast<uint16_t>(std::clamp(std::lround(fix.speed_kmh), 0L, 0xFEFFL)), 2);
  // One byte holds the year offset, so only 2000 to 2255 survive without wrapping.
  r[22] = static_cast<uint8_t>(fix.time.year - 2000);
  r[23] = static_cast<uint8_t>(fix.time.month);
  r[24] = static_cast<uint8_t>(fix.time.day);
  r[25] = static_cast<uint8_t>(fix.time.hour);
  r[26] = static_cast<uint8_t>(fix.time.minute);
  r[27] = static_cast<uint8_t>(fix.time.second);
  // fmod keeps the dividend's sign, so -90 becomes 270 and is stored as 135; 359.5 rounds to 180,
  // which the % 180 wraps to 0, north.
  double heading = std::fmod(fix.heading_deg, 360.0);
  if (heading < 0) heading += 360.0;
  r[28] = static_cast<uint8_t>(std::lround(heading / 2.0) % 180);
  r[29] = 'A';
  r[30] = 1;
  r[31] = 0;
  return r;
}

DriveSimulator::DriveSimulator() : latitude_(kStartLatitude), longitude_(kStartLongitude) {}

// Away from a traffic light and back again every ninety seconds: 1 km/h at the
// light, 80 km/h between lights.
double DriveSimulator::SpeedAt(double t) { return 40.5 - 39.5 * std::cos(2.0 * kPi * t / 90.0); }

// A road that bends gently either side of north-east.
double DriveSimulator::HeadingAt(double t) { return 35.0 + 50.0 * std::sin(2.0 * kPi * t / 240.0); }

// Integrates one second in 20 midpoint substeps: at 80 km/h each substep moves 80 / 3.6 / 20,
// about 1.11 m. Longitude uses the latitude just updated in the same substep.
void DriveSimulator::Step() {
  constexpr int kSubsteps = 20;
  for (int i = 0; i < kSubsteps; ++i) {
    const double t = elapsed_ + (i + 0.5) / kSubsteps;
    const double metres = SpeedAt(t) / 3.6 / kSubsteps;
    const double heading = HeadingAt(t) * kPi / 180.0;
    latitude_ += metres * std::cos(heading) / kMetresPerDegree;
    longitude_ += metres * std::sin(heading) / (kMetresPerDegree * std::cos(latitude_ * kPi / 180.0));
  }
  // Advancing the clock last lets the next Drive or Step continue the same speed and heading
  // curves.
  elapsed_ += 1.0;
}

// xorshift32 with shifts 13, 17 and 5 never reaches zero from a nonzero state, so the sequence
// does not stall. Every simulator starts from the same state and so yields the same noise; one
// count of noise is added before rounding.
GSample DriveSimulator::Noisy(double x, double y, double z) {
  auto next = [this] {
    noise_state_ ^= noise_state_ << 13;
    noise_state_ ^= noise_state_ >> 17;
    noise_state_ ^= noise_state_ << 5;
    return static_cast<int>(noise_state_ % 3) - 1;  // -1, 0 or +1 count
  };
  const double nx = next();
  const double ny = next();
  const double nz = next();
  return {Counts(x + nx), Counts(y + ny), Counts(z + nz)};
}

ClipTelemetry DriveSimulator::Drive(const CivilTime& start, int seconds, bool jolt) {
  ClipTelemetry clip;
  for (int s = 0; s < seconds; ++s) {
    const double altitude = 38.0 + 6.0 * std::sin(2.0 * kPi * elapsed_ / 300.0);
    clip.fixes.push_back({latitude_, longitude_, static_cast<int32_t>(std::lround(altitude)),
                          std::max(1.0, SpeedAt(elapsed_)), HeadingAt(elapsed_), AddSeconds(start, s)});
    for (int k = 0; k < kGSamplesPerSecond; ++k) {
      const double t = elapsed_ + static_cast<double>(k) / kGSamplesPerSecond;
      constexpr double h = 0.05;
      const double along = (SpeedAt(t + h) - SpeedAt(t - h)) / (2 * h) / 3.6;              // m/s²
      const double turn = (HeadingAt(t + h) - HeadingAt(t - h)) / (2 * h) * kPi / 180.0;  // rad/s
      // Sideways acceleration is speed times turn rate, the acceleration toward the inside of the
      // curve.
      const double across = SpeedAt(t) / 3.6 * turn;                                         // m/s²
      // y carries a steady +16 counts for gravity.
      clip.samples.push_back(Noisy(across / kGravity * kGCountsPerG, kGCountsPerG,
                                   along / kGravity * kGCountsPerG));
    }
    Step();
  }
  // Overwrites the three samples around the middle: for 10 s, that is 100 samples with middle 50,
  // so samples 49 to 51 become z = -100, about -6.25 G. A single sample is the only one changed.
  if (jolt && !clip.samples.empty()) {
    // A knock from the front: three samples of about -6 G along the car, a
    // bounce up and a sideways shove.
    const size_t middle = clip.samples.size() / 2;
    for (size_t i = middle > 0 ? middle - 1 : 0; i <= middle + 1 && i < clip.samples.size(); ++i) {
      clip.samples[i] = {12, 28, -100};
    }
  }
  return clip;
}

// Position, heading and altitude are frozen at elapsed_, which is not advanced, so a later Drive
// resumes the route from the same point and time.
ClipTelemetry DriveSimulator::Park(const CivilTime& start, int seconds) {
  ClipTelemetry clip;
  const double heading = HeadingAt(elapsed_);
  const auto altitude = static_cast<int32_t>(std::lround(38.0 + 6.0 * std::sin(2.0 * kPi * elapsed_ / 300.0)));
  for (int s = 0; s < seconds; ++s) {
    clip.fixes.push_back({latitude_, longitude_, altitude, 1.0, heading, AddSeconds(start, s)});
    for (int k = 0; k < kGSamplesPerSecond; ++k) clip.samples.push_back(Noisy(0, kGCountsPerG, 0));
  }
  return clip;
}

// n fixes give n x 32 bytes, in the order of the fixes.
std::vector<uint8_t> GpsPayload(const std::vector<GpsFix>& fixes) {
  std::vector<uint8_t> bytes;
  bytes.reserve(fixes.size() * kGpsRecordSize);
  for (const GpsFix& fix : fixes) {
    const GpsRecord r = EncodeGpsRecord(fix);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  return bytes;
}

// Each int8 is stored as its two's-complement byte: -100 becomes 0x9C.
std::vector<uint8_t> GPayload(const std::vector<GSample>& samples) {
  std::vector<uint8_t> bytes;
  bytes.reserve(samples.size() * 3);
  for (const GSample& s : samples) {
    bytes.push_back(static_cast<uint8_t>(s.x));
    bytes.push_back(static_cast<uint8_t>(s.y));
    bytes.push_back(static_cast<uint8_t>(s.z));
  }
  return bytes;
}

}  // namespace brivan::cardmaker
