// A card behind a slow reader: the full-size sample card copied into an ext4
// image on a loop device, read through the blkio cgroup's throttle (90 and
// 25 MB/s by default), every cache dropped before each run. For each piece of
// work it prints the time and the bytes the work read from the card (its
// device's count in the cgroup), beside `cat` of one clip and `mpv --frames=1` on the same
// card in the same run. It needs root; where the cgroup's throttle is
// missing it prints bytes read only (times are then the disk's own).
//   cold_bench [--rates 90,25] [--card DIR]   (default DIR: the build's fullcard, made if missing)
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kGroup = "/sys/fs/cgroup/blkio/brivan-cold";

struct Outcome {
  int code = -1;
  double seconds = 0;
  double mbRead = 0;  // block input of the process and its children, MB
  std::string out;
};

// Runs `argv` (never through a shell), in the throttled group when `group`,
// its output kept when `keep` and thrown away otherwise.
Outcome Run(const std::vector<std::string>& argv, bool group = false, bool keep = false) {
  int pipeFds[2] = {-1, -1};
  if (keep && ::pipe(pipeFds) != 0) return {};
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (group) {
      std::ofstream procs(std::string(kGroup) + "/cgroup.procs");
      procs << ::getpid() << std::flush;
    }
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(keep ? pipeFds[1] : null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  Outcome o;
  if (keep) {
    ::close(pipeFds[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) o.out.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.mbRead = static_cast<double>(usage.ru_inblock) * 512 / 1e6;
  return o;
}

bool Write(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text << std::flush;
  return static_cast<bool>(f);
}

void DropCaches() {
  ::sync();
  Write("/proc/sys/vm/drop_caches", "3");
}

// The bytes the group has read from `device` so far (a run's share is the
// difference across it):
// the card's own bytes, without the programs' libraries, which also come from
// disk once the caches are dropped.
std::optional<double> GroupMbRead(const std::string& device) {
  std::ifstream stats(std::string(kGroup) + "/blkio.throttle.io_service_bytes");
  for (std::string dev, op; stats >> dev >> op;) {
    unsigned long long n = 0;
    if (op == "Total") continue;
    if (!(stats >> n)) break;
    if (dev == device && op == "Read") return static_cast<double>(n) / 1e6;
  }
  return std::nullopt;
}

uint64_t FolderBytes(const fs::path& dir) {
  uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

std::vector<fs::path> Clips(const fs::path& dir) {
  std::vector<fs::path> clips;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (e.is_regular_file() && (ext == ".AVI" || ext == ".MOV")) clips.push_back(e.path());
  }
  std::sort(clips.begin(), clips.end());
  return clips;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> rates = {90, 25};
  fs::path card = BRIVAN_FULLCARD_DIR;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--card") {
      card = argv[i + 1];
    } else if (a == "--rates") {
      rates.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string r; std::getline(list, r, ',');) rates.push_back(std::atoi(r.c_str()));
    }
  }
  if (::geteuid() != 0) {
    std::printf("cold_bench: needs root (a loop device, the cache dropped, the blkio cgroup)\n");
    return 0;
  }
  if (!fs::is_directory(card / "Normal") &&
      Run({BRIVAN_CLI, "make-card", "--full", card.string()}).code != 0) {
    std::printf("cold_bench: cannot make the full-size card in %s\n", card.c_str());
    return 1;
  }

  // The card image: ext4 (the SD card's exFAT has no tool on this system),
  // filled once through a writable mount, then mounted read-only.
  const fs::path work = fs::temp_directory_path() / "brivan-cold";
  fs::create_directories(work / "mnt");
  const fs::path image = work / "card.img";
  const uint64_t bytes = FolderBytes(card);
  fs::remove(image);
  {
    std::ofstream(image).close();
    fs::resize_file(image, bytes + bytes / 5 + (64u << 20));
  }
  if (Run({"mkfs.ext4", "-q", "-F", image.string()}).code != 0) return 1;
  Outcome loop = Run({"losetup", "--find", "--show", "--direct-io=on", image.string()}, false, true);
  std::string device = loop.out.substr(0, loop.out.find('\n'));
  if (loop.code != 0 || device.empty()) {
    loop = Run({"losetup", "--find", "--show", image.string()}, false, true);
    device = loop.out.substr(0, loop.out.find('\n'));
  }
  if (device.empty()) {
    std::printf("cold_bench: no loop device\n");
    return 1;
  }
  const fs::path mnt = work / "mnt";
  Run({"mount", device, mnt.string()});
  Run({"cp", "-r", (card / "Normal").string(), (card / "Emergency").string(), (card / "Manual").string(),
       (card / "Parking").string(), mnt.string()});
  Run({"umount", mnt.string()});
  Run({"mount", "-o", "ro", device, mnt.string()});

  struct stat st {};
  ::stat(device.c_str(), &st);
  const bool throttled = fs::is_directory("/sys/fs/cgroup/blkio") &&
                         (fs::create_directories(kGroup) || fs::is_directory(kGroup));
  const std::vector<fs::path> clips = Clips(mnt);
  if (clips.empty()) {
    std::printf("cold_bench: the card holds no clip\n");
    return 1;
  }
  const fs::path clip = clips.front();
  const uint64_t cardBytes = FolderBytes(mnt);
  const fs::path out = work / "evidence";

  std::printf("cold card: %zu clips, %.0f MB, ext4 on %s; one clip %.1f MB; caches dropped before each run\n",
              clips.size(), static_cast<double>(cardBytes) / 1e6, device.c_str(),
              static_cast<double>(fs::file_size(clip)) / 1e6);
  for (const int rate : throttled ? rates : std::vector<int>{0}) {
    if (throttled) {
      Write(std::string(kGroup) + "/blkio.throttle.read_bps_device",
            std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + " " +
                std::to_string(static_cast<long long>(rate) * 1000 * 1000));
      std::printf("\nread at %d MB/s (blkio throttle)\n", rate);
    } else {
      std::printf("\nno blkio throttle here: bytes read only\n");
    }
    std::printf("%-34s %9s %10s %8s %10s\n", "work", "seconds", "MB read", "x cat", "% of card");
    const std::string deviceId = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    const auto measure = [&](const char* name, std::vector<std::string> command, double catSeconds) {
      fs::remove_all(out);
      DropCaches();
      const double before = throttled ? GroupMbRead(deviceId).value_or(0) : 0;
      Outcome o = Run(command, throttled);
      // From the card itself where the group counts it; else the block input,
      // which also holds the programs' libraries.
      if (throttled) o.mbRead = GroupMbRead(deviceId).value_or(0) - before;
      std::printf("%-34s %9.2f %10.2f %8.2f %10.2f%s\n", name, o.seconds, o.mbRead,
                  catSeconds > 0 ? o.seconds / catSeconds : 1.0, 100.0 * o.mbRead * 1e6 / static_cast<double>(cardBytes),
                  o.code == 0 ? "" : "  (failed)");
      return o.seconds;
    };
    const double cat = measure("cat CLIP (reference)", {"cat", clip.string()}, 0);
    measure("mpv --frames=1 CLIP (reference)",
            {"mpv", "--no-config", "--frames=1", "--vo=null", "--ao=null", clip.string()}, cat);
    measure("brivan-cli telemetry CLIP", {BRIVAN_CLI, "telemetry", clip.string()}, cat);
    measure("brivan-cli scan --check CARD", {BRIVAN_CLI, "scan", "--check", mnt.string()}, cat);
    measure("brivan-cli trips CARD", {BRIVAN_CLI, "trips", mnt.string()}, cat);
    measure("brivan-cli evidence --no-composite", {BRIVAN_CLI, "evidence", "--no-composite", clip.string(), out.string()},
            cat);
#ifdef BRIVAN_OPENING_BENCH
    // The window on the same card: every opening cold, beside two mpv.
    if (::access("/usr/bin/xvfb-run", X_OK) == 0) {
      const Outcome window = Run({"xvfb-run", "-a", "-s", "-screen 0 1280x800x24", BRIVAN_OPENING_BENCH, "--cold",
                                  mnt.string()},
                                 throttled, true);
      std::printf("the window (opening_bench --cold, throttled as above):\n%s", window.out.c_str());
    }
#endif
  }
  fs::remove_all(out);
  Run({"umount", mnt.string()});
  Run({"losetup", "-d", device});
  fs::remove(image);
  if (throttled) ::rmdir(kGroup);
  return 0;
}
