// The rules for what counts as an event, from [EVENTS] of the settings file:
// the window and brivan-cli read the same keys, so both find the same events.
#pragma once

#include <string>

#include "telemetry/events.h"

namespace brivan::catalogue {

// KNOCKG (G), BRAKEKMHS (km/h per second) and SPEEDKMH (km/h, 0 off). A
// missing file or key, or a value that is not a number above 0 (SPEEDKMH: 0
// or more), keeps the default.
telemetry::EventRules ReadEventRules(const std::string& settingsPath);

}  // namespace brivan::catalogue
