// The player's settings file as brivan-cli finds it, so a command reads the
// same rules (trip gap, events) as the window of the same installation.
#pragma once

#include <string>

namespace brivan::cli {

// The settings file for the program folder brivan-cli sits in: beside it in a
// build, the user's own for an installed copy. Empty when the program's own
// path cannot be read.
std::string ProgramSettingsFile();

}  // namespace brivan::cli
