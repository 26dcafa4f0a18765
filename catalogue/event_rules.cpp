// Reading [EVENTS] of the settings file.
#include "catalogue/event_rules.h"

#include <cmath>

#include "settings/ini_file.h"

namespace brivan::catalogue {

namespace {

// A number written with a point, or with the user's own decimal separator.
double ReadNumber(const settings::IniFile& ini, const char* key, double fallback) {
  return ini.ReadFloat("EVENTS", key, ini.ReadFloat("EVENTS", key, fallback), '.');
}

}  // namespace

telemetry::EventRules ReadEventRules(const std::string& settingsPath) {
  const settings::IniFile ini(settingsPath);
  telemetry::EventRules rules;
  const double knock = ReadNumber(ini, "KNOCKG", rules.knockG);
  if (std::isfinite(knock) && knock > 0) rules.knockG = knock;
  const double brake = ReadNumber(ini, "BRAKEKMHS", rules.brakeKmhPerS);
  if (std::isfinite(brake) && brake > 0) rules.brakeKmhPerS = brake;
  const int32_t speed = ini.ReadInteger("EVENTS", "SPEEDKMH", rules.speedKmh);
  if (speed >= 0) rules.speedKmh = speed;
  return rules;
}

}  // namespace brivan::catalogue
