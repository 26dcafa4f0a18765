// brivan-cli events: the knocks, hard brakes and speeding stretches of the
// clips of a card, folder or clip, one line per event.
#pragma once

#include "commands.h"

namespace brivan::cli {

// brivan-cli events [--format tsv|json] [--knock G] [--brake KMH_PER_S]
//                   [--speed KMH] SOURCE
// Exit 0 when every clip was read (with or without events), 1 when a clip's
// telemetry could not be read, 2 for bad arguments or a SOURCE that is
// missing or not a card, folder or clip.
int EventsCommand(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace brivan::cli
