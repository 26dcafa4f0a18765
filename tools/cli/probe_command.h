// brivan-cli probe CLIP: the stream layout of a clip as the player's probe
// reads it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace brivan::cli {

int ProbeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace brivan::cli
