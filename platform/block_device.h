// Where a file lies: the mounted volume that holds it, its path on that
// volume, and what the system knows of the volume and the hardware under it
// (file system label and UUID, the card reader's and the card's make, model
// and serial). The evidence package's record of custody states them. On
// Linux they come from /proc/self/mountinfo, the kernel's device tree in /sys
// and udev's /dev/disk links; nothing is run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brivan::platform {

// Where the system's tables are read. Tests point them at a tree of their own.
struct DeviceRoots {
  std::string sys = "/sys";
  std::string mountInfo = "/proc/self/mountinfo";
  std::string devDisk = "/dev/disk";  // udev's by-label and by-uuid links
  std::string dev = "/dev";           // the device nodes, for the volume's own header
};

// One property and its value, as the system gives it ("reader serial", "058F63666485").
struct DeviceFact {
  std::string name;
  std::string value;
};

struct FileVolume {
  bool found = false;          // false: no mount holds the path (every other field empty)
  std::string mountPoint;      // "/media/me/CARD"
  std::string pathOnVolume;    // "/Normal/FILE240531_123400.AVI": from the volume's own root
  std::string fsType;          // "vfat"
  std::string source;          // what was mounted ("/dev/sdb1")
  std::string device;          // "8:17"
  std::string deviceName;      // "sdb1"; empty for a volume without a block device
  std::string label;           // the file system's label; empty when none or unknown
  std::string uuid;            // the file system's UUID or serial ("1234-ABCD")
  // The hardware under the volume, each where the system knows it: the
  // reader's or the card's make, model and serial, a loop device's file.
  std::vector<DeviceFact> hardware;
};

// The volume of `path`, absolute and without symbolic links, on the device
// `majorMinor` ("8:17", from the file's stat): the last mount of that device
// whose mount point holds the path (the one in sight), or, when none
// matches the device, the deepest mount point that holds it.
FileVolume VolumeOfPath(const std::string& path, const std::string& majorMinor, const DeviceRoots& roots = {});

// The same for a file as it is on this system: its path resolved, its device from stat.
FileVolume VolumeOfFile(const std::string& path, const DeviceRoots& roots = {});

// The label and UUID a volume's first bytes give (FAT12/16/32, exFAT,
// ext2/3/4), as udev names them: FAT's and exFAT's serial as "1234-ABCD",
// ext's UUID in its usual form. `head` holds the volume's first 2 KiB or
// more. False when the bytes are none of these.
bool VolumeIdsFromHeader(const std::vector<uint8_t>& head, std::string* label, std::string* uuid);

}  // namespace brivan::platform
