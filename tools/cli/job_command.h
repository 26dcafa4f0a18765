// brivan-cli job: the keeper the window runs each export, still and evidence
// job under, so that a job can finish after the window closed.
#pragma once

#include "cli/commands.h"

namespace brivan::cli {

int JobCommand(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace brivan::cli
