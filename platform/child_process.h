// A helper program kept running beside ours (exiftool with -stay_open): its
// standard input takes requests, its standard output gives answers up to a
// line the caller names. Started from an argument list, never through a
// shell; every wait has a limit, so a helper that hangs or dies never stalls
// the caller.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace brivan::platform {

class ChildProcess {
 public:
  // argv[0] is looked up on PATH. The child's standard error goes to
  // /dev/null. Null when the program could not be started; `error` says why.
  // The system ends the child when the thread that started it ends, so a
  // helper never outlives a program that crashed or was killed (exiftool
  // would wait for requests for ever): start it from a thread that lives as
  // long as the helper should.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, std::string* error);
  ~ChildProcess();  // ends the child (SIGKILL) if it still runs, and reaps it
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `bytes` to the child's standard input; false when the child
  // went away or did not take them within `timeoutMs`.
  bool Write(const std::string& bytes, int timeoutMs);

  enum class ReadEnd { kMarker, kTimeout, kClosed, kTooLong };
  // Reads the child's output up to and including the line `marker` (without
  // its line break), and gives what came before it in `text`. Stops at
  // `timeoutMs`, when the child closes its output, or past `maxBytes`.
  ReadEnd ReadUntilLine(const std::string& marker, int timeoutMs, size_t maxBytes, std::string* text);

  // Closes the child's standard input and waits up to `timeoutMs` for it to
  // end on its own; kills it after that.
  void Finish(int timeoutMs);
  bool Running() const { return pid_ > 0; }
  int pid() const { return pid_; }

 private:
  ChildProcess() = default;
  void Reap(bool kill);

  int pid_ = -1;
  int in_ = -1;    // our end of the child's standard input (a socket: no SIGPIPE on a dead child)
  int out_ = -1;   // our end of the child's standard output
  std::string pending_;  // output read past the last marker
};

}  // namespace brivan::platform
