// The one telemetry entry: the reader it picks for a clip is the one its kind
// names, with the bytes on disk, held open, or read at tags found already.
#include <gtest/gtest.h>

#include "support/telemetry_fixtures.h"
#include "telemetry/clip_telemetry.h"

namespace brivan::telemetry {
namespace {

using namespace testing;

constexpr double kToday = 45000.0;

// What a caller sees of a result, as one comparable text.
std::string Summary(const ReadResult& r) {
  std::string s = std::to_string(static_cast<int>(r.status)) + " gps " + std::to_string(r.telemetry.gps.size()) +
                  " g " + std::to_string(r.telemetry.samples.size()) + " blocks " +
                  std::to_string(r.telemetry.gpsBlockFound) + std::to_string(r.telemetry.gBlockFound);
  if (!r.telemetry.gps.empty()) s += " speed " + std::to_string(r.telemetry.gps.back().usSpeed);
  return s;
}

TEST(ClipTelemetry, ReadsWithTheReaderOfTheClipsKind) {
  const Bytes aviBytes = Cat({Text("RIFF"), Fill(8), AviBlock("gps0", 64, Records(2)),
                              AviBlock("gsen", 6, {0x10, 0xF0, 0x80, 0x00, 0x00, 0x00})});
  const Bytes movBytes = Cat({Fill(4), MovAtom(8 + 32, "gps0", Records(1)), MovAtom(12 + 3, "gsen", Fill(7))});
  using Reader = ReadResult (*)(ByteSource&, double);
  const Reader avi = ReadAviTelemetry;
  const Reader mov = ReadMovTelemetry;
  const struct {
    const char* name;
    const Bytes& bytes;
    ClipKind kind;
    Reader reader;     // the reader the kind names
    const char* read;  // what it gives
  } cases[] = {
      {"a.AVI", aviBytes, ClipKind::kAvi, avi, "0 gps 2 g 2 blocks 11 speed 2"},
      {"b.mov", movBytes, ClipKind::kMov, mov, "0 gps 1 g 1 blocks 11 speed 1"},
      // The same bytes under the other kind's name: the name chooses.
      {"c.avi", movBytes, ClipKind::kAvi, avi, "1 gps 0 g 0 blocks 00"},
      // A file of no known kind goes to the AVI reader, which takes a RIFF
      // file and refuses anything else.
      {"d.mkv", aviBytes, ClipKind::kOther, avi, "0 gps 2 g 2 blocks 11 speed 2"},
      {"e.bin", movBytes, ClipKind::kOther, avi, "1 gps 0 g 0 blocks 00"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.Write(c.name, c.bytes);
    const TelemetrySource source = TelemetrySource::OfClip(path);
    EXPECT_EQ(source.path, path);
    EXPECT_EQ(source.holder, TelemetrySource::Holder::kClip);
    EXPECT_EQ(source.clipKind, c.kind) << c.name;

    MemorySource bytes(c.bytes);
    const std::string expected = Summary(c.reader(bytes, kToday));
    EXPECT_EQ(expected, c.read) << c.name;
    EXPECT_EQ(Summary(ReadClipTelemetry(source, kToday)), expected) << c.name;
    EXPECT_EQ(Summary(ReadClipTelemetry(source, bytes, kToday)), expected) << c.name;
    const TelemetryTags tags = FindTelemetryTags(bytes);
    EXPECT_EQ(Summary(ReadClipTelemetry(source, tags, kToday)), expected) << c.name;
    EXPECT_EQ(Summary(ReadClipTelemetry(source, bytes, tags, kToday)), expected) << c.name;
  }
}

TEST(ClipTelemetry, AFileThatCannotBeOpenedSaysWhy) {
  ScratchDir dir;
  const TelemetrySource missing = TelemetrySource::OfClip(dir.path() + "/missing.MOV");
  const TelemetryTags none;
  for (const ReadResult& r : {ReadClipTelemetry(missing, kToday), ReadClipTelemetry(missing, none, kToday)}) {
    EXPECT_EQ(r.status, ReadStatus::kOpenFailed);
    EXPECT_FALSE(r.error.empty());
  }
}

}  // namespace
}  // namespace brivan::telemetry
