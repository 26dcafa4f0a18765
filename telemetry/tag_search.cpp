// The chunked byte-pattern search and the one-pass search for the four
// telemetry tags. Both look at candidate positions found by comparing the
// first two bytes of the pattern sixteen positions at a time (thirty-two for
// the tags, where the processor can), which keeps a clip without telemetry
// close to the speed of reading it.
#include "telemetry/tag_search.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace brivan::telemetry {

namespace {

// Two leading bytes, both fixed.
struct BytePair {
  uint8_t first;
  uint8_t second;
  bool Matches(const uint8_t* p) const { return p[0] == first && p[1] == second; }
#if defined(__SSE2__)
  __m128i Mask(__m128i at, __m128i next) const {
    return _mm_and_si128(_mm_cmpeq_epi8(at, _mm_set1_epi8(static_cast<char>(first))),
                         _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(second))));
  }
#endif
};

// The leading bytes every telemetry tag shares: "gp" or "gs".
struct TagLead {
  bool Matches(const uint8_t* p) const { return p[0] == 'g' && (p[1] == 'p' || p[1] == 's'); }
#if defined(__SSE2__)
  __m128i Mask(__m128i at, __m128i next) const {
    const __m128i second =
        _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('p')), _mm_cmpeq_epi8(next, _mm_set1_epi8('s')));
    return _mm_and_si128(_mm_cmpeq_epi8(at, _mm_set1_epi8('g')), second);
  }
#endif
};

// Calls visit(i), in increasing order, for every i below `limit` where the
// lead matches at buf[i]; buf[limit] must be readable (the second byte of the
// last position). Stops and answers true when visit does.
template <class Lead, class Visit>
bool ScanCandidates(const uint8_t* buf, size_t limit, const Lead& lead, Visit&& visit) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 32 <= limit; i += 32) {
    const auto* p = buf + i;
    const __m128i lo = lead.Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)));
    const __m128i hi = lead.Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 17)));
    auto mask = static_cast<uint32_t>(_mm_movemask_epi8(lo)) | static_cast<uint32_t>(_mm_movemask_epi8(hi)) << 16;
    while (mask != 0) {
      if (visit(i + static_cast<size_t>(std::countr_zero(mask)))) return true;
      mask &= mask - 1;
    }
  }
#endif
  for (; i < limit; ++i) {
    if (lead.Matches(buf + i) && visit(i)) return true;
  }
  return false;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BRIVAN_TAG_SCAN_AVX2 1
// ScanCandidates for the tags' lead with the processor's 32-byte compares,
// for the processors that have them (nearly all since 2013). No branch but
// the rare "gp" or "gs": a clip's pictures are bytes at random, where a test
// for a lone 'g' would guess wrong every few runs.
template <class Visit>
__attribute__((target("avx2"))) bool ScanTagLeadsAvx2(const uint8_t* buf, size_t limit, Visit&& visit) {
  const __m256i g = _mm256_set1_epi8('g'), p = _mm256_set1_epi8('p'), s = _mm256_set1_epi8('s');
  size_t i = 0;
  for (; i + 32 <= limit; i += 32) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + i));
    const __m256i isG = _mm256_cmpeq_epi8(at, g);
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + i + 1));
    const __m256i lead = _mm256_and_si256(isG, _mm256_or_si256(_mm256_cmpeq_epi8(next, p), _mm256_cmpeq_epi8(next, s)));
    auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(lead));
    while (mask != 0) {
      if (visit(i + static_cast<size_t>(std::countr_zero(mask)))) return true;
      mask &= mask - 1;
    }
  }
  for (; i < limit; ++i) {
    if (TagLead{}.Matches(buf + i) && visit(i)) return true;
  }
  return false;
}
#endif

// Index of the first occurrence of the pattern in buf[0, n), or -1.
int64_t FindInChunk(const uint8_t* buf, size_t n, const uint8_t* pattern, size_t length) {
  if (n < length) return -1;
  if (length == 1) {
    const void* hit = std::memchr(buf, pattern[0], n);
    return hit ? static_cast<const uint8_t*>(hit) - buf : -1;
  }
  int64_t found = -1;
  ScanCandidates(buf, n - length + 1, BytePair{pattern[0], pattern[1]}, [&](size_t i) {
    if (std::memcmp(buf + i + 2, pattern + 2, length - 2) != 0) return false;
    found = static_cast<int64_t>(i);
    return true;
  });
  return found;
}

// Length of the longest suffix of buf[0, n), shorter than the pattern, that
// equals as many leading bytes of the pattern.
size_t PartialMatchAtEnd(const uint8_t* buf, size_t n, const uint8_t* pattern, size_t length) {
  for (size_t l = std::min(length - 1, n); l > 0; --l) {
    if (std::memcmp(buf + n - l, pattern, l) == 0) return l;
  }
  return 0;
}

constexpr uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

constexpr uint32_t Word(const char (&tag)[5]) {
  return static_cast<uint8_t>(tag[0]) | static_cast<uint8_t>(tag[1]) << 8 | static_cast<uint8_t>(tag[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[3])) << 24;
}

}  // namespace

int64_t StreamFindBytes(ByteSource& stream, const uint8_t* pattern, int patternLength, int64_t start,
                        size_t chunkBytes) {
  start = std::max<int64_t>(start, 0);
  if (patternLength <= 0 || stream.Size() - start < patternLength) return -1;
  const auto length = static_cast<size_t>(patternLength);
  const size_t chunk = std::max(chunkBytes, length);
  std::vector<uint8_t> buf(chunk);

  int64_t position = start;  // where the next chunk is read
  size_t n = stream.ReadAt(position, buf.data(), chunk);
  position += static_cast<int64_t>(n);
  while (n >= length) {
    const int64_t k = FindInChunk(buf.data(), n, pattern, length);
    if (k >= 0) return position - static_cast<int64_t>(n) + k;
    // Read the bytes that could begin a cut pattern again, so the next chunk
    // starts with them.
    position -= static_cast<int64_t>(PartialMatchAtEnd(buf.data(), n, pattern, length));
    n = stream.ReadAt(position, buf.data(), chunk);
    position += static_cast<int64_t>(n);
  }
  return -1;
}

void TagScanner::Scan(const uint8_t* data, size_t limit, int64_t base) {
  auto visit = [&](size_t i) {
    const int64_t at = base + static_cast<int64_t>(i);
    switch (Word(data + i)) {
      case Word("gpsa"):
        if (tags_.gpsOuter < 0) tags_.gpsOuter = at;
        break;
      case Word("gps0"):
        if (firstGps_ < 0) firstGps_ = at;
        if (tags_.gpsOuter >= 0 && gpsAfterOuter_ < 0) gpsAfterOuter_ = at;
        break;
      case Word("gsea"):
        if (tags_.gOuter < 0) tags_.gOuter = at;
        break;
      case Word("gsen"):
        if (firstG_ < 0) firstG_ = at;
        if (tags_.gOuter >= 0 && gAfterOuter_ < 0) gAfterOuter_ = at;
        break;
      default:
        return false;
    }
    // Once both outer tags and an inner tag after each are seen, nothing
    // further along the file can change an answer.
    return gpsAfterOuter_ >= 0 && gAfterOuter_ >= 0;
  };
#ifdef BRIVAN_TAG_SCAN_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    settled_ = ScanTagLeadsAvx2(data, limit, visit);
    return;
  }
#endif
  settled_ = ScanCandidates(data, limit, TagLead{}, visit);
}

void TagScanner::Feed(const uint8_t* data, size_t size) {
  constexpr size_t kTagBytes = 4;
  if (settled_ || size == 0) return;
  // The bytes carried from the pieces before, joined to this piece's first
  // ones: the tags that begin before this piece and end in it.
  uint8_t joint[2 * (kTagBytes - 1)];
  const size_t more = std::min(size, kTagBytes - 1);
  std::memcpy(joint, carry_, carried_);
  std::memcpy(joint + carried_, data, more);
  const size_t total = carried_ + more;
  if (carried_ > 0 && total >= kTagBytes)
    Scan(joint, std::min(carried_, total - kTagBytes + 1), fed_ - static_cast<int64_t>(carried_));
  if (!settled_ && size >= kTagBytes) Scan(data, size - kTagBytes + 1, fed_);
  // The last three bytes fed: the piece's, or the joint's when the piece is shorter.
  const uint8_t* end = size >= kTagBytes - 1 ? data + size : joint + total;
  carried_ = std::min(total, kTagBytes - 1);
  std::memcpy(carry_, end - carried_, carried_);
  fed_ += static_cast<int64_t>(size);
}

TelemetryTags TagScanner::Result() const {
  TelemetryTags tags = tags_;
  tags.gps = tags.gpsOuter >= 0 ? gpsAfterOuter_ : firstGps_;
  tags.g = tags.gOuter >= 0 ? gAfterOuter_ : firstG_;
  return tags;
}

TelemetryTags FindTelemetryTags(ByteSource& stream, size_t chunkBytes) {
  const size_t chunk = std::max<size_t>(chunkBytes, 1);
  std::vector<uint8_t> buf(chunk);
  TagScanner scanner;
  for (int64_t at = 0; !scanner.Settled();) {
    const size_t got = stream.ReadAt(at, buf.data(), chunk);
    scanner.Feed(buf.data(), got);
    at += static_cast<int64_t>(got);
    if (got < chunk) break;
  }
  return scanner.Result();
}

}  // namespace brivan::telemetry
