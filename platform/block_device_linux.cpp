// The volume of a file on Linux: the mount from /proc/self/mountinfo, the
// device from /sys/dev/block/MAJOR:MINOR, the label and UUID from udev's
// /dev/disk/by-label and by-uuid links or, where udev keeps none (a
// container, a minimal system), from the volume's own first bytes. The
// hardware facts are the files udev reads too: a SCSI disk's vendor and
// model, the USB device's manufacturer, product and serial up the device
// path, an SD card's name, maker id and serial, a loop device's backing file.
#include "platform/block_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/drives.h"

namespace brivan::platform {

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A sysfs attribute: its one line, without the padding SCSI inquiry data carries.
std::string Attribute(const std::string& path) {
  std::string text = ReadWhole(path);
  const size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool Holds(const std::string& folder, const std::string& path) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

bool MajorMinor(const std::string& text) {
  const size_t colon = text.find(':');
  const auto digits = [](const std::string& t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return colon != std::string::npos && digits(text.substr(0, colon)) && digits(text.substr(colon + 1));
}

// udev writes a link's unsafe bytes as \xNN ("MY\x20CARD").
std::string UdevUnescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The name of the link in `folder` that leads to the device `deviceName`.
std::string LinkTo(const std::string& folder, const std::string& deviceName) {
  std::string found;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return found;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    char target[PATH_MAX];
    const ssize_t n = ::readlink((folder + "/" + name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    if (BaseName(std::string(target, static_cast<size_t>(n))) == deviceName) {
      found = UdevUnescape(name);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

std::string Serial32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", v >> 16, v & 0xffff);
  return text;
}

std::string Trimmed(const std::string& s) {
  const size_t end = s.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// The hardware under the disk folder `disk` (canonical, in /sys/devices).
void HardwareFacts(const std::string& disk, FileVolume* v) {
  auto add = [v](const char* name, const std::string& value) {
    if (!value.empty()) v->hardware.push_back({name, value});
  };
  const std::string backing = Attribute(disk + "/loop/backing_file");
  if (!backing.empty()) {
    add("Loop device backed by", backing);
    return;
  }
  // An SD card in a slot: the card's own register values.
  const std::string device = Canonical(disk + "/device");
  if (!device.empty() && Exists(device + "/cid")) {
    add("Card type", Attribute(device + "/type"));
    add("Card name", Attribute(device + "/name"));
    add("Card maker ID", Attribute(device + "/manfid"));
    add("Card OEM ID", Attribute(device + "/oemid"));
    add("Card serial", Attribute(device + "/serial"));
    add("Card date", Attribute(device + "/date"));
    add("Card CID", Attribute(device + "/cid"));
  } else if (!device.empty()) {
    // A SCSI disk: a USB card reader or stick answers the inquiry with its own make and model.
    add("Device vendor", Attribute(device + "/vendor"));
    add("Device model", Attribute(device + "/model"));
  }
  // The USB device the disk hangs from, up the device path.
  for (std::string up = disk; up.size() > 1 && up.find('/', 1) != std::string::npos;
       up = up.substr(0, up.find_last_of('/'))) {
    if (!Exists(up + "/idVendor")) continue;
    add("USB vendor ID", Attribute(up + "/idVendor"));
    add("USB product ID", Attribute(up + "/idProduct"));
    add("USB manufacturer", Attribute(up + "/manufacturer"));
    add("USB product", Attribute(up + "/product"));
    add("USB serial", Attribute(up + "/serial"));
    break;
  }
}

}  // namespace

bool VolumeIdsFromHeader(const std::vector<uint8_t>& head, std::string* label, std::string* uuid) {
  label->clear();
  uuid->clear();
  if (head.size() >= 512 && std::string(head.begin() + 3, head.begin() + 11) == "EXFAT   ") {
    *uuid = Serial32(Le32(head, 100));  // its label lies in the root folder, not read here
    return true;
  }
  if (head.size() >= 512 && head[510] == 0x55 && head[511] == 0xAA) {
    // FAT32 keeps its extended boot record further up than FAT12/16.
    for (const size_t at : {size_t{64}, size_t{36}}) {
      if (head[at + 2] != 0x29) continue;  // the extended boot signature
      const std::string type(head.begin() + static_cast<long>(at) + 18, head.begin() + static_cast<long>(at) + 26);
      if (type.compare(0, 3, "FAT") != 0) continue;
      *uuid = Serial32(Le32(head, at + 3));
      const std::string name = Trimmed(std::string(head.begin() + static_cast<long>(at) + 7,
                                                   head.begin() + static_cast<long>(at) + 18));
      if (name != "NO NAME") *label = name;
      return true;
    }
  }
  if (head.size() >= 2048 && head[1024 + 0x38] == 0x53 && head[1024 + 0x39] == 0xEF) {
    char text[40];
    const uint8_t* u = head.data() + 1024 + 0x68;
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0],
                  u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    *uuid = text;
    *label = Trimmed(std::string(head.begin() + 1024 + 0x78, head.begin() + 1024 + 0x88));
    return true;
  }
  return false;
}

FileVolume VolumeOfPath(const std::string& path, const std::string& majorMinor, const DeviceRoots& roots) {
  FileVolume v;
  const std::vector<MountEntry> mounts = ParseMountInfo(ReadWhole(roots.mountInfo));
  // Later lines are mounted over earlier ones: the last that holds the path is in sight.
  const MountEntry* best = nullptr;
  for (const MountEntry& m : mounts)
    if (m.device == majorMinor && Holds(m.mountPoint, path) &&
        (!best || m.mountPoint.size() >= best->mountPoint.size()))
      best = &m;
  if (!best)
    for (const MountEntry& m : mounts)
      if (Holds(m.mountPoint, path) && (!best || m.mountPoint.size() >= best->mountPoint.size())) best = &m;
  if (!best) return v;
  v.found = true;
  v.mountPoint = best->mountPoint;
  v.fsType = best->fsType;
  v.source = best->source;
  v.device = best->device;
  const std::string inMount = best->mountPoint == "/" ? path : path.substr(best->mountPoint.size());
  v.pathOnVolume = best->root == "/" ? inMount : best->root + inMount;
  if (!MajorMinor(best->device)) return v;
  std::string folder = Canonical(roots.sys + "/dev/block/" + best->device);
  if (folder.empty()) return v;  // no block device: tmpfs, a network share, an overlay
  v.deviceName = BaseName(folder);
  v.label = LinkTo(roots.devDisk + "/by-label", v.deviceName);
  v.uuid = LinkTo(roots.devDisk + "/by-uuid", v.deviceName);
  if (v.label.empty() && v.uuid.empty()) {
    // No udev links: the volume's own first bytes, where the device can be read.
    const int fd = ::open((roots.dev + "/" + v.deviceName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      std::vector<uint8_t> head(4096);
      const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
      ::close(fd);
      head.resize(n > 0 ? static_cast<size_t>(n) : 0);
      VolumeIdsFromHeader(head, &v.label, &v.uuid);
    }
  }
  const std::string disk = Exists(folder + "/partition") ? folder.substr(0, folder.find_last_of('/')) : folder;
  HardwareFacts(disk, &v);
  return v;
}

FileVolume VolumeOfFile(const std::string& path, const DeviceRoots& roots) {
  const std::string resolved = Canonical(path);
  struct stat st {};
  if (resolved.empty() || ::stat(resolved.c_str(), &st) != 0) return {};
  return VolumeOfPath(resolved, std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)), roots);
}

}  // namespace brivan::platform
