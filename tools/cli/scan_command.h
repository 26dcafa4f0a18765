// brivan-cli scan: the clip list the window would show for a source.
#pragma once

#include "cli/commands.h"

namespace brivan::cli {

// The clip's state for --check ("ok", "cut", ...), or null where the check
// is not available.
using ClipStateFn = const char* (*)(const std::string& path);

// The text id of what is wrong with a pair's rear file (0: nothing), or
// null where the check is not available.
using RearNoteFn = int (*)(const std::string& frontPath, const std::string& rearPath);

int ScanCommandWith(const Args& args, std::ostream& out, std::ostream& err, ClipStateFn state,
                    RearNoteFn rearNote = nullptr);
int ScanCommand(const Args& args, std::ostream& out, std::ostream& err);  // without --check

}  // namespace brivan::cli
