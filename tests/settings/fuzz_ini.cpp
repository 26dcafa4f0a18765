// Fuzz entry for the settings file: any bytes as conf.ini, then the reads and
// a write the program makes. Nothing may crash, and a write must read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "settings/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/brivan-fuzz-ini-" + std::to_string(::getpid()) + ".ini";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  brivan::settings::IniFile ini(path);
  (void)ini.ReadInteger("CONF", "SPEED", 0);
  (void)ini.ReadString("LANG", "DEFAULT", "JAP");
  (void)ini.ReadFloat("DEF_LATLON", "LAT", 0, '.');
  (void)ini.ReadFloat("DEF_LATLON", "LON", 0, ',');
  if (ini.WriteInteger("USER", "VOLUME", 77) && ini.ReadInteger("USER", "VOLUME", 0) != 77) std::abort();
  if (ini.WriteString("SDDRIVE", "DEFAULT", "/media/card/") &&
      ini.ReadString("SDDRIVE", "DEFAULT", "") != "/media/card/")
    std::abort();
  int32_t v = 0;
  (void)brivan::settings::ParseProfileInteger(std::string(reinterpret_cast<const char*>(data), size), v);
  double d = 0;
  (void)brivan::settings::ParseProfileFloat(std::string(reinterpret_cast<const char*>(data), size), '.', d);
  return 0;
}
