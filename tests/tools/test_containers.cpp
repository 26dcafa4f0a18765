// Appending the telemetry blocks to AVI and MOV files: on small hand-built
// files, so each layout fault and each refusal is visible byte by byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cardmaker/containers.h"
#include "support/file_walk.h"

namespace brivan::cardmaker {
namespace {

namespace fs = std::filesystem;
using brivan::testing::Be32;
using brivan::testing::Le32;
using brivan::testing::ReadFile;
using brivan::testing::WalkAtoms;
using brivan::testing::WalkRiff;
using brivan::testing::WriteFile;

// Four bytes, least significant first, as RIFF sizes are stored.
std::string LeBytes(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

// Four bytes, most significant first, as MOV atom sizes are stored.
std::string BeBytes(uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
  return s;
}

// Id, little-endian data size, data, and after odd-sized data a zero pad byte the size does not
// count: "frame" (5 bytes) makes a 14-byte chunk.
std::string Chunk(const std::string& id, const std::string& data) {
  std::string c = id + LeBytes(static_cast<uint32_t>(data.size())) + data;
  if (data.size() % 2) c += '\0';
  return c;
}

// The RIFF size counts the 4-byte "AVI " form type and the body, not the 8-byte header before
// them.
std::string Riff(const std::string& body) { return "RIFF" + LeBytes(static_cast<uint32_t>(4 + body.size())) + "AVI " + body; }

// The shape ffmpeg writes, shrunk: header list, movie list with an odd-sized
// frame, index.
std::string SmallAvi(const std::string& frame = "frame") {
  return Riff(Chunk("LIST", "hdrl" + Chunk("avih", std::string(56, '\0'))) + Chunk("LIST", "movi" + Chunk("00dc", frame)) +
              Chunk("idx1", std::string(16, '\x01')));
}

// The big-endian size includes the atom's own 8-byte header.
std::string Atom(const std::string& type, const std::string& data) {
  return BeBytes(static_cast<uint32_t>(8 + data.size())) + type + data;
}

std::string SmallMov() {
  return Atom("ftyp", "qt  \0\0\0\0qt  ") + Atom("wide", "") + Atom("mdat", "frames") + Atom("moov", Atom("mvhd", std::string(12, '\0')));
}

// A counting pattern from first upward that wraps past 0xFF, so a shifted or misplaced byte shows
// up in comparisons.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One directory per process id, removed with all its files after each test.
    dir_ = fs::temp_directory_path() / ("brivan-containers-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Put(const std::string& name, const std::string& data) {
    const std::string path = (dir_ / name).string();
    WriteFile(path, data);
    return path;
  }

  fs::path dir_;
};

TEST_F(ContainerTest, AviGetsBothChunksAfterTheIndexWithPaddingAndSizes) {
  for (const size_t samples : {4u, 5u}) {  // 12 bytes, and 15 bytes that need a pad byte
    SCOPED_TRACE(samples);
    const std::string before = SmallAvi();
    const std::string path = Put("clip.avi", before);
    const std::vector<uint8_t> gps = Bytes(2 * 32, 0x10);
    const std::vector<uint8_t> g = Bytes(samples * 3, 0x80);
    const PatchResult r = AppendAviTelemetry(path, gps, g);
    ASSERT_TRUE(r.ok) << r.error;

    const std::string d = ReadFile(path);
    // From byte 8 on the original bytes must be unchanged; only the RIFF size at bytes 4 to 7 may
    // grow with the file.
    EXPECT_EQ(d.compare(8, before.size() - 8, before, 8), 0) << "the original chunks changed";
    EXPECT_EQ(d.size() % 2, 0u);
    const std::vector<testing::Piece> chunks = WalkRiff(d);
    // The top-level chunks inside the RIFF: the hdrl list, the movi list, idx1, then the two
    // appended ones.
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[2].id, "idx1");
    ASSERT_EQ(chunks[3].id, "gpsa");
    ASSERT_EQ(chunks[4].id, "gsea");

    const size_t gpsa = chunks[3].offset;
    // The outer chunk size counts the inner tag and size (8 bytes) plus the 64 bytes of two
    // records.
    EXPECT_EQ(chunks[3].size, 8u + 64u);
    EXPECT_EQ(d.substr(gpsa + 8, 4), "gps0");
    EXPECT_EQ(Le32(d, gpsa + 12), 64u);
    EXPECT_EQ(std::string(d, gpsa + 16, 64), std::string(gps.begin(), gps.end()));

    const size_t gsea = chunks[4].offset;
    EXPECT_EQ(chunks[4].size, 8u + samples * 3);
    EXPECT_EQ(d.substr(gsea + 8, 4), "gsen");
    EXPECT_EQ(Le32(d, gsea + 12), samples * 3);
    EXPECT_EQ(std::string(d, gsea + 16, samples * 3), std::string(g.begin(), g.end()));
    // 15 G bytes are odd, so the file must end in the pad byte that keeps its size even.
    if (samples * 3 % 2) {
      EXPECT_EQ(d.back(), '\0');
    }

    // The player's search: first inner tag after the first outer tag.
    EXPECT_EQ(FindBlockTag(path, "gpsa", "gps0"), gpsa + 8);
    EXPECT_EQ(FindBlockTag(path, "gsea", "gsen"), gsea + 8);
  }
}

TEST_F(ContainerTest, AviThatCannotTakeTheChunksIsLeftUntouched) {
  const std::string avi = SmallAvi();
  std::string overrun = avi;
  overrun[overrun.size() - 20] = '\x7f';  // idx1's size now runs past the list
  const struct {
    const char* what;
    std::string data;
    const char* says;
  } cases[] = {
      {"OpenDML extension list", avi + "RIFF" + LeBytes(4) + "AVIX", "more than one RIFF list"},
      {"trailing bytes", avi + "xx", "after its RIFF list"},
      {"truncated", avi.substr(0, avi.size() - 4), "shorter"},
      {"no index", Riff(Chunk("LIST", "hdrl") + Chunk("LIST", "movi")), "no idx1"},
      {"chunk overrun", overrun, "runs past"},
      {"not an AVI", "RIFF" + LeBytes(4) + "WAVE", "not an AVI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Put("bad.avi", c.data);
    // Every refusal must leave the file byte for byte as it was and must not report a misleading
    // tag.
    const PatchResult r = AppendAviTelemetry(path, Bytes(32, 0), Bytes(3, 0));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.misleading_tag);
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    EXPECT_EQ(ReadFile(path), c.data);
  }
  // Twice: the second call sees the chunks already there.
  const std::string path = Put("twice.avi", avi);
  ASSERT_TRUE(AppendAviTelemetry(path, Bytes(32, 0), Bytes(3, 0)).ok);
  const std::string once = ReadFile(path);
  const PatchResult again = AppendAviTelemetry(path, Bytes(32, 0), Bytes(3, 0));
  EXPECT_NE(again.error.find("already"), std::string::npos) << again.error;
  EXPECT_EQ(ReadFile(path), once);
}

TEST_F(ContainerTest, AccidentalTagsInTheVideoAreCaughtOnlyWhenTheyMislead) {
  struct Case {
    const char* frame;
    bool misleading;
  };
  const Case cases[] = {
      {"..gpsa..gps0..", true},  // the search would stop at this gps0
      {"..gsea..gsen..", true},
      {"..gps0..gpsa..", false},  // gps0 before any gpsa is never looked at
      {"..gpsa..gsen..", false},  // an outer tag alone: the next inner tag is still ours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const std::string path = Put("decoy.avi", SmallAvi(c.frame));
    const PatchResult r = AppendAviTelemetry(path, Bytes(32, 0), Bytes(3, 0));
    // ok is the inverse of misleading_tag here: a tag that would mislead the search makes the
    // append fail, and a harmless one lets it through.
    EXPECT_EQ(r.ok, !c.misleading) << r.error;
    EXPECT_EQ(r.misleading_tag, c.misleading);
  }
}

TEST_F(ContainerTest, MovGetsTwoTopLevelAtomsAtTheEnd) {
  const std::string before = SmallMov();
  const std::string path = Put("clip.mov", before);
  const std::vector<uint8_t> gps = Bytes(3 * 32, 0x20);
  const std::vector<uint8_t> g = Bytes(7 * 3, 0x90);
  const PatchResult r = AppendMovTelemetry(path, gps, g);
  ASSERT_TRUE(r.ok) << r.error;

  const std::string d = ReadFile(path);
  // Top-level MOV atoms have no parent size to update, so the original file stays an exact prefix.
  EXPECT_EQ(d.compare(0, before.size(), before), 0);
  const std::vector<testing::Piece> atoms = WalkAtoms(d);
  ASSERT_EQ(atoms.size(), 6u);
  EXPECT_EQ(atoms[3].id, "moov");
  ASSERT_EQ(atoms[4].id, "gpsa");
  ASSERT_EQ(atoms[5].id, "gsea");

  const size_t gpsa = atoms[4].offset;
  // The gps0 inner size counts its own 4 bytes, the tag and the data: 8 + 96 = 104.
  EXPECT_EQ(Be32(d, gpsa + 8), 8u + 96u);
  EXPECT_EQ(d.substr(gpsa + 12, 4), "gps0");
  EXPECT_EQ(std::string(d, gpsa + 16, 96), std::string(gps.begin(), gps.end()));  // 4 bytes after the tag

  const size_t gsea = atoms[5].offset;
  // The gsen inner size also counts a zero word after the tag: 12 + 21 = 33.
  EXPECT_EQ(Be32(d, gsea + 8), 12u + 21u);
  EXPECT_EQ(d.substr(gsea + 12, 4), "gsen");
  EXPECT_EQ(Be32(d, gsea + 16), 0u);
  EXPECT_EQ(std::string(d, gsea + 20, 21), std::string(g.begin(), g.end()));  // 8 bytes after the tag
  // No pad byte: the gsea atom ends exactly at the end of the file.
  EXPECT_EQ(gsea + 20 + 21, d.size());

  EXPECT_EQ(FindBlockTag(path, "gpsa", "gps0"), gpsa + 12);
  EXPECT_EQ(FindBlockTag(path, "gsea", "gsen"), gsea + 12);
}

TEST_F(ContainerTest, MovWalkHonoursLargeSizesAndRefusesAnOpenEndedAtom) {
  // A 64-bit-sized mdat is walked over; the blocks go after moov.
  const std::string large = Atom("ftyp", "qt  ") + BeBytes(1) + "mdat" + BeBytes(0) + BeBytes(20) + "data" +
                            Atom("moov", "");
  const std::string path = Put("large.mov", large);
  const PatchResult ok = AppendMovTelemetry(path, Bytes(32, 0), Bytes(3, 0));
  EXPECT_TRUE(ok.ok) << ok.error;
  // The blocks start at the former end of the file, with the gps0 tag 12 bytes in.
  EXPECT_EQ(FindBlockTag(path, "gpsa", "gps0"), large.size() + 12);

  // Size 0: "to the end of the file", so nothing may follow.
  const std::string open_ended = Atom("ftyp", "qt  ") + Atom("moov", "") + BeBytes(0) + "mdat" + "frames";
  const std::string bad = Put("open.mov", open_ended);
  const PatchResult refused = AppendMovTelemetry(bad, Bytes(32, 0), Bytes(3, 0));
  EXPECT_FALSE(refused.ok);
  // The refusal leaves the file unchanged.
  EXPECT_EQ(ReadFile(bad), open_ended);
}

TEST_F(ContainerTest, FindInFileSeesTagsThatStraddleItsReadBlocks) {
  constexpr size_t kBlock = 1 << 20;  // the search reads this much at a time
  // Offsets around the read size: kBlock - 4 ends exactly at the boundary, kBlock - 3 and kBlock -
  // 1 split the tag across two reads, and kBlock starts the second read.
  for (const size_t at : {size_t{0}, kBlock - 4, kBlock - 3, kBlock - 1, kBlock, 2 * kBlock + 7}) {
    SCOPED_TRACE(at);
    std::string data(2 * kBlock + 64, 'x');
    data.replace(at, 4, "gps0");
    const std::string path = Put("big.bin", data);
    EXPECT_EQ(FindInFile(path, "gps0"), at);
    // Searching from the tag's own offset still finds it; from one byte later there is no other
    // copy, so nothing is found.
    EXPECT_EQ(FindInFile(path, "gps0", at), at);
    EXPECT_EQ(FindInFile(path, "gps0", at + 1), std::nullopt);
  }
}

}  // namespace
}  // namespace brivan::cardmaker
