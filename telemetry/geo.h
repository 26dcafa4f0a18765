// Distances on the ground between two GPS positions.
#pragma once

namespace brivan::telemetry {

// The great-circle distance in metres between two positions in degrees, on
// the Earth's mean radius (haversine; exact enough for fixes a second apart
// and for a whole drive alike).
double GreatCircleMetres(double lat1, double lon1, double lat2, double lon2);

}  // namespace brivan::telemetry
