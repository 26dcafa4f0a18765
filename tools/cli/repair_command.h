// brivan-cli repair CLIP OUT: a copy of a cut AVI with a rebuilt index.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace brivan::cli {

// Exit 0 repaired; 1 the copy failed (reason on stderr, no OUT left behind);
// 2 bad arguments, a missing CLIP or an existing OUT; 3 nothing this program
// can repair (a whole clip, a MOV, a file without pictures).
int RepairCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace brivan::cli
