// The telemetry of one clip as the program holds it: one GPS fix per second of
// the clip and the three-axis G-sensor samples, in counts of 1/16 G.
#pragma once

#include <cstdint>
#include <vector>

namespace brivan::telemetry {

struct TGPSDATA {
  double dwLat = 0;       // decimal degrees, 6 decimals, signed
  double dwLon = 0;       // decimal degrees, 6 decimals, signed
  double lAltitude = 0;   // whole units, never negative
  int32_t usSpeed = 0;    // km/h; 0 when the camera marked it missing
  double sUTC = 0;        // days since 1899-12-30, time of day as the fraction
  uint8_t byDirection = 0;
  uint8_t byValid = 0;
  uint8_t byVersion = 0;
  uint8_t byReserved = 0;
};

struct TGSensorData {
  int32_t x = 0;  // left/right
  int32_t y = 0;  // up/down
  int32_t z = 0;  // front/rear
};

}  // namespace brivan::telemetry
