// The single-instance lock: a named lock that one process of the user's
// desktop session holds while it runs. The operating system drops it when the
// process ends, however it ends.
#pragma once

#include <string>

namespace brivan::platform {

// The user's private folder for run-time files (the lock, the hand-over
// socket: what only this user's own processes may reach). A folder counts as
// private when the user owns it and nobody else has any rights on it (0700).
// $XDG_RUNTIME_DIR when it is set and private; otherwise "brivan/run" under
// the user's cache folder ($XDG_CACHE_HOME or ~/.cache), made on first use. A
// folder owned by someone else or open wider is never used, repaired or
// shared; when the cache's run folder is such a folder, there is none: empty,
// with the reason in error.
std::string PrivateRuntimeFolder(std::string* error = nullptr);

// A short key naming the user's desktop session, safe inside a file name: the
// login session ($XDG_SESSION_ID, else the kernel's audit session), else the
// display the windows go to, else "user". Every program started in one
// session gets the same key; two sessions of one user get different keys.
std::string DesktopSessionKey();

class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(std::string name);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // The lock file for a lock name in this session:
  // <private folder>/<name>-<session key>.lock; empty when there is no
  // private folder.
  static std::string PathFor(const std::string& name);

  // Waits up to timeoutMs for the lock. False when another process (or another
  // lock object) of this session holds it, or when the lock cannot be made at
  // all (no private folder, a link or a foreign file where the lock belongs);
  // LastError() then says why.
  bool Acquire(int timeoutMs);
  void Release();
  bool Held() const { return held_; }
  const std::string& LastError() const { return lastError_; }

 private:
  std::string name_;
  std::string lastError_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace brivan::platform
