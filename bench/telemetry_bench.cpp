// Telemetry reading speed. The worst case is a clip without any telemetry
// tag: every search runs to the end of the file. It is timed on a page-cached
// file against one `cat FILE > /dev/null` of the same file, in the same run,
// as is the reading of real clips given with --clip.
//   telemetry_bench [--size-mb N] [--clip FILE]...
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "telemetry/byte_source.h"
#include "telemetry/decode.h"
#include "telemetry/readers.h"
#include "telemetry/tag_search.h"

namespace {

using namespace brivan::telemetry;
using Clock = std::chrono::steady_clock;

// Each timing below is the fastest of this many runs, so a run slowed by other load on the machine
// does not count.
constexpr int kRounds = 5;

// Best of kRounds, in seconds.
double Best(const std::function<void()>& run) {
  // Starts above any real time, so the first round always sets the best.
  double best = 1e30;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    run();
    // steady_clock does not jump with wall-clock changes; duration<double> gives the elapsed time
    // as fractional seconds.
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::string Quoted(const std::string& path) {
  std::string q = "'";
  // Shell single-quoting: each quote inside the path closes the quoted text, adds an escaped quote
  // and reopens it, so it's becomes 'it'\''s' and the path reaches the shell as one word.
  for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

double CatSeconds(const std::string& path) {
  const std::string command = "cat " + Quoted(path) + " > /dev/null";
  return Best([&] {
    // A failing command is reported, but its time still counts toward the best.
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cat failed\n");
  });
}

// The four searches one after another, each scanning from its start to its
// first match, as a reader without the one-pass search would run them.
TelemetryTags FourSearches(ByteSource& s) {
  // Each call looks for exactly the four bytes of the tag text, from the given byte offset.
  auto find = [&s](const char* tag, int64_t start) {
    return StreamFindBytes(s, reinterpret_cast<const uint8_t*>(tag), 4, start);
  };
  TelemetryTags t;
  t.gpsOuter = find("gpsa", 0);
  // The inner tag is searched only from where its outer tag was found, so the file can be scanned
  // up to four times; in a tagless file each of the four searches runs to the end.
  t.gps = find("gps0", t.gpsOuter);
  t.gOuter = find("gsea", 0);
  t.g = find("gsen", t.gOuter);
  return t;
}

// The same four searches with the C library's memmem inside each chunk.
int64_t MemmemFind(ByteSource& s, const char* tag, int64_t start) {
  std::vector<uint8_t> buf(kSearchChunkBytes);
  // A negative start, as when the outer tag was not found, searches from the beginning.
  int64_t position = std::max<int64_t>(start, 0);
  for (;;) {
    const size_t n = s.ReadAt(position, buf.data(), buf.size());
    // Fewer than four bytes left cannot hold a tag.
    if (n < 4) return -1;
    if (const void* hit = memmem(buf.data(), n, tag, 4))
      return position + (static_cast<const uint8_t*>(hit) - buf.data());
    // A read shorter than the buffer means the end of the file was reached with no hit.
    if (n < buf.size()) return -1;
    // The next chunk starts three bytes before this one's end, so a tag whose first three bytes
    // are the chunk's last three is found whole in the next chunk.
    position += static_cast<int64_t>(n) - 3;
  }
}

TelemetryTags FourMemmemSearches(ByteSource& s) {
  TelemetryTags t;
  t.gpsOuter = MemmemFind(s, "gpsa", 0);
  t.gps = MemmemFind(s, "gps0", t.gpsOuter);
  t.gOuter = MemmemFind(s, "gsea", 0);
  t.g = MemmemFind(s, "gsen", t.gOuter);
  return t;
}

// Pseudo-random bytes, like compressed video, with every telemetry tag broken.
bool WriteTaglessClip(const std::string& path, int64_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> piece(1 << 20);
  // Xorshift steps over a nonzero seed give bytes that look random, like compressed video.
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int64_t written = 0; written < bytes;) {
    for (size_t i = 0; i + 8 <= piece.size(); i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(&piece[i], &state, 8);
    }
    // Only the file's first piece begins with the RIFF mark.
    if (written == 0) std::memcpy(piece.data(), "RIFF", 4);
    // The loop covers each four-byte window that fits inside the piece; windows starting in its
    // last three bytes are handled by the fill below.
    for (size_t i = 0; i + 4 <= piece.size(); ++i) {
      // Every 'g' followed by 'p' or 's' has its fourth byte overwritten, so none of gpsa, gps0,
      // gsea or gsen can appear within the piece.
      if (piece[i] == 'g' && (piece[i + 1] == 'p' || piece[i + 1] == 's')) piece[i + 3] = 'x';
    }
    std::fill(piece.end() - 3, piece.end(), 'x');  // no tag across two pieces
    // The last piece is cut to what remains; 512 MiB is exactly 512 pieces of 1 MiB.
    const auto n = static_cast<size_t>(std::min<int64_t>(bytes - written, static_cast<int64_t>(piece.size())));
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
    written += static_cast<int64_t>(n);
  }
  // The stream's state after the last write tells whether every write succeeded.
  return static_cast<bool>(out);
}

long PeakRssKb() {
  rusage usage{};
  // ru_maxrss is the peak resident size, in kilobytes on Linux, so the difference of two readings
  // is growth of the peak, 0 when an earlier peak was higher.
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Decimal megabytes: 536870912 bytes read in 0.1 s give about 5369 MB/s.
double MbPerSecond(int64_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

int Worst(int64_t sizeMb) {
  // The process id in the name keeps two runs at once from sharing the file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("brivan-telemetry-bench-" + std::to_string(getpid()) + ".avi"))
          .string();
  // Built right after the path, so its destructor deletes the file on every return below, failures
  // included.
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove(path); }
  } remove{path};
  // The size is in MiB: 512 gives 536870912 bytes.
  const int64_t bytes = sizeMb << 20;
  if (!WriteTaglessClip(path, bytes)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::string error;
  auto file = FileSource::Open(path, &error);
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  CatSeconds(path);  // into the page cache

  const double today = LocalTodayDays();
  // Taken after the file is written and opened, so only the timed reads below can raise the peak.
  const long rssBefore = PeakRssKb();
  ReadResult result;
  const double cat = CatSeconds(path);
  // The AVI reader as the application calls it; the last round's result is kept for the check
  // below.
  const double reader = Best([&] { result = ReadAviTelemetry(path, today); });
  const double onePass = Best([&] { FindTelemetryTags(*file); });
  TelemetryTags four, memmemFour;
  const std::string cliCommand = std::string(BRIVAN_CLI) + " telemetry " + Quoted(path) + " > /dev/null";
  const double cli = Best([&] {
    if (std::system(cliCommand.c_str()) != 0) std::fprintf(stderr, "brivan-cli telemetry failed\n");
  });
  // The command-line program's start-up alone, to show how much of its telemetry time is process
  // start.
  const double version = Best([&] {
    if (std::system((std::string(BRIVAN_CLI) + " --version > /dev/null").c_str()) != 0)
      std::fprintf(stderr, "brivan-cli --version failed\n");
  });
  const double fourSearches = Best([&] { four = FourSearches(*file); });
  const double memmemSearches = Best([&] { memmemFour = FourMemmemSearches(*file); });
  const long rssAfter = PeakRssKb();

  // The tagless file must read successfully with no GPS fixes and every search equal to a default
  // TelemetryTags; otherwise the timings measured other work.
  if (result.status != ReadStatus::kOk || !result.telemetry.gps.empty() || four != TelemetryTags{} ||
      memmemFour != TelemetryTags{}) {
    std::fprintf(stderr, "the tagless file was not read as tagless\n");
    return 1;
  }
  const double ratio = reader / cat;
  std::printf("Worst case: %lld MB page-cached file without any telemetry tag (best of %d)\n",
              static_cast<long long>(sizeMb), kRounds);
  std::printf("  cat FILE > /dev/null                 %8.1f ms  %7.0f MB/s\n", cat * 1e3, MbPerSecond(bytes, cat));
  std::printf("  AVI reader (one pass, four tags)     %8.1f ms  %7.0f MB/s  %5.2fx cat\n", reader * 1e3,
              MbPerSecond(bytes, reader), ratio);
  std::printf("  brivan-cli telemetry FILE > /dev/null %7.1f ms  %7.0f MB/s  %5.2fx cat\n", cli * 1e3,
              MbPerSecond(bytes, cli), cli / cat);
  std::printf("  brivan-cli --version (start-up)      %8.1f ms\n", version * 1e3);
  std::printf("  one-pass tag search alone            %8.1f ms  %7.0f MB/s  %5.2fx cat\n", onePass * 1e3,
              MbPerSecond(bytes, onePass), onePass / cat);
  std::printf("  four chunked searches, fast compare  %8.1f ms  %7.0f MB/s  %5.2fx cat\n", fourSearches * 1e3,
              MbPerSecond(bytes, fourSearches), fourSearches / cat);
  std::printf("  four chunked searches, memmem        %8.1f ms  %7.0f MB/s  %5.2fx cat\n", memmemSearches * 1e3,
              MbPerSecond(bytes, memmemSearches), memmemSearches / cat);
  std::printf("  peak memory grew by %ld KB while reading\n", rssAfter - rssBefore);
  std::printf("  target: reader at most 3x cat: %s (%.2fx)\n", ratio <= 3.0 ? "met" : "MISSED", ratio);
  std::printf("  target: brivan-cli telemetry at most 1.5x cat: %s (%.2fx)\n", cli / cat <= 1.5 ? "met" : "MISSED",
              cli / cat);
  // Only the reader target sets the exit code, 3 when missed; the command-line target is printed
  // but not enforced.
  return ratio <= 3.0 ? 0 : 3;
}

int Clip(const std::string& path) {
  // ClipKindOf picks the reader; a file of neither kind is refused before any timing.
  const ClipKind kind = ClipKindOf(path);
  if (kind == ClipKind::kOther) {
    std::fprintf(stderr, "%s: not an AVI or MOV clip\n", path.c_str());
    return 1;
  }
  std::error_code ec;
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path, ec));
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), ec.message().c_str());
    return 1;
  }
  // The first cat fills the page cache; its time is dropped.
  CatSeconds(path);
  const double today = LocalTodayDays();
  ReadResult result;
  const double cat = CatSeconds(path);
  const double reader =
      Best([&] { result = kind == ClipKind::kMov ? ReadMovTelemetry(path, today) : ReadAviTelemetry(path, today); });
  // A failed read is described and no timings are printed.
  if (result.status != ReadStatus::kOk) {
    std::fprintf(stderr, "%s\n", DescribeFailure(result, path).c_str());
    return 1;
  }
  std::printf("Clip %s: %.1f MB, %zu GPS fixes, %zu G samples (best of %d)\n", path.c_str(),
              static_cast<double>(bytes) / 1e6, result.telemetry.gps.size(), result.telemetry.samples.size(), kRounds);
  std::printf("  cat FILE > /dev/null  %8.2f ms\n", cat * 1e3);
  std::printf("  %s reader            %8.2f ms  %5.2fx cat\n", kind == ClipKind::kMov ? "MOV" : "AVI", reader * 1e3,
              reader / cat);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t sizeMb = 512;
  std::vector<std::string> clips;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A flag without its value falls through to the usage line and exit code 2.
    if (a == "--size-mb" && i + 1 < argc) {
      // The value is at least 1; text that is not a number gives 0 from atoll and so 1.
      sizeMb = std::max(1LL, std::atoll(argv[++i]));
    } else if (a == "--clip" && i + 1 < argc) {
      clips.emplace_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--size-mb N] [--clip FILE]...\n", argv[0]);
      return 2;
    }
  }
  // The worst case always runs first, even when clips are given.
  int status = Worst(sizeMb);
  // The largest code wins: 3 from a missed target outranks 1 from a failed clip, and no later
  // success clears either.
  for (const std::string& c : clips) status = std::max(status, Clip(c));
  return status;
}
