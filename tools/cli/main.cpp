// brivan-cli: the program's engines from the command line. Commands that need
// the FFmpeg libraries are handed to the helper beside it, so the others start
// without loading them.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
  brivan::cli::Args args(argv + 1, argv + argc);
  if (brivan::cli::NeedsFfmpeg(args)) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !self.is_absolute()) {
      std::cerr << "brivan-cli: cannot find its own folder for " << brivan::cli::kFfmpegHelperName << "\n";
      return 1;
    }
    const std::string helper = (self.parent_path() / brivan::cli::kFfmpegHelperName).string();
    // The same arguments, straight to the program: no shell in between.
    ::execv(helper.c_str(), argv);
    std::cerr << "brivan-cli: cannot run " << helper << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  return brivan::cli::RunCli(args, std::cout, std::cerr);
}
