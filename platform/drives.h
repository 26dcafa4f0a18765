// Drives: the mounted volumes a user could pick a card from, and which of them
// are removable media (a card in a reader, a USB stick). On Linux a drive is a
// mounted volume whose root is readable; its root is written with a trailing
// slash ("/media/me/CARD/"). The kernel reports mount-table changes by marking
// the mount table's file descriptor (poll: POLLPRI).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace brivan::platform {

// Where the system's tables are read: the kernel's device tree and the mount
// table. Tests point both at a tree of their own.
struct SystemRoots {
  std::string sys = "/sys";
  std::string mountInfo = "/proc/self/mountinfo";
};

struct MountEntry {
  std::string mountPoint;  // absolute, without trailing slash ("/" for the root)
  std::string fsType;
  std::string device;  // "major:minor" of the mounted device
  std::string root;    // the folder of the file system mounted there ("/" for all of it)
  std::string source;  // what was mounted ("/dev/sdb1")
};

// Parses the text of /proc/self/mountinfo.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// Whether a mount is a volume a user would open (not a kernel or runtime
// file system such as proc, sysfs, cgroup, or a tmpfs outside the media folders).
bool IsUserVolume(const MountEntry& m);

// A removable disk: one the kernel marks removable (a card reader's slot, most
// USB sticks), any disk on the USB bus, or an SD card in a built-in slot.
// A fixed disk, an eMMC chip, a loop, RAM or mapper device is not one.
struct DiskState {
  std::string name;  // "sdb", "mmcblk0"
  bool hasMedia = false;  // a reader without a card has size 0
};

// A removable disk behind a volume.
struct RemovableDisk {
  std::string name;          // empty: not removable media
  bool builtInSlot = false;  // an SD card in the machine's own slot: the slot stays when the card goes
};

// The removable disks there now, with or without media, sorted by name.
std::vector<DiskState> ListRemovableDisks(const SystemRoots& roots = {});

// The removable disk a block device ("major:minor", a whole disk or one of its
// partitions) belongs to; empty when the device is not removable media or has
// no block device at all (a network share, tmpfs).
RemovableDisk RemovableDiskOf(const std::string& majorMinor, const SystemRoots& roots = {});

struct Volume {
  std::string root;    // trailing slash
  RemovableDisk disk;  // its removable disk, an empty name for every other volume
};

// The user volumes whose root is ready, sorted by root, no duplicates.
std::vector<Volume> ListVolumes(const SystemRoots& roots = {});

// Roots of the user volumes, trailing slash, sorted by path, no duplicates.
std::vector<std::string> ListLogicalDrives(const SystemRoots& roots = {});

// The volume's root can be read.
bool IsDriveReady(const std::string& root);

// True when path (with or without trailing slash) is a mount point.
bool IsVolumeRoot(const std::string& path);

// An open descriptor on the mount table for watching changes (poll for
// POLLPRI, then read the list again), or -1. The caller closes it.
int OpenMountTableWatch(const SystemRoots& roots = {});

// What a change of the volume list means to the user, as a card reader's
// driver reports it: a new drive ("drive added": a USB stick or a reader
// plugged in with its card) or a card put into a reader that was there
// without one, or into the machine's own slot ("media inserted"). Volumes that are not removable media never
// count as added; any volume that goes away is reported, so a list of drives
// can drop it.
enum class VolumeEvent { kDriveAdded, kMediaInserted, kDriveRemoved, kMediaRemoved };

struct VolumeChange {
  VolumeEvent event;
  std::string root;
};

class RemovableMediaTracker {
 public:
  // The starting point: these volumes are there, nothing is reported for them.
  void Reset(const std::vector<Volume>& volumes, const std::vector<DiskState>& disks);
  // Notes which removable disks are there and which of them are empty (a
  // reader without a card); called whenever the disks may have changed.
  void NoteDisks(const std::vector<DiskState>& disks);
  // The changes since the last call: removals first, then additions, each in
  // root order.
  std::vector<VolumeChange> Update(const std::vector<Volume>& volumes, const std::vector<DiskState>& disks);

 private:
  std::map<std::string, RemovableDisk> volumes_;  // root → removable disk (no name for other volumes)
  std::set<std::string> emptySeen_;             // removable disks last seen without media
};

}  // namespace brivan::platform
