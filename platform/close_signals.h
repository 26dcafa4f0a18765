// SIGINT and SIGTERM as something an event loop can read. While a CloseSignals
// object lives, either signal writes one byte into a socket pair; the program
// watches the other end and closes as its close button does. Ctrl+C in a
// terminal and the session's end both arrive this way.
#pragma once

#include <memory>

namespace brivan::platform {

class CloseSignals {
 public:
  // Installs the handlers; the ones in place before come back with the
  // destructor. Objects nest: the newest one gets the signals.
  CloseSignals();
  ~CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;

  // The end to watch for reading; -1 when the pair could not be made.
  int ReadFd() const { return readFd_; }
  // Empties the pipe: the last signal number that arrived, 0 when none did.
  int Take();

 private:
  // Owned by the thread that made the object.
  int readFd_ = -1;
  int writeFd_ = -1;
  int previousWriteFd_ = -1;  // the enclosing object's, restored on destruction
  struct Saved;
  std::unique_ptr<Saved> saved_;  // the handlers found at construction
};

}  // namespace brivan::platform
