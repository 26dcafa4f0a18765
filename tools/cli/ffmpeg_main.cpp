// brivan-cli-ffmpeg: brivan-cli's helper for the commands that need the
// FFmpeg libraries; brivan-cli starts it with the user's own arguments.
#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
  brivan::cli::Args args(argv + 1, argv + argc);
  return brivan::cli::RunCli(args, std::cout, std::cerr, brivan::cli::FfmpegCommands());
}
