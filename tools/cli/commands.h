// The subcommands of brivan-cli. Each takes its own arguments (without the
// subcommand word) and returns the process exit code.
//
// brivan-cli itself does not load the FFmpeg libraries, which take longer to
// load than most commands take to run: the commands that need them (probe,
// repair, scan --check) run in the helper brivan-cli-ffmpeg beside it, which
// brivan-cli starts in its own place.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace brivan::cli {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* summary;
  // Null in Commands() for a command that only the helper runs.
  int (*run)(const Args& args, std::ostream& out, std::ostream& err);
};

// Every subcommand, in the order --help lists them.
const std::vector<Command>& Commands();

// The helper's own runs of the commands that need FFmpeg (brivan_cli).
const std::vector<Command>& FfmpegCommands();

// Whether a command line (subcommand word first) needs the FFmpeg libraries.
bool NeedsFfmpeg(const Args& argv);

// Runs a command line, taking a command from `own` before Commands().
int RunCli(const Args& argv, std::ostream& out, std::ostream& err, const std::vector<Command>& own = {});

// The helper's file name, next to brivan-cli.
inline constexpr const char* kFfmpegHelperName = "brivan-cli-ffmpeg";

}  // namespace brivan::cli
