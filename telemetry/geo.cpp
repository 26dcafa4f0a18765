// Positions on the ground: which fixes carry one, and the distance between two.
#include "telemetry/geo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brivan::telemetry {

double GreatCircleMetres(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kEarthRadiusM = 6371008.8;  // mean radius
  constexpr double kRad = std::numbers::pi / 180.0;
  const double dLat = (lat2 - lat1) * kRad, dLon = (lon2 - lon1) * kRad;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
  // Rounding can push sqrt(h) just past 1 for nearly antipodal points, so it is clamped to keep
  // asin from returning NaN.
  return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(h)));
}

double GreatCircleMetres(const TGPSDATA& a, const TGPSDATA& b) {
  return GreatCircleMetres(a.dwLat, a.dwLon, b.dwLat, b.dwLon);
}

bool HasPosition(const TGPSDATA& f) {
  // An exact 0,0 is refused even though it is a place on the globe, so a true fix there would be
  // lost too.
  return std::isfinite(f.dwLat) && std::isfinite(f.dwLon) && f.dwLat >= -90 && f.dwLat <= 90 && f.dwLon >= -180 &&
         f.dwLon <= 180 && !(f.dwLat == 0 && f.dwLon == 0);
}

}  // namespace brivan::telemetry
