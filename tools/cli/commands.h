// The subcommands of brivan-cli. Each takes its own arguments (without the
// subcommand word) and returns the process exit code.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace brivan::cli {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* summary;
  int (*run)(const Args& args, std::ostream& out, std::ostream& err);
};

// The table of subcommands, in the order --help lists them.
const std::vector<Command>& Commands();

int RunCli(const Args& argv, std::ostream& out, std::ostream& err);

}  // namespace brivan::cli
