// Files a user may not read, made where the tests run as root.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brivan::testing {

// Root reads every file. While one of these lives, the calling thread and
// every thread it starts meet file permissions as a user does: the two
// capabilities that pass them by are left out of its effective set.
class ReadAsUser {
 public:
  ReadAsUser() {
    if (::geteuid() != 0) {
      active_ = true;
      return;
    }
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = dropped_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ReadAsUser() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  bool active() const { return active_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false, dropped_ = false;
};

}  // namespace brivan::testing
