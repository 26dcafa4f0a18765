// A long session in the window, for its memory: the automatic run over a
// folder of 200 short clips with the map open, the program's and the map
// renderer's memory after every 20 clips (goal: at most 400 MB together, no
// growth after the first 20), beside mpv playing the same clips in the same
// run; then the window with a clip whose GPS and G-sensor blocks are 64 MiB
// each, beside the same window with an ordinary clip and beside what reading
// those blocks whole (without the reader's bound) holds.
//   xvfb-run -a session_bench [CLIPS] [CARD]   (default 200, /tmp/brivan-session-card)
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "display/map_graphics.h"
#include "app/frmMain.h"
#include "bench/bench_window_probe.h"
#include "bench/machine_watch.h"
#include "bench/mpv_pair.h"
#include "display/frmMap.h"
#include "media/ff_player.h"
#include "playback/camera_pair.h"
#include "telemetry/decode.h"
#include "telemetry/readers.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"

namespace {

// A field of /proc/PID/status or smaps_rollup in kB; 0 when the process is gone.
long ProcKb(const std::string& file, const char* key) {
  std::ifstream in(file);
  std::string word;
  long kb = 0;
  while (in >> word) {
    if (word == key) {
      in >> kb;
      break;
    }
  }
  return kb;
}

struct Memory {
  long programRssMb = 0, programPssMb = 0;
  long rendererRssMb = 0, rendererPssMb = 0;  // every QtWebEngineProcess below this process
  int rendererProcesses = 0;
  long TotalPssMb() const { return programPssMb + rendererPssMb; }
};

// The browser engine's processes are this process's children (the zygote)
// and theirs (the renderer, the utility processes).
std::vector<int> DescendantsOf(int root) {
  std::multimap<int, int> children;
  QDir proc("/proc");
  for (const QString& entry : proc.entryList(QDir::Dirs)) {
    bool number = false;
    const int pid = entry.toInt(&number);
    if (!number) continue;
    std::ifstream in("/proc/" + entry.toStdString() + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2) children.emplace(ppid, pid);
  }
  std::vector<int> out, todo{root};
  while (!todo.empty()) {
    const int p = todo.back();
    todo.pop_back();
    const auto [from, to] = children.equal_range(p);
    for (auto it = from; it != to; ++it) {
      out.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return out;
}

Memory Measure() {
  Memory m;
  m.programRssMb = ProcKb("/proc/self/status", "VmRSS:") / 1024;
  m.programPssMb = ProcKb("/proc/self/smaps_rollup", "Pss:") / 1024;
  for (const int pid : DescendantsOf(getpid())) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream comm(dir + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("QtWebEngineProc", 0) != 0) continue;
    ++m.rendererProcesses;
    m.rendererRssMb += ProcKb(dir + "/status", "VmRSS:") / 1024;
    m.rendererPssMb += ProcKb(dir + "/smaps_rollup", "Pss:") / 1024;
  }
  return m;
}

void PrintMemory(const char* what, const Memory& m) {
  std::printf("%-34s program %4ld MB (PSS %4ld), map renderer %4ld MB (PSS %4ld, %d processes), together PSS %4ld MB\n",
              what, m.programRssMb, m.programPssMb, m.rendererRssMb, m.rendererPssMb, m.rendererProcesses,
              m.TotalPssMb());
  std::fflush(stdout);
}

bool CopyFile(const QString& from, const QString& to) {
  QDir().mkpath(QFileInfo(to).path());
  QFile::remove(to);
  return QFile::copy(from, to);
}

std::string ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray d = f.readAll();
  return d.toStdString();
}

bool WriteAll(const QString& path, const std::string& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         f.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

uint32_t Le32(const std::string& d, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(d[at + i]);
  return v;
}

void PutLe32(std::string& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>(v >> (8 * i));
}

// The clip with its fixes moved `shift` minutes of latitude north, so a run
// over many copies draws a road on the map rather than one spot.
std::string MovedNorth(std::string clip, double shift) {
  const size_t gps0 = clip.rfind("gps0");
  if (gps0 == std::string::npos) return clip;
  const size_t end = std::min(clip.size(), gps0 + 8 + Le32(clip, gps0 + 4));
  for (size_t at = gps0 + 8; at + 32 <= end; at += 32) {
    double lat;
    std::memcpy(&lat, clip.data() + at, sizeof lat);
    if (lat != 0) lat += shift;
    std::memcpy(clip.data() + at, &lat, sizeof lat);
  }
  return clip;
}

// The clip with its telemetry blocks replaced by a GPS and a G block of
// `blockBytes` each, its own fixes and samples repeated: what a worn card's
// lying sizes over real bytes give.
std::string WithBlocksOf(const std::string& clip, size_t blockBytes) {
  const size_t gpsa = clip.rfind("gpsa"), gps0 = clip.rfind("gps0"), gsen = clip.rfind("gsen");
  if (gpsa == std::string::npos || gps0 == std::string::npos || gsen == std::string::npos) return {};
  const std::string fixes = clip.substr(gps0 + 8, Le32(clip, gps0 + 4));
  const std::string samples = clip.substr(gsen + 8, Le32(clip, gsen + 4));
  auto repeated = [blockBytes](const std::string& unit, size_t item) {
    std::string out;
    out.reserve(blockBytes);
    while (!unit.empty() && out.size() + unit.size() <= blockBytes) out += unit;
    out.resize(out.size() / item * item);
    return out;
  };
  auto chunk = [](const char* tag, const std::string& payload) {
    std::string c = tag;
    c.append(4, '\0');
    PutLe32(c, 4, static_cast<uint32_t>(payload.size()));
    c += payload;
    if (payload.size() % 2) c += '\0';
    return c;
  };
  std::string out = clip.substr(0, gpsa);
  out += chunk("gpsa", chunk("gps0", repeated(fixes, 32))) + chunk("gsea", chunk("gsen", repeated(samples, 3)));
  PutLe32(out, 4, static_cast<uint32_t>(out.size() - 8));
  return out;
}

// What a read of the blocks without a bound holds: every record decoded, the
// samples and their graph values, as the reader kept them before.
size_t UnboundedReadBytes(const std::string& clip) {
  const size_t gps0 = clip.rfind("gps0"), gsen = clip.rfind("gsen");
  std::vector<brivan::telemetry::TGPSDATA> gps;
  std::vector<bool> usable;
  std::vector<brivan::telemetry::TGSensorData> samples;
  const auto* bytes = reinterpret_cast<const uint8_t*>(clip.data());
  for (size_t at = gps0 + 8; at + 32 <= gps0 + 8 + Le32(clip, gps0 + 4); at += 32) {
    bool u = false;
    gps.push_back(brivan::telemetry::DecodeGpsRecord(std::span<const uint8_t, 32>(bytes + at, 32), 45000, &u));
    usable.push_back(u);
  }
  for (size_t at = gsen + 8; at + 3 <= gsen + 8 + Le32(clip, gsen + 4); at += 3)
    samples.push_back(brivan::telemetry::DecodeGSample(std::span<const uint8_t, 3>(bytes + at, 3)));
  const std::vector<brivan::telemetry::TGSensorData> graph = brivan::telemetry::GraphValues(samples);
  return gps.capacity() * sizeof gps[0] + usable.capacity() / 8 + (samples.capacity() + graph.capacity()) * sizeof samples[0];
}

// mpv over the same clips in one process, as fast as it decodes (no picture,
// no sound): its largest resident memory, sampled every 100 ms.
long MpvMaxRssMb(const std::vector<std::string>& clips, double* seconds) {
  if (!bench::HaveMpv()) return -1;
  std::vector<std::string> args = {"mpv", "--no-config", "--really-quiet", "--vo=null", "--aid=no", "--untimed"};
  args.insert(args.end(), clips.begin(), clips.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const double start = bench::NowSec();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp("mpv", argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  long maxKb = 0;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    maxKb = std::max(maxKb, ProcKb("/proc/" + std::to_string(pid) + "/status", "VmRSS:"));
    usleep(100000);
  }
  *seconds = bench::NowSec() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? maxKb / 1024 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  if (qgetenv("SDL_AUDIODRIVER").isEmpty()) qputenv("SDL_AUDIODRIVER", "dummy");
  brivan::display::ChooseSoftwareGraphics();  // as the program draws
  QApplication app(argc, argv);
  const int clipCount = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
  const QString card = argc > 2 ? QString(argv[2]) : QStringLiteral("/tmp/brivan-session-card");
  if (!QDir(card + "/Normal").exists()) {
    std::printf("session_bench: writing a card of 2 s clips in %s\n", qPrintable(card));
    const std::string cmd = std::string(BRIVAN_CLI) + " make-card --seconds 2 '" + card.toStdString() + "'";
    if (std::system(cmd.c_str()) != 0) return 1;
  }
  QStringList sources;
  for (const QString& name : QDir(card + "/Normal").entryList({"*.AVI"}, QDir::Files, QDir::Name))
    sources << card + "/Normal/" + name;
  if (sources.isEmpty()) {
    std::fprintf(stderr, "session_bench: no AVI clip in %s/Normal\n", qPrintable(card));
    return 1;
  }

  // A program folder of our own with the built map page.
  QTemporaryDir dir;
  const QString exe = dir.path() + "/";
  for (const char* file : {"map.html", "gmap_ufo.png", "leaflet/leaflet.js", "leaflet/leaflet.css"}) {
    if (!CopyFile(QStringLiteral(BRIVAN_PROGRAM_DIR "/") + file, exe + file)) {
      std::fprintf(stderr, "session_bench: %s is missing in the program folder; build brivan_map_page first\n", file);
      return 1;
    }
  }
  QDir().mkpath(exe + "env");

  // The folder of the run: copies of the card's clips, each a little further
  // north, named and timed in recording order.
  const QString folder = dir.path() + "/run/Normal/";
  QDir().mkpath(folder);
  std::vector<std::string> clipPaths;
  for (int i = 0; i < clipCount; ++i) {
    const QString name = QString("FILE240601_%1%2%3.AVI")
                             .arg(i / 1800, 2, 10, QChar('0'))
                             .arg(i / 30 % 60, 2, 10, QChar('0'))
                             .arg(i % 30 * 2, 2, 10, QChar('0'));
    if (!WriteAll(folder + name, MovedNorth(ReadAll(sources[i % sources.size()]), 0.05 * i))) return 1;
    QFile f(folder + name);
    f.open(QIODevice::ReadWrite);
    f.setFileTime(QDateTime::fromSecsSinceEpoch(1717200000 + 2 * i), QFileDevice::FileModificationTime);
    clipPaths.push_back((folder + name).toStdString());
  }
  std::string ordinary = ReadAll(sources.front());
  std::string large = WithBlocksOf(ordinary, size_t{64} << 20);
  const QString largeFolder = dir.path() + "/large/Normal/", plainFolder = dir.path() + "/plain/Normal/";
  QDir().mkpath(largeFolder);
  QDir().mkpath(plainFolder);
  if (large.empty() || !WriteAll(largeFolder + "FILE240601_000000.AVI", large) ||
      !WriteAll(plainFolder + "FILE240601_000000.AVI", ordinary)) {
    std::fprintf(stderr, "session_bench: the card's clips carry no telemetry blocks\n");
    return 1;
  }
  // Measured now, in a child process (its 700 MB would change how this
  // process's allocator hands out memory afterwards), and let go: the
  // benchmark's own copies of the clips are not the program's memory (the
  // large one alone holds 128 MiB).
  size_t unbounded = 0;
  if (int fds[2]; ::pipe(fds) == 0) {
    const pid_t child = ::fork();
    if (child == 0) {
      const size_t bytes = UnboundedReadBytes(large);
      (void)!::write(fds[1], &bytes, sizeof bytes);
      ::_exit(0);
    }
    ::close(fds[1]);
    if (child > 0) {
      (void)!::read(fds[0], &unbounded, sizeof unbounded);
      ::waitpid(child, nullptr, 0);
    }
    ::close(fds[0]);
  }
  std::string().swap(large);
  std::string().swap(ordinary);

  brivan::app::TfrmMain w(exe);
  brivan::display::TfrmMap map(exe);
  w.frmMap = &map;
  w.show();
  w.mnuEngClick();
  QTest::mouseClick(w.btnMap, Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return map.blDownloaded; }, 60000)) {
    std::fprintf(stderr, "session_bench: the map page did not load\n");
    return 1;
  }
  std::printf("load average: %s\n", bench::LoadAverage().c_str());
  PrintMemory("map open, nothing listed:", Measure());

  // The 64 MiB blocks: the window with an ordinary clip, then with the
  // large one, each opened and played to its end.
  auto openAndPlay = [&](const QString& root) {
    w.prUseFolderSource(root);
    (void)QTest::qWaitFor([&] { return w.ClipDurationUs() > 0 && !w.TriageRunning(); }, 20000);
    QTest::mouseClick(w.btnPlay, Qt::LeftButton);
    (void)QTest::qWaitFor([&] { return w.cameras->Front()->PlayState() == brivan::media::psStop; }, 20000);
    QTest::qWait(500);
    return Measure();
  };
  const Memory plain = openAndPlay(dir.path() + "/plain/");
  const Memory blocks = openAndPlay(dir.path() + "/large/");
  std::printf("\n64 MiB GPS and 64 MiB G-sensor blocks (goal: as an ordinary clip):\n");
  PrintMemory("  an ordinary clip, played:", plain);
  PrintMemory("  the 64 MiB-block clip, played:", blocks);
  std::printf("  program: %+ld MB over the ordinary clip; reading those blocks whole, without the bound, would hold "
              "%zu MB in each read (the opening's, the check's, the trip's)\n",
              blocks.programRssMb - plain.programRssMb, unbounded >> 20);

  // The automatic run at twice the speed, the map drawing every fix.
  w.prUseFolderSource(dir.path() + "/run/");
  (void)QTest::qWaitFor([&] { return w.ClipDurationUs() > 0; }, 20000);
  (void)QTest::qWaitFor([&] { return !w.TriageRunning(); }, 120000);
  const int rows = w.GridRowCount() - 1;
  w.trkSpeed->setValue(3);  // 2x
  const double start = bench::NowSec();
  QTest::mouseClick(w.btnPlay, Qt::LeftButton);
  std::printf("\nautomatic run over %d clips of 2 s at 2x with the map open (goal: at most 400 MB together, no growth "
              "after clip 20):\n",
              rows);
  std::vector<Memory> every20;
  long maxTotal = 0;
  int next = 20;
  while (bench::NowSec() - start < rows * 10.0) {
    QTest::qWait(200);
    const Memory m = Measure();
    maxTotal = std::max(maxTotal, m.TotalPssMb());
    const int row = w.GridSelectedRow();
    const bool ended = row == rows && w.cameras->Front()->PlayState() == brivan::media::psStop;
    if (row > next || ended) {
      char what[64];
      std::snprintf(what, sizeof what, "  after clip %d (%.0f s):", ended ? row : next, bench::NowSec() - start);
      PrintMemory(what, m);
      every20.push_back(m);
      next += 20;
    }
    if (ended) break;
  }
  const double runSeconds = bench::NowSec() - start;
  if (every20.size() >= 2) {
    const Memory& first = every20.front();
    const Memory& last = every20.back();
    std::printf("  growth from clip 20 to the end: program %+ld MB, renderer %+ld MB (PSS); largest together %ld MB; "
                "%.0f s\n",
                last.programPssMb - first.programPssMb, last.rendererPssMb - first.rendererPssMb, maxTotal, runSeconds);
  }
  // The page alone, without the players: positions of 2000 more clips of two
  // seconds, each a line of its own, as the map window receives them.
  const Memory pageBefore = Measure();
  for (int clip = 0; clip < 2000; ++clip) {
    for (int s = 0; s < 2; ++s) map.prDrawPolyLine(36.0 + clip * 0.0005, 139.0 + s * 0.0001, s == 0);
    if (clip % 50 == 49) QTest::qWait(50);
  }
  QTest::qWait(2000);
  const Memory pageAfter = Measure();
  std::printf("the map alone, positions of 2000 more clips: renderer PSS %ld MB to %ld MB (%+ld MB)\n",
              pageBefore.rendererPssMb, pageAfter.rendererPssMb, pageAfter.rendererPssMb - pageBefore.rendererPssMb);

  double mpvSeconds = 0;
  const long mpv = MpvMaxRssMb(clipPaths, &mpvSeconds);
  if (mpv > 0 && !every20.empty())
    std::printf("mpv over the same %d clips (no picture, no sound, as fast as it decodes): %ld MB at most in %.0f s; "
                "ratio (program and renderer, PSS, at the end) %.2f\n",
                rows, mpv, mpvSeconds, every20.back().TotalPssMb() / static_cast<double>(mpv));
  else
    std::printf("mpv: not measured (missing or failed)\n");
  std::printf("load average: %s\n", bench::LoadAverage().c_str());
  w.cameras->Stop(true);
  return 0;
}
