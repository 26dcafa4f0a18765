// The system's sound outputs as the opening of a clip sees them: device names
// in device order (cut to 31 characters, as the classic device list gives
// them) and which of them is the preferred (default) output.
#pragma once

#include <string>
#include <vector>

namespace brivan::platform {

// Fills `list` with the output device names; empty when sound cannot start.
void ListWaveOutDevices(std::vector<std::string>& list);

// The index in that list of the system's default output, or -1 when the
// system names none or it is not in the list.
int GetPreferredWaveOutDevice();

// The names as the classic device list cuts them.
inline constexpr size_t kWaveOutNameLength = 31;

}  // namespace brivan::platform
