// Positions on the ground: which fixes carry one, and the distance between two.
#pragma once

#include "telemetry/records.h"

namespace brivan::telemetry {

// The great-circle distance in metres between two positions in degrees, on
// the Earth's mean radius (haversine; exact enough for fixes a second apart
// and for a whole drive alike).
double GreatCircleMetres(double lat1, double lon1, double lat2, double lon2);
// The same between two fixes.
double GreatCircleMetres(const TGPSDATA& a, const TGPSDATA& b);

// A fix worth a position (on a map, in a distance): a real place on the
// globe, not the 0,0 a camera writes while it has no fix.
bool HasPosition(const TGPSDATA& fix);

}  // namespace brivan::telemetry
