// brivan-cli scan: the clip list the window would show for a source.
#pragma once

#include "cli/commands.h"

namespace brivan::cli {

int ScanCommand(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace brivan::cli
