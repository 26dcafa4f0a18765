// Mounted volumes on Linux, from /proc/self/mountinfo.
#include "platform/drives.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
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
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool Under(const std::string& path, const std::string& folder) {
  return path == folder || StartsWith(path, folder + "/");
}

std::string ReadMountInfo() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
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
    if (!(f >> id >> parent >> dev >> root >> point)) continue;
    while (f >> field && field != "-") {
    }
    std::string fsType;
    if (field != "-" || !(f >> fsType)) continue;
    mounts.push_back({Unescape(point), fsType});
  }
  return mounts;
}

bool IsUserVolume(const MountEntry& m) {
  static const std::set<std::string> kernelTypes = {
      "proc",     "sysfs",     "devtmpfs", "devpts",    "cgroup",    "cgroup2",   "securityfs", "pstore",
      "bpf",      "debugfs",   "tracefs",  "mqueue",    "hugetlbfs", "configfs",  "fusectl",    "binfmt_misc",
      "autofs",   "rpc_pipefs", "nsfs",    "efivarfs",  "ramfs",     "squashfs",  "selinuxfs",  "overlay",
      "fuse.portal", "fuse.gvfsd-fuse", "nfsd"};
  if (kernelTypes.count(m.fsType)) return false;
  for (const char* system : {"/proc", "/sys", "/dev", "/run", "/boot", "/snap", "/var/lib", "/var/snap"}) {
    if (Under(m.mountPoint, system) && !Under(m.mountPoint, "/run/media")) return false;
  }
  // A tmpfs is only a card when it sits where removable media are mounted.
  if (m.fsType == "tmpfs")
    return Under(m.mountPoint, "/media") || Under(m.mountPoint, "/mnt") || Under(m.mountPoint, "/run/media");
  return true;
}

std::vector<std::string> ListLogicalDrives() {
  std::set<std::string> roots;
  for (const MountEntry& m : ParseMountInfo(ReadMountInfo())) {
    if (!IsUserVolume(m)) continue;
    std::string root = m.mountPoint == "/" ? "/" : m.mountPoint + "/";
    if (IsDriveReady(root)) roots.insert(root);
  }
  return {roots.begin(), roots.end()};
}

bool IsDriveReady(const std::string& root) {
  if (root.empty()) return false;
  struct statvfs vfs {};
  return ::access(root.c_str(), R_OK | X_OK) == 0 && ::statvfs(root.c_str(), &vfs) == 0;
}

bool IsVolumeRoot(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return true;
  char resolved[4096];
  if (::realpath(p.c_str(), resolved)) p = resolved;
  for (const MountEntry& m : ParseMountInfo(ReadMountInfo()))
    if (m.mountPoint == p) return true;
  return false;
}

int OpenMountTableWatch() { return ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); }

}  // namespace brivan::platform
