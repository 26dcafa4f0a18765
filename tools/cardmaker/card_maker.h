// Writes a sample memory card: the four category folders with clips made from
// FFmpeg's test sources, each carrying GPS and G-sensor blocks.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace brivan::cardmaker {

// brivan-cli make-card [--full] [--force] DIR
int MakeCardCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace brivan::cardmaker
