// The system's sound outputs as the opening of a clip sees them: which
// output the system prefers (its default), by name.
#pragma once

#include <string>

namespace brivan::platform {

// The name of the system's default sound output, as the player's device
// list names it; empty when the system names none or it is not in the list.
std::string PreferredSoundOutput();

}  // namespace brivan::platform
