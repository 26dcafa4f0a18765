// Hand-over to the running instance: a second start with a clip or folder
// passes it to the instance of the same desktop session, which opens it and
// comes to the front. The way is a local socket beside the single-instance
// lock, in the user's private folder, so no other user can reach it; the
// receiver also checks the sender's user id.
#pragma once

#include <string>

namespace brivan::platform {

// The socket for a lock name in this session:
// <private folder>/<name>-<session key>.sock; empty when there is no private
// folder or the path is too long for a local socket.
std::string HandOverSocketPath(const std::string& name);

// The receiving side, made by the instance that holds the lock. Main thread
// only: all fields belong to the thread that made it.
class HandOverServer {
 public:
  explicit HandOverServer(std::string name);
  ~HandOverServer();
  HandOverServer(const HandOverServer&) = delete;
  HandOverServer& operator=(const HandOverServer&) = delete;

  // Starts listening; a socket file left by an instance that ended is
  // replaced (the lock is held, so nobody else listens there). False, with
  // the reason in LastError(), when the socket cannot be made.
  bool Listen();
  // The descriptor to watch for reading (a QSocketNotifier); -1 before Listen.
  int Fd() const { return fd_; }
  // Takes one waiting sender and its source text, and answers it. False when
  // nobody waits, the sender is another user, or it sends nothing in time.
  bool AcceptOne(std::string& source);
  const std::string& LastError() const { return lastError_; }

  static constexpr size_t kMaxSourceBytes = 16384;

 private:
  std::string name_;
  std::string path_;
  std::string lastError_;
  int fd_ = -1;
};

// The sending side, for a second start: passes source to the running
// instance and waits up to timeoutMs for its answer. False when nobody
// listens or no answer comes.
bool SendToRunningInstance(const std::string& name, const std::string& source, int timeoutMs);

}  // namespace brivan::platform
