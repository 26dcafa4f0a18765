// Drives: the mounted volumes a user could pick a card from. On Linux a drive
// is a mounted volume whose root is readable; its root is written with a
// trailing slash ("/media/me/CARD/"). The kernel reports mount-table changes
// by marking the mount table's file descriptor (poll: POLLPRI).
#pragma once

#include <string>
#include <vector>

namespace brivan::platform {

struct MountEntry {
  std::string mountPoint;  // absolute, without trailing slash ("/" for the root)
  std::string fsType;
};

// Parses the text of /proc/self/mountinfo.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// Whether a mount is a volume a user would open (not a kernel or runtime
// file system such as proc, sysfs, cgroup, or a tmpfs outside the media folders).
bool IsUserVolume(const MountEntry& m);

// Roots of the user volumes, trailing slash, sorted by path, no duplicates.
std::vector<std::string> ListLogicalDrives();

// The volume's root can be read.
bool IsDriveReady(const std::string& root);

// True when path (with or without trailing slash) is a mount point.
bool IsVolumeRoot(const std::string& path);

// An open descriptor on the mount table for watching changes (poll for
// POLLPRI, then read the list again), or -1. The caller closes it.
int OpenMountTableWatch();

}  // namespace brivan::platform
