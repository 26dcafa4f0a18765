// The AVI and MOV readers: framing, bounds and what damaged blocks give.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "support/telemetry_fixtures.h"
#include "telemetry/readers.h"

namespace brivan::telemetry {
namespace {

using namespace testing;

constexpr double kToday = 45000.0;

ReadResult Avi(const Bytes& clip) {
  MemorySource source(clip);
  return ReadAviTelemetry(source, kToday);
}

ReadResult Mov(const Bytes& clip) {
  MemorySource source(clip);
  return ReadMovTelemetry(source, kToday);
}

// Three samples on each axis: 0, 4, 6 on x, their negations on y, 16 on z.
Bytes ThreeSamples() { return {0x00, 0x00, 0x10, 0x04, 0xFC, 0x10, 0x06, 0xFA, 0x10}; }

TEST(AviReader, ReadsTheCameraLayout) {
  const Bytes clip = Cat({Text("RIFF"), Le32(9999), Text("AVI LIST"), Filler(500),
                          AviBlock("gpsa", 8 + 64, AviBlock("gps0", 64, Records(2))),
                          AviBlock("gsea", 8 + 9, AviBlock("gsen", 9, ThreeSamples())), Fill(1)});
  const ReadResult r = Avi(clip);
  ASSERT_EQ(r.status, ReadStatus::kOk);
  const ClipTelemetry& t = r.telemetry;
  ASSERT_EQ(t.gps.size(), 2u);
  EXPECT_EQ(t.gps[0].dwLat, 37.552057);
  EXPECT_EQ(t.gps[0].dwLon, 127.025);
  EXPECT_EQ(t.gps[0].usSpeed, 1);
  EXPECT_EQ(t.gps[1].usSpeed, 2);
  EXPECT_EQ(t.gps[1].byDirection, 7);
  EXPECT_EQ(t.gpsDateUsable, (std::vector<bool>{true, true}));
  ASSERT_EQ(t.samples.size(), 3u);
  EXPECT_EQ(t.samples[2].x, 6);
  EXPECT_EQ(t.samples[2].y, -6);
  EXPECT_EQ(t.samples[2].z, 16);
  ASSERT_EQ(t.graph.size(), 3u);
  EXPECT_EQ(t.graph[2].x, 6);
  EXPECT_EQ(t.graph[2].y, -6);
  EXPECT_EQ(t.graph[2].z, 0);
}

TEST(AviReader, OnlyTheFirstFourBytesDecide) {
  for (const char* head : {"riff", "RIFX", "RIF", "", "AVI "}) {
    const Bytes clip = Cat({Text(head), AviBlock("gps0", 32, Records(1))});
    EXPECT_EQ(Avi(clip).status, ReadStatus::kNotRiff) << head;
  }
  // Neither the size nor the form type behind "RIFF" is looked at.
  const ReadResult r = Avi(Cat({Text("RIFF"), AviBlock("gps0", 32, Records(1))}));
  EXPECT_EQ(r.status, ReadStatus::kOk);
  EXPECT_EQ(r.telemetry.gps.size(), 1u);
}

TEST(AviReader, NoTagsGiveEmptyTelemetry) {
  const ReadResult r = Avi(Cat({Text("RIFF"), Filler(100000)}));
  ASSERT_EQ(r.status, ReadStatus::kOk);
  EXPECT_TRUE(r.telemetry.gps.empty());
  EXPECT_TRUE(r.telemetry.samples.empty());
  EXPECT_TRUE(r.telemetry.graph.empty());
}

// The declared sizes against what the file holds. A size that does not fit,
// negative or far beyond the end of the file, gives what is there.
TEST(AviReader, DeclaredSizes) {
  const struct {
    const char* what;
    int64_t declared;
    size_t inFile;  // bytes of records that follow in the file
    size_t want;
  } gps[] = {
      {"a partial record is ignored", 100, 128, 3},
      {"size 0", 0, 64, 0},
      {"just below zero", -31, 64, 0},
      {"negative count", -32, 64, 0},
      {"top bit set", INT32_MIN, 64, 0},
      {"beyond the end of the file", INT32_MAX, 64, 2},
      {"the file ends inside the last record", 64, 63, 1},
  };
  for (const auto& c : gps) {
    Bytes records = Records(4);
    records.resize(c.inFile);
    const ReadResult r = Avi(Cat({Text("RIFF"), AviBlock("gps0", c.declared, records)}));
    ASSERT_EQ(r.status, ReadStatus::kOk) << c.what;
    EXPECT_EQ(r.telemetry.gps.size(), c.want) << "GPS: " << c.what;
  }
  const struct {
    const char* what;
    int64_t declared;
    size_t inFile;  // bytes of samples that follow in the file
    size_t want;
  } g[] = {
      {"a partial sample is ignored", 10, 12, 3},
      {"size 0", 0, 9, 0},
      {"just below zero", -2, 9, 0},
      {"negative count", -3, 9, 0},
      {"top bit set", INT32_MIN, 9, 0},
      {"beyond the end of the file", INT32_MAX, 10, 3},
  };
  for (const auto& c : g) {
    const ReadResult r = Avi(Cat({Text("RIFF"), AviBlock("gsen", c.declared, Filler(c.inFile))}));
    ASSERT_EQ(r.status, ReadStatus::kOk) << c.what;
    EXPECT_EQ(r.telemetry.samples.size(), c.want) << "G: " << c.what;
    EXPECT_EQ(r.telemetry.graph.size(), c.want) << "G: " << c.what;
  }
}

// A record whose date is no real date reads as one without a date, and the
// records after it and the G block are still read.
TEST(AviReader, ARecordWithABadDateDoesNotStopTheRead) {
  RecordBytes bad;
  bad.date[1] = 0;  // month 0
  const Bytes payload = Cat({GpsRecord(), GpsRecord(bad), GpsRecord()});
  const ReadResult r = Avi(Cat({Text("RIFF"), AviBlock("gps0", 96, payload), AviBlock("gsen", 9, ThreeSamples())}));
  ASSERT_EQ(r.status, ReadStatus::kOk);
  ASSERT_EQ(r.telemetry.gps.size(), 3u);
  EXPECT_EQ(r.telemetry.gpsDateUsable, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(r.telemetry.gps[1].sUTC, kToday);
  EXPECT_EQ(r.telemetry.gps[1].dwLat, 37.552057);
  EXPECT_EQ(r.telemetry.gps[2].sUTC, r.telemetry.gps[0].sUTC);
  EXPECT_EQ(r.telemetry.samples.size(), 3u);
}

// Sizes that lie: a block never costs more than three hours of records,
// whatever its size says, and a size beyond the file or the bound marks the
// read as damaged. The records up to the bound are still read.
TEST(AviReader, ABlockCostsAtMostItsBound) {
  const Bytes manyFixes = Records(static_cast<int>(kMaxGpsFixes) + 5);
  const Bytes manySamples = Filler(static_cast<size_t>(kMaxGSamples + 7) * 3);
  const struct {
    const char* what;
    Bytes clip;
    size_t fixes, samples;
    bool beyondFile, overBound;
  } cases[] = {
      {"sizes that fit", Cat({Text("RIFF"), AviBlock("gps0", 64, Records(2)), AviBlock("gsen", 9, ThreeSamples())}),
       2, 3, false, false},
      {"GPS size of about 2 GB over two records",
       Cat({Text("RIFF"), AviBlock("gps0", 0x7FFFFFF0, Records(2))}), 2, 0, true, true},
      {"G size past the end of the file", Cat({Text("RIFF"), AviBlock("gsen", 90, ThreeSamples())}), 0, 3, true,
       false},
      {"GPS block of more records than the bound",
       Cat({Text("RIFF"), AviBlock("gps0", static_cast<int64_t>(manyFixes.size()), manyFixes)}),
       static_cast<size_t>(kMaxGpsFixes), 0, false, true},
      {"G block of more samples than the bound",
       Cat({Text("RIFF"), AviBlock("gsen", static_cast<int64_t>(manySamples.size()), manySamples)}), 0,
       static_cast<size_t>(kMaxGSamples), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadResult r = Avi(c.clip);
    ASSERT_EQ(r.status, ReadStatus::kOk);
    EXPECT_EQ(r.telemetry.gps.size(), c.fixes);
    EXPECT_EQ(r.telemetry.samples.size(), c.samples);
    EXPECT_EQ(r.telemetry.graph.size(), c.samples);
    EXPECT_EQ(r.telemetry.blockBeyondFile, c.beyondFile);
    EXPECT_EQ(r.telemetry.blockOverBound, c.overBound);
    EXPECT_EQ(r.telemetry.BlocksDamaged(), c.beyondFile || c.overBound);
    EXPECT_EQ(r.telemetry.gps.capacity(), r.telemetry.gps.size()) << "nothing held for records never read";
  }
  // The MOV G atom is bounded the same way.
  const Bytes mov = Cat({Fill(4), MovAtom(12 + static_cast<int64_t>(manySamples.size()), "gsen", Cat({Fill(4), manySamples}))});
  const ReadResult r = Mov(mov);
  ASSERT_EQ(r.status, ReadStatus::kOk);
  EXPECT_EQ(r.telemetry.samples.size(), static_cast<size_t>(kMaxGSamples));
  EXPECT_TRUE(r.telemetry.blockOverBound);
}

// A fix off the earth or faster than any car is bytes that were never a fix:
// its second stays, without a position, speed or date, and the fixes after
// it keep their seconds. What follows the last fix that can be one is cut.
TEST(AviReader, FixesThatCannotBeOnesAreLeftOut) {
  auto with = [](auto edit) {
    RecordBytes r;
    edit(r);
    return r;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    RecordBytes bad;
    bool kept;
  } cases[] = {
      {"latitude beyond the pole", with([](RecordBytes& r) { r.lat = 9100.0; }), false},
      {"latitude of -1e302", with([&](RecordBytes& r) { r.lat = -1e302; }), false},
      {"longitude beyond 180", with([](RecordBytes& r) { r.lon = -18030.0; }), false},
      {"not a number", with([&](RecordBytes& r) { r.lon = nan; }), false},
      {"infinite", with([&](RecordBytes& r) { r.lat = inf; }), false},
      {"4096 km/h", with([](RecordBytes& r) { r.speed[0] = 0x00, r.speed[1] = 0x10; }), false},
      {"401 km/h", with([](RecordBytes& r) { r.speed[0] = 0x91, r.speed[1] = 0x01; }), false},
      {"400 km/h", with([](RecordBytes& r) { r.speed[0] = 0x90, r.speed[1] = 0x01; }), true},
      {"the pole and the date line", with([](RecordBytes& r) { r.lat = -9000.0, r.lon = 18000.0; }), true},
      {"no fix at 0, 0", with([](RecordBytes& r) { r.lat = 0, r.lon = 0; }), true},
      {"speed marked missing", with([](RecordBytes& r) { r.speed[1] = 0xFF; }), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the middle: the second stays, empty.
    const Bytes middle = Cat({GpsRecord(), GpsRecord(c.bad), GpsRecord()});
    ReadResult r = Avi(Cat({Text("RIFF"), AviBlock("gps0", 96, middle)}));
    ASSERT_EQ(r.status, ReadStatus::kOk);
    ASSERT_EQ(r.telemetry.gps.size(), 3u);
    EXPECT_EQ(r.telemetry.fixesLeftOut, c.kept ? 0 : 1);
    EXPECT_EQ(r.telemetry.BlocksDamaged(), !c.kept);
    EXPECT_EQ(r.telemetry.gps[2].dwLat, 37.552057);
    if (!c.kept) {
      const TGPSDATA& f = r.telemetry.gps[1];
      EXPECT_EQ(f.dwLat, 0);
      EXPECT_EQ(f.dwLon, 0);
      EXPECT_EQ(f.usSpeed, 0);
      EXPECT_EQ(f.sUTC, kToday);
      EXPECT_FALSE(r.telemetry.gpsDateUsable[1]);
    }
    // At the end: nothing of it is left.
    r = Avi(Cat({Text("RIFF"), AviBlock("gps0", 64, Cat({GpsRecord(), GpsRecord(c.bad)}))}));
    EXPECT_EQ(r.telemetry.gps.size(), c.kept ? 2u : 1u);
    EXPECT_EQ(r.telemetry.gpsDateUsable.size(), r.telemetry.gps.size());
  }
}

// The GPS atom's payload must lie in 0..9600 bytes, or the whole read is refused.
TEST(MovReader, GpsAtomBound) {
  const struct {
    int64_t atomSize;
    bool ok;
    size_t records;
  } cases[] = {
      {8, true, 0},  {9608, true, 300}, {8 + 33, true, 1}, {9609, false, 0},
      {7, false, 0}, {9640, false, 0},  {0, false, 0},     {INT32_MIN, false, 0},
  };
  for (const auto& c : cases) {
    const Bytes clip = Cat(
        {Fill(4), MovAtom(c.atomSize, "gps0", Records(301)), MovAtom(12 + 9, "gsen", Cat({Fill(4), ThreeSamples()}))});
    const ReadResult r = Mov(clip);
    EXPECT_EQ(r.status, c.ok ? ReadStatus::kOk : ReadStatus::kGpsOutOfRange) << c.atomSize;
    EXPECT_EQ(r.telemetry.gps.size(), c.records) << c.atomSize;
    // A refused clip yields nothing, not even its well-formed G atom.
    EXPECT_EQ(r.telemetry.samples.size(), c.ok ? 3u : 0u) << c.atomSize;
  }
}

TEST(MovReader, ReadsTheCameraLayout) {
  // Records start right after the tag; samples after four skipped bytes. A
  // clip that happens to begin with "RIFF" is still read as MOV.
  const Bytes clip = Cat({Text("RIFF"), Be32(20), Text("ftypqt  "), Fill(8),
                          MovAtom(8 + 8 + 64, "gpsa", MovAtom(8 + 64, "gps0", Records(2))),
                          MovAtom(8 + 12 + 9, "gsea", MovAtom(12 + 9, "gsen", Cat({Text("skip"), ThreeSamples()})))});
  const ReadResult r = Mov(clip);
  ASSERT_EQ(r.status, ReadStatus::kOk);
  ASSERT_EQ(r.telemetry.gps.size(), 2u);
  EXPECT_EQ(r.telemetry.gps[1].usSpeed, 2);
  EXPECT_EQ(r.telemetry.gps[1].dwLon, 127.025);
  ASSERT_EQ(r.telemetry.samples.size(), 3u);
  EXPECT_EQ(r.telemetry.samples[1].x, 4);
  EXPECT_EQ(r.telemetry.graph[1].x, 4);
}

TEST(MovReader, GAtomSizes) {
  const struct {
    const char* what;
    int64_t atomSize;
    size_t bytesAfterSkip;
    size_t want;
  } cases[] = {
      {"the atom's samples", 12 + 9, 9, 3},
      {"bytes after the atom are not samples", 12 + 6, 9, 2},
      {"header only", 12, 9, 0},
      {"smaller than its header", 8, 9, 0},
      {"negative", -3, 9, 0},
      {"top bit set", INT32_MIN, 9, 0},
      {"beyond the end of the file", INT32_MAX, 10, 3},
  };
  for (const auto& c : cases) {
    const ReadResult r = Mov(Cat({Fill(4), MovAtom(c.atomSize, "gsen", Cat({Fill(4), Filler(c.bytesAfterSkip)}))}));
    ASSERT_EQ(r.status, ReadStatus::kOk) << c.what;
    EXPECT_EQ(r.telemetry.samples.size(), c.want) << c.what;
    EXPECT_EQ(r.telemetry.graph.size(), c.want) << c.what;
  }
}

TEST(MovReader, TagsWithoutRoomForASizeAreNoAtoms) {
  // "gps0" at offset 0 has no size in front of it; the G atom is still read.
  const ReadResult r = Mov(Cat({Text("gps0"), Records(1), Fill(4), MovAtom(12 + 3, "gsen", Cat({Fill(4), Fill(3)}))}));
  ASSERT_EQ(r.status, ReadStatus::kOk);
  EXPECT_TRUE(r.telemetry.gps.empty());
  EXPECT_EQ(r.telemetry.samples.size(), 1u);

  const ReadResult none = Mov(Filler(1000));
  ASSERT_EQ(none.status, ReadStatus::kOk);
  EXPECT_TRUE(none.telemetry.gps.empty());
  EXPECT_TRUE(none.telemetry.samples.empty());
}

TEST(ClipFiles, ReadFromDiskOrSayWhyNot) {
  ScratchDir dir;
  const std::string avi = dir.Write("a.AVI", Cat({Text("RIFF"), AviBlock("gps0", 32, Records(1))}));
  const ReadResult r = ReadAviTelemetry(avi, kToday);
  EXPECT_EQ(r.status, ReadStatus::kOk);
  EXPECT_EQ(r.telemetry.gps.size(), 1u);

  for (const std::string& path : {dir.path() + "/missing.avi", dir.path()}) {
    const ReadResult failed = ReadMovTelemetry(path, kToday);
    EXPECT_EQ(failed.status, ReadStatus::kOpenFailed) << path;
    EXPECT_FALSE(failed.error.empty()) << path;
  }
  EXPECT_EQ(ClipKindOf("/card/Normal/FILE240531_123400.avi"), ClipKind::kAvi);
  EXPECT_EQ(ClipKindOf("x.Mov"), ClipKind::kMov);
  EXPECT_EQ(ClipKindOf("a.avi/clip"), ClipKind::kOther);
  EXPECT_EQ(ClipKindOf("clip.mp4"), ClipKind::kOther);
  // The telemetry entry reads another camera's MP4 too.
  EXPECT_EQ(TelemetryKindOf("/card/Front/2024_0531_123400_F.MP4"), ClipKind::kMp4);
  EXPECT_EQ(TelemetryKindOf("x.Mov"), ClipKind::kMov);
  EXPECT_EQ(TelemetryKindOf("a.mp4/clip"), ClipKind::kOther);
}

// The sample card the build writes: every clip reads, with one fix per second
// counted from the clip's first and G samples beside them.
TEST(ClipFiles, SampleCardClipsRead) {
  const std::filesystem::path card = BRIVAN_TESTCARD_DIR;
  if (!std::filesystem::is_directory(card)) GTEST_SKIP() << "no sample card at " << card;
  int clips = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(card)) {
    const std::string path = entry.path().string();
    const ClipKind kind = ClipKindOf(path);
    if (!entry.is_regular_file() || kind == ClipKind::kOther) continue;
    ++clips;
    const ReadResult r = kind == ClipKind::kMov ? ReadMovTelemetry(path, kToday) : ReadAviTelemetry(path, kToday);
    ASSERT_EQ(r.status, ReadStatus::kOk) << path;
    const ClipTelemetry& t = r.telemetry;
    ASSERT_FALSE(t.gps.empty()) << path;
    EXPECT_GE(t.samples.size(), t.gps.size()) << path;
    EXPECT_EQ(t.graph.size(), t.samples.size()) << path;
    for (size_t k = 0; k < t.gps.size(); ++k) {
      EXPECT_TRUE(t.gpsDateUsable[k]) << path << " fix " << k;
      EXPECT_NEAR(t.gps[k].sUTC - t.gps[0].sUTC, k / 86400.0, 1e-9) << path << " fix " << k;
      EXPECT_NEAR(t.gps[k].dwLat, 37.55, 0.5) << path;
      EXPECT_NEAR(t.gps[k].dwLon, 127.03, 0.5) << path;
    }
  }
  EXPECT_GT(clips, 0);
}

}  // namespace
}  // namespace brivan::telemetry
