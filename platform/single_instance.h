// The per-user single-instance lock: a named lock that one process of the user
// holds while it runs. The operating system drops it when the process ends.
#pragma once

#include <string>

namespace brivan::platform {

class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(std::string name);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // Waits up to timeoutMs for the lock. False when another process (or another
  // lock object) holds it, or when the lock cannot be created at all.
  bool Acquire(int timeoutMs);
  void Release();
  bool Held() const { return held_; }

 private:
  std::string name_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace brivan::platform
