// Mounted volumes on Linux, from /proc/self/mountinfo, and removable media
// from the kernel's device tree in /sys: /sys/dev/block/MAJOR:MINOR leads to
// the device, its folder holds "removable", "size" and, for a partition,
// "partition"; the path through /sys/devices names the bus (usbN, mmc_host).
#include "platform/drives.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace brivan::platform {

namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The test needs three more characters after the backslash; a backslash nearer the end, or one
    // not followed by three digits, is copied as it is.
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      // The three digits are read as octal: "\040" gives 0*64 + 4*8 + 0 = 32, a space, and "\134"
      // gives 64 + 24 + 4 = 92, a backslash.
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      // Skips the three digits; the loop's own increment then passes the last of them.
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A string shorter than the prefix compares unequal, so the result is false, not an out-of-range
// read.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool Under(const std::string& path, const std::string& folder) {
  // The added slash keeps siblings with longer names out: "/media" and "/media/x" are under
  // "/media", but "/media2" is not.
  return path == folder || StartsWith(path, folder + "/");
}

// A file that cannot be opened gives an empty string, and ParseMountInfo then finds no mounts in
// it.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Only the first whitespace-separated word, so the newline that ends a /sys attribute file is
// dropped; empty when the file is missing.
std::string ReadFirstWord(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  in >> word;
  return word;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Resolves every symbolic link, which is how /sys/block/NAME and /sys/dev/block/M:N lead to the
// device's real folder under /sys/devices; empty when the path does not resolve.
std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The text after the last slash; with no slash, npos + 1 wraps to 0 and the whole string is
// returned.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Whether the disk in this /sys device folder is removable media.
bool IsRemovableDiskFolder(const std::string& diskFolder, const std::string& sysRoot) {
  // The sys root is resolved as well, so the prefix test compares real paths on both sides; a
  // folder outside that root is never removable.
  const std::string root = Canonical(sysRoot);
  if (root.empty() || !StartsWith(diskFolder, root + "/")) return false;
  bool usb = false, mmc = false;
  // Walks each path component below the root, such as "devices", "pci0000:00", "usb2", "block",
  // "sdb".
  std::istringstream parts(diskFolder.substr(root.size()));
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part == "virtual") return false;  // loop, zram, device mapper
    // A component of "usb" followed only by digits names a USB bus (usb1, usb2); the length check
    // leaves out a bare "usb".
    if (part.size() > 3 && StartsWith(part, "usb") &&
        std::all_of(part.begin() + 3, part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      usb = true;
    if (part == "mmc_host") mmc = true;
  }
  // An SD card reports "SD"; a soldered eMMC chip reports "MMC" and is a fixed disk.
  if (mmc) return ReadFirstWord(diskFolder + "/device/type") == "SD";
  // A disk on the USB bus counts even when its removable flag is 0; any other disk needs the
  // kernel's removable flag.
  return usb || ReadFirstWord(diskFolder + "/removable") == "1";
}

bool DiskHasMedia(const std::string& diskFolder) {
  // A missing size file gives an empty word, which counts as no media, as does a size of "0".
  const std::string size = ReadFirstWord(diskFolder + "/size");
  return !size.empty() && size != "0";
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
  std::vector<MountEntry> mounts;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    std::istringstream f(line);
    std::string id, parent, dev, root, point, field;
    // A line with fewer than five fields is skipped.
    if (!(f >> id >> parent >> dev >> root >> point)) continue;
    // The options and optional fields vary in number, so everything up to the "-" separator is
    // read past.
    while (f >> field && field != "-") {
    }
    std::string fsType, source;
    // A line with no separator, or no type after it, is skipped; a missing source stays empty.
    if (field != "-" || !(f >> fsType)) continue;
    f >> source;
    // The mount point, root and source are unescaped; the device and type are kept as read.
    mounts.push_back({Unescape(point), fsType, dev, Unescape(root), Unescape(source)});
  }
  return mounts;
}

bool IsUserVolume(const MountEntry& m) {
  static const std::set<std::string> kernelTypes = {
      "proc",     "sysfs",     "devtmpfs", "devpts",    "cgroup",    "cgroup2",   "securityfs", "pstore",
      "bpf",      "debugfs",   "tracefs",  "mqueue",    "hugetlbfs", "configfs",  "fusectl",    "binfmt_misc",
      "autofs",   "rpc_pipefs", "nsfs",    "efivarfs",  "ramfs",     "squashfs",  "selinuxfs",  "overlay",
      "fuse.portal", "fuse.gvfsd-fuse", "nfsd"};
  // Kernel and runtime file system types are dropped whatever their mount point.
  if (kernelTypes.count(m.fsType)) return false;
  for (const char* system : {"/proc", "/sys", "/dev", "/run", "/boot", "/snap", "/var/lib", "/var/snap"}) {
    // Anything at or under a system folder is dropped except what is under /run/media:
    // /run/user/1000 goes, /run/media/me/CARD stays.
    if (Under(m.mountPoint, system) && !Under(m.mountPoint, "/run/media")) return false;
  }
  // A tmpfs is only a card when it sits where removable media are mounted.
  if (m.fsType == "tmpfs")
    return Under(m.mountPoint, "/media") || Under(m.mountPoint, "/mnt") || Under(m.mountPoint, "/run/media");
  // Every other type in any other place counts, "/" included.
  return true;
}

std::vector<DiskState> ListRemovableDisks(const SystemRoots& roots) {
  std::vector<DiskState> disks;
  const std::string blockFolder = roots.sys + "/block";
  // With no block folder the list is empty.
  DIR* dir = ::opendir(blockFolder.c_str());
  if (!dir) return disks;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Entries in /sys/block are links; the resolved folder is what gets inspected, because its
    // path shows the bus.
    const std::string folder = Canonical(blockFolder + "/" + name);
    if (!folder.empty() && IsRemovableDiskFolder(folder, roots.sys)) disks.push_back({name, DiskHasMedia(folder)});
  }
  ::closedir(dir);
  // readdir gives no set order, hence the sort by name.
  std::sort(disks.begin(), disks.end(), [](const DiskState& a, const DiskState& b) { return a.name < b.name; });
  return disks;
}

RemovableDisk RemovableDiskOf(const std::string& majorMinor, const SystemRoots& roots) {
  // Only "digits:digits": the text must not lead anywhere else in /sys.
  const size_t colon = majorMinor.find(':');
  const auto digits = [](const std::string& t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Both sides must be non-empty digit runs: "8:17" passes, while "8:" or "../x" give an empty
  // disk.
  if (colon == std::string::npos || !digits(majorMinor.substr(0, colon)) || !digits(majorMinor.substr(colon + 1)))
    return {};
  std::string folder = Canonical(roots.sys + "/dev/block/" + majorMinor);
  if (folder.empty()) return {};  // no block device: tmpfs, network shares
  // A partition's folder sits inside its disk's folder, so dropping the last component gives the
  // disk: ".../block/sdb/sdb1" becomes ".../block/sdb".
  if (Exists(folder + "/partition")) folder = folder.substr(0, folder.find_last_of('/'));
  if (!IsRemovableDiskFolder(folder, roots.sys)) return {};
  // The name is the disk folder's last component; builtInSlot is set for any disk whose resolved
  // path passes through an mmc_host folder.
  return {BaseName(folder), folder.find("/mmc_host/") != std::string::npos};
}

std::vector<Volume> ListVolumes(const SystemRoots& roots) {
  // Keyed by root, so the list comes out sorted and without duplicates.
  std::map<std::string, RemovableDisk> volumes;
  for (const MountEntry& m : ParseMountInfo(ReadWhole(roots.mountInfo))) {
    if (!IsUserVolume(m)) continue;
    // Every root except "/" gets a trailing slash: "/media/me/CARD" becomes "/media/me/CARD/".
    std::string root = m.mountPoint == "/" ? "/" : m.mountPoint + "/";
    if (!IsDriveReady(root)) continue;
    // The first mount on a point names it; a later one over it keeps the entry.
    volumes.emplace(root, RemovableDiskOf(m.device, roots));
  }
  std::vector<Volume> list;
  for (const auto& [root, disk] : volumes) list.push_back({root, disk});
  return list;
}

std::vector<std::string> ListLogicalDrives(const SystemRoots& roots) {
  std::vector<std::string> list;
  for (const Volume& v : ListVolumes(roots)) list.push_back(v.root);
  return list;
}

bool IsDriveReady(const std::string& root) {
  // An empty root is never ready; otherwise the folder must be readable and searchable and statvfs
  // must succeed on it.
  if (root.empty()) return false;
  struct statvfs vfs {};
  return ::access(root.c_str(), R_OK | X_OK) == 0 && ::statvfs(root.c_str(), &vfs) == 0;
}

bool IsVolumeRoot(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // After trailing slashes are stripped, "/" and "///" both arrive here as "/", which is always a
  // mount point.
  if (p == "/") return true;
  char resolved[4096];
  // Links are resolved so that a path through a link can match the mount point as the table gives
  // it; when resolution fails the text is compared as given.
  if (::realpath(p.c_str(), resolved)) p = resolved;
  // Always reads the system's own mount table, never a test root.
  for (const MountEntry& m : ParseMountInfo(ReadWhole(SystemRoots().mountInfo)))
    if (m.mountPoint == p) return true;
  return false;
}

// Opened read-only with close-on-exec, so programs the process starts do not inherit it.
int OpenMountTableWatch(const SystemRoots& roots) { return ::open(roots.mountInfo.c_str(), O_RDONLY | O_CLOEXEC); }

void RemovableMediaTracker::Reset(const std::vector<Volume>& volumes, const std::vector<DiskState>& disks) {
  volumes_.clear();
  emptySeen_.clear();
  for (const Volume& v : volumes) volumes_[v.root] = v.disk;
  // NoteDisks runs on the cleared set, so only disks that are empty now are remembered as empty
  // readers.
  NoteDisks(disks);
}

void RemovableMediaTracker::NoteDisks(const std::vector<DiskState>& disks) {
  std::set<std::string> present;
  for (const DiskState& d : disks) {
    present.insert(d.name);
    // Empty disks are added here, but a disk that now has media is not dropped; only Update drops
    // one, once a volume of it is reported.
    if (!d.hasMedia) emptySeen_.insert(d.name);
  }
  // A reader that was unplugged starts afresh when it comes back.
  for (auto it = emptySeen_.begin(); it != emptySeen_.end();) it = present.count(*it) ? std::next(it) : emptySeen_.erase(it);
}

std::vector<VolumeChange> RemovableMediaTracker::Update(const std::vector<Volume>& volumes,
                                                        const std::vector<DiskState>& disks) {
  std::set<std::string> present;
  for (const DiskState& d : disks) present.insert(d.name);
  std::map<std::string, RemovableDisk> now;
  // A later entry with the same root replaces an earlier one.
  for (const Volume& v : volumes) now[v.root] = v.disk;

  std::vector<VolumeChange> changes;
  // Both maps iterate in root order, which gives the root order of removals and additions.
  for (const auto& [root, disk] : volumes_) {
    if (now.count(root)) continue;
    // The card went but its reader or slot stayed: the media was removed.
    const bool readerStays = !disk.name.empty() && (disk.builtInSlot || present.count(disk.name));
    changes.push_back({readerStays ? VolumeEvent::kMediaRemoved : VolumeEvent::kDriveRemoved, root});
  }
  std::set<std::string> filled;
  for (const auto& [root, disk] : now) {
    // Known roots and volumes with no removable disk are never reported as added.
    if (volumes_.count(root) || disk.name.empty()) continue;
    // A disk seen earlier with size 0 (a reader without a card) or a built-in slot makes this
    // kMediaInserted; any other new removable disk is kDriveAdded.
    const bool intoReader = disk.builtInSlot || emptySeen_.count(disk.name);
    changes.push_back({intoReader ? VolumeEvent::kMediaInserted : VolumeEvent::kDriveAdded, root});
    filled.insert(disk.name);
  }
  // The erase waits until after the loop, so every new volume of one disk in this call gets the
  // same event.
  for (const std::string& disk : filled) emptySeen_.erase(disk);
  volumes_ = std::move(now);
  // Runs after the erase, so a disk still listed without media is marked empty again.
  NoteDisks(disks);
  return changes;
}

}  // namespace brivan::platform
