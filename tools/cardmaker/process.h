// Runs a program (ffmpeg, ffprobe) as a child process from an argument list,
// found on PATH, never through a shell, and collects its output.
#pragma once

#include <string>
#include <vector>

namespace brivan::cardmaker {

struct ProcessResult {
  bool started = false;  // false: the program could not be run at all
  int spawn_error = 0;   // errno when !started (ENOENT: not on PATH)
  int exit_code = -1;    // when it exited normally
  int signal = 0;        // when a signal ended it
  std::string out;       // its standard output, when asked for
  std::string err;       // its standard error (the first 64 KiB)

  bool Succeeded() const { return started && signal == 0 && exit_code == 0; }
  // One line for a message: "exit code 1", "killed by signal 9", "not found".
  std::string Describe() const;
};

// argv[0] is looked up on PATH. Standard input reads /dev/null; standard
// output is collected when `capture_out`, else discarded.
ProcessResult RunProcess(const std::vector<std::string>& argv, bool capture_out = false);

}  // namespace brivan::cardmaker
