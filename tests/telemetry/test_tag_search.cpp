// The chunked byte-pattern search and the one-pass search for the four tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/telemetry_fixtures.h"
#include "telemetry/tag_search.h"

namespace brivan::telemetry {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Fill;
using testing::Filler;
using testing::Text;

int64_t Find(const Bytes& data, std::string_view pattern, int64_t start, size_t chunk = kSearchChunkBytes) {
  MemorySource source(data);
  return StreamFindBytes(source, reinterpret_cast<const uint8_t*>(pattern.data()), static_cast<int>(pattern.size()),
                         start, chunk);
}

// What an exact search must answer.
int64_t Reference(const Bytes& data, std::string_view pattern, int64_t start) {
  start = std::max<int64_t>(start, 0);
  if (pattern.empty() || start > static_cast<int64_t>(data.size())) return -1;
  const auto it = std::search(data.begin() + start, data.end(), pattern.begin(), pattern.end());
  return it == data.end() ? -1 : it - data.begin();
}

TelemetryTags FourSearches(const Bytes& data, size_t chunk) {
  TelemetryTags t;
  t.gpsOuter = Find(data, "gpsa", 0, chunk);
  t.gps = Find(data, "gps0", t.gpsOuter, chunk);
  t.gOuter = Find(data, "gsea", 0, chunk);
  t.g = Find(data, "gsen", t.gOuter, chunk);
  return t;
}

Bytes At(size_t offset, std::string_view tag, size_t total) {
  Bytes data = Filler(total);
  std::copy(tag.begin(), tag.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
  return data;
}

TEST(StreamFindBytes, FindsTheFirstMatchAcrossChunkBoundaries) {
  constexpr size_t kChunk = kSearchChunkBytes;
  const struct {
    const char* what;
    Bytes data;
    int64_t start;
    int64_t want;
  } cases[] = {
      {"at the start", At(0, "gps0", 100), 0, 0},
      {"last place in the first chunk", At(kChunk - 4, "gps0", 70000), 0, kChunk - 4},
      {"cut 1 byte before the boundary", At(kChunk - 1, "gps0", 70000), 0, kChunk - 1},
      {"cut 2 bytes before the boundary", At(kChunk - 2, "gps0", 70000), 0, kChunk - 2},
      {"cut 3 bytes before the boundary", At(kChunk - 3, "gps0", 70000), 0, kChunk - 3},
      {"cut at the second boundary", At(2 * kChunk - 5, "gps0", 70000), 0, 2 * kChunk - 5},
      {"cut at a boundary counted from the start", At(1000 + kChunk - 2, "gps0", 70000), 1000, 1000 + kChunk - 2},
      {"at the very end", At(69996, "gps0", 70000), 0, 69996},
      {"before the start offset", At(10, "gps0", 100), 11, -1},
      {"negative start counts as 0", At(0, "gps0", 100), -5, 0},
      {"absent", Filler(70000), 0, -1},
      {"shorter than the pattern", Text("gps"), 0, -1},
      {"start beyond the end", At(0, "gps0", 100), 200, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(c.data, "gps0", c.start), c.want) << c.what;
  EXPECT_EQ(Find(Text("gps0"), "", 0), -1) << "empty pattern";

  // A near-match ending a chunk is read again with the next one; with a
  // self-overlapping pattern the longest such start must be kept.
  Bytes overlap = Cat({Fill(kChunk - 3, 'x'), Text("abababx")});
  EXPECT_EQ(Find(overlap, "abab", 0), kChunk - 3);
  EXPECT_EQ(Find(overlap, "ababx", 0), kChunk - 1);
}

// Any chunk size must give the offsets of a plain search; tiny chunks put
// boundaries everywhere in a short input.
TEST(StreamFindBytes, AgreesWithAPlainSearchForAnyChunkSize) {
  std::mt19937 rng(7);
  const std::string alphabet = "gps0aen";
  const char* patterns[] = {"gps0", "gpsa", "gsen", "gg", "g", "aaa", "gps0gps0"};
  for (int round = 0; round < 3000; ++round) {
    Bytes data(rng() % 80);
    for (uint8_t& b : data) b = static_cast<uint8_t>(alphabet[rng() % alphabet.size()]);
    const std::string_view pattern = patterns[rng() % std::size(patterns)];
    const size_t chunk = 1 + rng() % 12;
    const int64_t start = static_cast<int64_t>(rng() % 90) - 5;
    ASSERT_EQ(Find(data, pattern, start, chunk), Reference(data, pattern, start))
        << "pattern " << pattern << " chunk " << chunk << " start " << start << " data "
        << std::string(data.begin(), data.end());
  }
}

TEST(FindTelemetryTags, OuterTagsChooseTheBlocks) {
  const struct {
    const char* what;
    std::string layout;
    TelemetryTags want;  // gpsa, gps0, gsea, gsen
  } cases[] = {
      {"both blocks", "RIFF..gpsa..gps0..gsea..gsen..", {6, 12, 18, 24}},
      {"inner tags alone are found from the start", "..gps0..gsen", {-1, 2, -1, 8}},
      {"inner tag only before the outer one", "gps0..gpsa..gsen..gsea..", {6, -1, 18, -1}},
      {"first inner tag after the outer one wins", "gps0gpsa..gps0gps0gsea..gsengsen", {4, 10, 18, 24}},
      {"the two blocks in either order", "gsea..gsen..gpsa..gps0", {12, 18, 0, 6}},
      {"nothing", "RIFF....gps gse gpsA GPS0", {-1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    const Bytes data = Text(c.layout);
    MemorySource source(data);
    EXPECT_EQ(FindTelemetryTags(source), c.want) << c.what;
  }
}

// The single pass must answer exactly what the four chunked searches answer,
// whatever the chunk size and wherever the boundaries fall.
TEST(FindTelemetryTags, AgreesWithTheFourSearches) {
  std::mt19937 rng(11);
  const char* pieces[] = {"gpsa", "gps0", "gsea", "gsen", "gps", "gs", "g", "s", "0", "a", "x"};
  for (int round = 0; round < 3000; ++round) {
    Bytes data;
    for (int n = static_cast<int>(rng() % 40); n > 0; --n) data = Cat({data, Text(pieces[rng() % std::size(pieces)])});
    const size_t chunk = 4 + rng() % 10;
    MemorySource source(data);
    const TelemetryTags want = FourSearches(data, kSearchChunkBytes);
    ASSERT_EQ(FindTelemetryTags(source, chunk), want)
        << "chunk " << chunk << " data " << std::string(data.begin(), data.end());
    // In one piece, the 32-byte compares see runs of the data at once.
    ASSERT_EQ(FindTelemetryTags(source), want) << "data " << std::string(data.begin(), data.end());
    // Fed piece by piece, as the evidence package's copy feeds it: pieces
    // shorter than a tag too, and empty ones.
    TagScanner scanner;
    std::string cuts;
    for (size_t at = 0; at < data.size();) {
      const size_t piece = std::min<size_t>(rng() % 7, data.size() - at);
      scanner.Feed(data.data() + at, piece);
      at += piece;
      cuts += std::to_string(piece) + " ";
    }
    ASSERT_EQ(scanner.Result(), want) << "pieces " << cuts << "data " << std::string(data.begin(), data.end());
  }
  // And at the real chunk size with tags cut by its boundaries.
  constexpr size_t kChunk = kTagScanChunkBytes;
  for (size_t cut = 0; cut < 4; ++cut) {
    Bytes data = Filler(3 * kChunk);
    const size_t at = kChunk - cut;
    std::copy_n("gsea", 4, data.begin() + static_cast<std::ptrdiff_t>(at - 100));
    std::copy_n("gsen", 4, data.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy_n("gps0", 4, data.begin() + static_cast<std::ptrdiff_t>(2 * kChunk - cut));
    MemorySource source(data);
    const TelemetryTags tags = FindTelemetryTags(source);
    EXPECT_EQ(tags, FourSearches(data, kSearchChunkBytes)) << "cut " << cut;
    EXPECT_EQ(tags.g, static_cast<int64_t>(at));
  }
}

}  // namespace
}  // namespace brivan::telemetry
