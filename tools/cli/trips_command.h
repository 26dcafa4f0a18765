// brivan-cli trips: the clips of a card, folder or clip grouped into trips,
// with each trip's start, end, clip count, distance and highest speed.
#pragma once

#include "commands.h"

namespace brivan::cli {

// brivan-cli trips [--gap SECONDS] [--format tsv|json|gpx|kml] [--clips] SOURCE
// Exit 0 on success (an empty source too), 2 for bad arguments or a SOURCE
// that is missing or not a card, folder or clip.
int TripsCommand(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace brivan::cli
