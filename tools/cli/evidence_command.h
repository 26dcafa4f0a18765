// brivan-cli evidence: one folder that holds a clip byte for byte, its two
// pictures as stream copies, a side-by-side video with the time, speed,
// place and G values burned in, the track files, a map, a G graph, a report
// and a checksum file that proves nothing was changed afterwards.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace brivan::cli {

// brivan-cli evidence [--from SECONDS] [--to SECONDS] [--no-composite] CLIP OUTDIR
// Exit 0 the package is complete; 1 it failed (reason on stderr, nothing
// left); 2 bad arguments, a missing clip, a range outside the clip or an
// OUTDIR that is not empty (nothing touched). Progress goes to stderr as
// "evidence: STEP NN%" lines.
int EvidenceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace brivan::cli
