// brivan-cli: the program's engines from the command line.
#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
  brivan::cli::Args args(argv + 1, argv + argc);
  return brivan::cli::RunCli(args, std::cout, std::cerr);
}
