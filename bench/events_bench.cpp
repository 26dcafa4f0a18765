// The events of a card against the plain telemetry read of the same clips:
// `brivan-cli events CARD` beside `brivan-cli telemetry CLIP...` in one run,
// warm (page cache) and cold (caches dropped, when run as root), with the
// bytes each process read from the disk.
//   events_bench [--clips N] [--rounds R]
// The card is N copies (500) of the short sample card's clips under fresh
// names, in the category folders they came from.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
  double seconds = 0;
  long long readBytes = 0;  // from the disk (read_bytes of /proc/PID/io)
};

long long ReadBytesOf(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "read_bytes:") return value;
  return -1;
}

// Runs argv with its output thrown away; the time and the bytes it read.
Sample RunOnce(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto start = Clock::now();
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "events_bench: cannot start %s\n", args[0]);
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // still there to be asked what it read
  Sample s;
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.readBytes = ReadBytesOf(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "events_bench: %s %s failed\n", args[0], args[1]);
    std::exit(2);
  }
  return s;
}

bool DropCaches() {
  ::sync();
  std::ofstream f("/proc/sys/vm/drop_caches");
  f << "3" << std::flush;
  return static_cast<bool>(f);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// N clips copied from the short card under names a second apart each.
std::vector<std::string> MakeCard(const fs::path& card, int n) {
  std::vector<fs::path> sources;
  for (const auto& e : fs::recursive_directory_iterator(BRIVAN_SHORTCARD_DIR))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') sources.push_back(e.path());
  std::sort(sources.begin(), sources.end());
  if (sources.empty()) {
    std::fprintf(stderr, "events_bench: no short card at %s (build brivan_shortcard)\n", BRIVAN_SHORTCARD_DIR);
    std::exit(2);
  }
  fs::remove_all(card);
  std::vector<std::string> files;
  for (int i = 0; i < n; ++i) {
    const fs::path& from = sources[static_cast<size_t>(i) % sources.size()];
    const std::string name = from.filename().string();
    const std::string prefix = name.substr(0, name.find_first_of("0123456789"));
    const int t = 120000 + (i / 60) * 100 + i % 60;  // HHMMSS, one clip per second
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "240601_%06d", t);
    const fs::path to = card / from.parent_path().filename() / (prefix + stamp + from.extension().string());
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to);
    files.push_back(to.string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  int clips = 500;
  int rounds = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--clips") clips = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  const fs::path card = fs::temp_directory_path() / "brivan_events_bench";
  const std::vector<std::string> files = MakeCard(card, clips);

  std::vector<std::string> telemetry = {BRIVAN_CLI, "telemetry", "--format", "json"};
  telemetry.insert(telemetry.end(), files.begin(), files.end());
  const std::vector<std::string> events = {BRIVAN_CLI, "events", card.string()};

  std::printf("events of %d clips (%s) against `brivan-cli telemetry` of the same clips\n", clips, card.c_str());
  std::vector<double> te, ev;
  RunOnce(telemetry);
  RunOnce(events);
  for (int r = 0; r < rounds; ++r) {  // in turn, so a busy moment costs both
    te.push_back(RunOnce(telemetry).seconds);
    ev.push_back(RunOnce(events).seconds);
  }
  std::vector<double> ratios;
  for (size_t i = 0; i < te.size(); ++i) ratios.push_back(ev[i] / te[i]);
  std::printf("warm, median of %d: telemetry %.1f ms, events %.1f ms, ratio %.2f (median of pair ratios %.2f)\n",
              rounds, Median(te) * 1e3, Median(ev) * 1e3, Median(ev) / Median(te), Median(ratios));

  if (DropCaches()) {
    std::vector<double> tc, ec;
    long long tb = 0, eb = 0;
    for (int r = 0; r < std::min(rounds, 3); ++r) {
      DropCaches();
      const Sample a = RunOnce(telemetry);
      DropCaches();
      const Sample b = RunOnce(events);
      tc.push_back(a.seconds);
      ec.push_back(b.seconds);
      tb = a.readBytes;
      eb = b.readBytes;
    }
    std::printf("cold, median of %zu: telemetry %.1f ms (%lld KiB read), events %.1f ms (%lld KiB read), ratio %.2f\n",
                tc.size(), Median(tc) * 1e3, tb / 1024, Median(ec) * 1e3, eb / 1024, Median(ec) / Median(tc));
  } else {
    std::printf("cold: not measured (dropping the page cache needs root)\n");
  }
  std::error_code ec;
  fs::remove_all(card, ec);
  return 0;
}
