// Finding the telemetry blocks: an exact byte-pattern search over a byte
// source, read in chunks of 32,767 bytes, and a single pass in large reads
// that finds the four telemetry tags at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "telemetry/byte_source.h"

namespace brivan::telemetry {

// The search reads this many bytes at a time and never holds more.
inline constexpr size_t kSearchChunkBytes = 32767;

// Offset of the first occurrence of `pattern` that begins at or after `start`
// (a negative start counts as 0), or -1 when there is none or the pattern is
// empty. A pattern cut by a chunk boundary is still found: the bytes at the end
// of a chunk that could begin it are read again at the start of the next.
// `chunkBytes` is the chunk size (at least the pattern length is used); tests
// make it small to put many boundaries into a small input.
int64_t StreamFindBytes(ByteSource& stream, const uint8_t* pattern, int patternLength, int64_t start,
                        size_t chunkBytes = kSearchChunkBytes);

// Where the GPS and G-sensor blocks of a clip begin. The GPS block is the
// first "gps0" at or after the first "gpsa", or the first "gps0" of the file
// when "gpsa" does not occur; the G-sensor block likewise with "gsea" and
// "gsen". -1 means not found.
struct TelemetryTags {
  int64_t gpsOuter = -1;  // "gpsa"
  int64_t gps = -1;       // "gps0"
  int64_t gOuter = -1;    // "gsea"
  int64_t g = -1;         // "gsen"
  friend bool operator==(const TelemetryTags&, const TelemetryTags&) = default;
};

// The one-pass search reads this many bytes at a time: large reads keep a
// clip without telemetry, read to its end, close to the speed of copying it.
inline constexpr size_t kTagScanChunkBytes = size_t{1} << 20;

// The four tags in one pass over the source, giving exactly the offsets of the
// four searches
//   a = find("gpsa", 0), b = find("gps0", max(a, 0)),
//   c = find("gsea", 0), d = find("gsen", max(c, 0)).
// It stops as soon as every answer is settled. A clip without an outer tag is
// read to its end, once rather than four times.
TelemetryTags FindTelemetryTags(ByteSource& stream, size_t chunkBytes = kTagScanChunkBytes);

// The same search fed piece by piece, in file order, by whoever reads the
// bytes anyway: the evidence package feeds it the blocks of its copy of the
// clip while they are in the processor's cache, so the clip is not read a
// second time. A tag cut between two pieces is found.
class TagScanner {
 public:
  // `start`: where in the file the first piece lies (a search of its end only).
  explicit TagScanner(int64_t start = 0) : fed_(start) {}
  // The next `size` bytes of the file.
  void Feed(const uint8_t* data, size_t size);
  // Whether no later byte can change an answer: feeding more changes nothing.
  bool Settled() const { return settled_; }
  // The answers for the bytes fed so far.
  TelemetryTags Result() const;

 private:
  // The tags that begin at data[0, limit), data lying at `base` in the file.
  void Scan(const uint8_t* data, size_t limit, int64_t base);

  TelemetryTags tags_;
  int64_t firstGps_ = -1, gpsAfterOuter_ = -1;  // "gps0" anywhere, and after the first "gpsa"
  int64_t firstG_ = -1, gAfterOuter_ = -1;      // the same for "gsen" and "gsea"
  bool settled_ = false;
  int64_t fed_;          // where the next piece lies in the file
  uint8_t carry_[3]{};   // the last bytes fed, which may begin a tag the next piece ends
  size_t carried_ = 0;
};

}  // namespace brivan::telemetry
