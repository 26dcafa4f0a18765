// Finding the telemetry blocks through the container: on every clip of the
// sample card and on damaged copies of them, the readers give exactly what
// the byte search gives, and an intact clip is read only where its headers
// and blocks stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "telemetry/clip_container.h"
#include "telemetry/decode.h"
#include "telemetry/readers.h"
#include "telemetry/tag_search.h"

namespace brivan::telemetry {
namespace {

// Day count passed to every reader as the local date. Records without a usable date take it, and
// both sides of each comparison pass the same value.
constexpr double kToday = 45000.0;

// Counts the bytes read through it.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(ByteSource& inner) : inner_(inner) {}
  int64_t Size() const override { return inner_.Size(); }
  // Adds what the inner source returned, not what was asked, so a read cut short at the end of the
  // file counts only the bytes that came back.
  size_t ReadAt(int64_t offset, uint8_t* buffer, size_t count) override {
    const size_t got = inner_.ReadAt(offset, buffer, count);
    read += static_cast<int64_t>(got);
    return got;
  }
  // Running total from construction on. Each test builds a fresh wrapper for each read it
  // measures, so counts never carry over.
  int64_t read = 0;

 private:
  // Held by reference, so the wrapped source must outlive the wrapper, as the locals in each loop
  // body do.
  ByteSource& inner_;
};

// Reads the whole file at once; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Picks the MOV reader for kMov and the AVI reader for every other kind; these overloads find the
// blocks themselves.
ReadResult Read(ByteSource& clip, ClipKind kind) {
  return kind == ClipKind::kMov ? ReadMovTelemetry(clip, kToday) : ReadAviTelemetry(clip, kToday);
}

// What the readers gave before the walk: the blocks by the byte search.
ReadResult ReadBySearch(ByteSource& clip, ClipKind kind) {
  // Runs the byte search first and hands its tags to the readers' overloads that take them, so the
  // reader looks for no blocks on its own.
  const TelemetryTags tags = FindTelemetryTags(clip);
  return kind == ClipKind::kMov ? ReadMovTelemetry(clip, tags, kToday) : ReadAviTelemetry(clip, tags, kToday);
}

// Compares status, fix and sample counts, each fix's time, latitude, longitude and speed, each
// sample's three axes and both found flags, and names the first difference; altitude and the
// single-byte fields are not compared.
testing::AssertionResult Same(const ReadResult& a, const ReadResult& b) {
  if (a.status != b.status) return testing::AssertionFailure() << "status differs";
  const ClipTelemetry &x = a.telemetry, &y = b.telemetry;
  if (x.gps.size() != y.gps.size() || x.samples.size() != y.samples.size())
    return testing::AssertionFailure() << x.gps.size() << " fixes and " << x.samples.size() << " samples, the search "
                                       << y.gps.size() << " and " << y.samples.size();
  for (size_t i = 0; i < x.gps.size(); ++i)
    if (x.gps[i].sUTC != y.gps[i].sUTC || x.gps[i].dwLat != y.gps[i].dwLat || x.gps[i].dwLon != y.gps[i].dwLon ||
        x.gps[i].usSpeed != y.gps[i].usSpeed)
      return testing::AssertionFailure() << "fix " << i << " differs";
  for (size_t i = 0; i < x.samples.size(); ++i)
    if (x.samples[i].x != y.samples[i].x || x.samples[i].y != y.samples[i].y || x.samples[i].z != y.samples[i].z)
      return testing::AssertionFailure() << "sample " << i << " differs";
  if (x.gpsBlockFound != y.gpsBlockFound || x.gBlockFound != y.gBlockFound)
    return testing::AssertionFailure() << "a block found by one only";
  return testing::AssertionSuccess();
}

// Files under the sample card whose names give a known kind, sorted so front and back are the same
// clips on every run; empty, and so skipping the tests, when the card directory is absent.
std::vector<std::filesystem::path> CardClips() {
  std::vector<std::filesystem::path> clips;
  const std::filesystem::path card = BRIVAN_TESTCARD_DIR;
  if (!std::filesystem::is_directory(card)) return clips;
  for (const auto& e : std::filesystem::recursive_directory_iterator(card))
    if (e.is_regular_file() && ClipKindOf(e.path().string()) != ClipKind::kOther) clips.push_back(e.path());
  std::sort(clips.begin(), clips.end());
  return clips;
}

TEST(ContainerTags, IntactClipsAreReadOnlyAtTheirHeadersAndBlocks) {
  const auto clips = CardClips();
  if (clips.empty()) GTEST_SKIP() << "no sample card";
  for (const auto& path : clips) {
    const ClipKind kind = ClipKindOf(path.string());
    const std::vector<uint8_t> bytes = FileBytes(path);
    MemorySource memory(bytes);
    bool walked = false;
    // On an intact clip the walk must succeed and land on the same tags as the byte search.
    const TelemetryTags tags = FindTelemetryTagsInContainer(memory, kind, &walked);
    ASSERT_TRUE(walked) << path;
    EXPECT_EQ(tags, FindTelemetryTags(memory)) << path;

    CountingSource counted(memory);
    const ReadResult r = Read(counted, kind);
    ASSERT_FALSE(r.telemetry.gps.empty()) << path;
    EXPECT_TRUE(Same(r, ReadBySearch(memory, kind))) << path;
    // The blocks themselves, and a few headers beside them.
    const int64_t blocks = static_cast<int64_t>(r.telemetry.gps.size() * kGpsRecordBytes +
                                                r.telemetry.samples.size() * kGSampleBytes);
    // The bound is the bytes the decoded blocks take plus 64 KiB for headers: 60 fixes and 600
    // samples may read 60 × kGpsRecordBytes + 600 × kGSampleBytes + 65536 bytes.
    EXPECT_LE(counted.read, blocks + 64 * 1024) << path << " of " << bytes.size() << " bytes";
  }
}

// Damaged copies: wherever the walk fails, the byte search answers as before,
// and the walk itself never reads past the file or runs on.
TEST(ContainerTags, DamagedClipsReadAsTheByteSearchReadsThem) {
  const auto clips = CardClips();
  if (clips.empty()) GTEST_SKIP() << "no sample card";
  // Only the first and last clip in sorted order; a card of one clip runs it twice.
  for (const auto& path : {clips.front(), clips.back()}) {
    const ClipKind kind = ClipKindOf(path.string());
    const std::vector<uint8_t> whole = FileBytes(path);
    const auto n = whole.size();
    const struct {
      const char* what;
      std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut in the pictures", {whole.begin(), whole.begin() + static_cast<long>(n / 2)}},
        {"cut in the blocks", {whole.begin(), whole.end() - 100}},
        {"cut by one byte", {whole.begin(), whole.end() - 1}},
        {"garbage after the blocks", [&] {
           auto b = whole;
           b.insert(b.end(), {'g', 'p', 's', 'a', 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3});
           return b;
         }()},
        {"a first chunk whose size lies", [&] {
           auto b = whole;
           // The size of the first chunk (atom) after the file's header.
           const size_t at = kind == ClipKind::kMov ? 0 : 16;
           // Four 0xFF bytes make the size the largest a 32-bit field holds, far past the file's
           // end.
           for (size_t i = 0; i < 4; ++i) b[at + i] = 0xFF;
           return b;
         }()},
        {"a zeroed header", [&] {
           auto b = whole;
           // Clears the file's header, so the walk starts on zeros.
           std::fill(b.begin(), b.begin() + 64, 0);
           return b;
         }()},
    };
    for (const auto& c : cases) {
      MemorySource memory(c.bytes);
      CountingSource counted(memory);
      bool walked = false;
      const TelemetryTags tags = FindTelemetryTagsInContainer(counted, kind, &walked);
      // Tags are compared only where the walk succeeded and found a block; otherwise only the
      // readers' answer is checked, on the last line.
      if (walked && (tags.gps >= 0 || tags.g >= 0)) {
        EXPECT_EQ(tags, FindTelemetryTags(memory)) << path << ": " << c.what;
      }
      // Even on a damaged file the walk stays within 64 KiB, whatever size a header claims.
      EXPECT_LE(counted.read, 64 * 1024) << path << ": " << c.what;
      EXPECT_TRUE(Same(Read(memory, kind), ReadBySearch(memory, kind))) << path << ": " << c.what;
    }
  }
}

}  // namespace
}  // namespace brivan::telemetry
