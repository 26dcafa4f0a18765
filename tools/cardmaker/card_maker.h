// Writes a sample memory card: the four category folders with clips made from
// FFmpeg's test sources, each carrying GPS and G-sensor blocks.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "cardmaker/telemetry.h"

namespace brivan::cardmaker {

// brivan-cli make-card [--full] [--force] [--kind KIND] DIR
int MakeCardCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Sets a written clip's file time to the camera's clock `t` (local time, as
// a FAT card shows it); false when it cannot.
bool SetModificationTime(const std::filesystem::path& path, const CivilTime& t);

}  // namespace brivan::cardmaker
