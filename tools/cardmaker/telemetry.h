// The camera's telemetry as the sample card carries it: civil date-times, the
// 32-byte GPS record, the 3-byte G sample, and a simulated drive that yields
// one GPS fix per second and ten G samples per second.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brivan::cardmaker {

// A wall-clock date-time as the camera's clock shows it (no time zone).
struct CivilTime {
  int year = 2000;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;   // 0..23
  int minute = 0;
  int second = 0;

  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// Seconds since 1970-01-01 00:00:00 reading the time as if it were UTC, and back.
int64_t ToEpochSeconds(const CivilTime& t);
CivilTime FromEpochSeconds(int64_t seconds);
CivilTime AddSeconds(const CivilTime& t, int64_t seconds);

// "YYMMDD_HHMMSS", the stamp in the camera's file names.
std::string FileStamp(const CivilTime& t);

// Decimal degrees to the camera's degrees-and-minutes form
// (37.5520567 -> 3733.1234: degrees x 100 + minutes), sign kept; and back.
double ToDegMin(double degrees);
double FromDegMin(double deg_min);

// One GPS fix as the camera records it, before encoding.
struct GpsFix {
  double latitude = 0;     // decimal degrees, south negative
  double longitude = 0;    // decimal degrees, west negative
  int32_t altitude = 0;    // metres
  double speed_kmh = 0;
  double heading_deg = 0;  // 0 = north, clockwise
  CivilTime time;
};

constexpr size_t kGpsRecordSize = 32;
using GpsRecord = std::array<uint8_t, kGpsRecordSize>;

// The 32-byte record: latitude and longitude as little-endian binary64 in
// degrees-and-minutes form, altitude LE int32, speed LE uint16 (km/h, rounded),
// then year-2000, month, day, hour, minute, second, direction, validity 'A',
// version 1 and a zero reserved byte. The direction byte is the heading in
// units of two degrees (0..179), so it fits one byte with room to spare.
GpsRecord EncodeGpsRecord(const GpsFix& fix);

// One G-sensor sample in counts of 1/16 G: x left/right, y up/down, z
// front/rear. The camera reads +16 on y at rest (gravity); z is positive while
// the car speeds up and negative while it brakes or is hit from the front.
struct GSample {
  int8_t x = 0;
  int8_t y = 0;
  int8_t z = 0;
};

constexpr int kGSamplesPerSecond = 10;
constexpr int kGCountsPerG = 16;

// What one clip's stretch of the day carries.
struct ClipTelemetry {
  std::vector<GpsFix> fixes;     // one per second, the first at the clip's start
  std::vector<GSample> samples;  // kGSamplesPerSecond per second
};

// A car driving a city road, then parking. Each call continues where the last
// one stopped: positions advance with speed and heading, the speed rises and
// falls between 1 and 80 km/h. A parked car stands still; its speed reads
// 1 km/h, because the player takes a record whose speed low byte is zero as
// carrying no date.
class DriveSimulator {
 public:
  DriveSimulator();

  // `seconds` seconds of driving starting at the camera time `start`. With
  // `jolt` the G series carries a hard knock from the front in the middle.
  ClipTelemetry Drive(const CivilTime& start, int seconds, bool jolt);
  // `seconds` seconds standing still where the drive stopped.
  ClipTelemetry Park(const CivilTime& start, int seconds);

  double latitude() const { return latitude_; }
  double longitude() const { return longitude_; }
  double elapsed() const { return elapsed_; }

  // The speed profile and heading along the drive, by seconds since it began.
  static double SpeedAt(double t);
  static double HeadingAt(double t);

 private:
  GSample Noisy(double x, double y, double z);
  void Step();  // one second of driving

  double latitude_;
  double longitude_;
  double elapsed_ = 0;  // seconds driven
  uint32_t noise_state_ = 0x2545f491;
};

// Byte blocks for the containers: the GPS payload (n records) and the G
// payload (m x 3 bytes).
std::vector<uint8_t> GpsPayload(const std::vector<GpsFix>& fixes);
std::vector<uint8_t> GPayload(const std::vector<GSample>& samples);

}  // namespace brivan::cardmaker
