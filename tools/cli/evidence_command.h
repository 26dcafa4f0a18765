// brivan-cli evidence: one folder that holds a clip byte for byte, its two
// pictures as stream copies, a side-by-side video with the time, speed,
// place and G values burned in, the track files, a map, a G graph, a report
// and a checksum file that proves nothing was changed afterwards.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace brivan::cli {

// brivan-cli evidence [--from SECONDS] [--to SECONDS] [--no-composite] [--progress]
//                     [--sign KEY.pem] [--tsa URL]
//                     [--rear FILE [--rear-offset SECONDS] | --rear-alone] CLIP OUTDIR
// CLIP of a camera that writes front and rear to files of their own brings
// its partner as the clip list pairs it, unless --rear or --rear-alone say.
// Exit 0 the package is complete; 1 it failed (reason on stderr, nothing
// left); 2 bad arguments, a missing clip, a range outside the clip, an
// OUTDIR that is not empty, or a key or address that cannot be used
// (nothing touched). Progress is one percent for the whole package: with
// --progress "evidence: NN%" lines on stderr (what the window reads), else
// on a terminal one line rewritten, else none.
int EvidenceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

enum class ProgressShow { kNone, kTerminal, kLines };

// The composite decodes and encodes every picture of the range, the copies
// only move the clip's bytes: a card's clip of 10 s copies in 0.03 s and is
// composed in 9 s here, and a card in a slow reader copies at some 20 MB/s.
// The copies are a small share of the package, the composite the rest.
inline constexpr int kCopyShare = 5;

// The whole package's percent from its two steps' (0 to 100 each); without a
// composite the copy is all of it. Never lower for higher steps.
int PackagePercent(int copyPercent, int compositePercent, bool composite);

}  // namespace brivan::cli
