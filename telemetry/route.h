// A drive's route as the map draws it: per clip, the positions of its valid
// fixes and the second of the clip each one stands at, so a place on the map
// leads back to a clip and a second.
#pragma once

#include <vector>

namespace brivan::telemetry {

struct RoutePoint {
  double lat = 0;  // decimal degrees
  double lon = 0;
  int second = 0;  // fix k of the clip stands at second k
};

// One clip's part of the route, in the order the camera stored the fixes.
using RouteLeg = std::vector<RoutePoint>;

}  // namespace brivan::telemetry
