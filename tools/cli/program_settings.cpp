// Finding the settings file from brivan-cli's own place.
#include "cli/program_settings.h"

#include <unistd.h>

#include "platform/user_places.h"

namespace brivan::cli {

std::string ProgramSettingsFile() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string folder(exe, static_cast<size_t>(n));
  folder.erase(folder.find_last_of('/') + 1);
  return platform::ChooseUserPlaces(folder).settingsFile;
}

}  // namespace brivan::cli
