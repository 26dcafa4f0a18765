// brivan-cli telemetry: the output shapes, the refusals and the exit codes.
#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <sstream>

#include "support/telemetry_fixtures.h"
#include "cli/telemetry_command.h"
#include "telemetry/track_files.h"

namespace brivan::cli {
namespace {

using namespace telemetry::testing;

// The exit status and everything the command wrote to each stream, captured in memory so a test
// can compare whole outputs.
struct CommandRun {
  int code;
  std::string out;
  std::string err;
};

// Runs the command in this process with string streams in place of stdout and stderr; args are
// what follows the command name, so an empty vector means no clip was given.
CommandRun Telemetry(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = TelemetryCommand(args, out, err);
  return {code, out.str(), err.str()};
}

// Six bytes that the expected output reads as two signed x, y, z samples: 0xF0 comes out as -16
// and 0x80 as -128.
Bytes Samples() { return {0x10, 0xF0, 0x80, 0x00, 0x00, 0x00}; }

TEST(TelemetryCommand, JsonOfOneClip) {
  ScratchDir dir;
  // One 32-byte GPS record and a 6-byte G-sensor block; with a single clip the JSON is one object
  // on one line, not an array.
  const std::string clip =
      dir.Write("FILE.AVI", Cat({Text("RIFF"), AviBlock("gps0", 32, GpsRecord()), AviBlock("gsen", 6, Samples())}));
  const CommandRun run = Telemetry({clip});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "{\"file\": \"" + clip +
                         "\", \"ok\": true, \"blocks\": true, \"gps\": [{\"lat\": 37.552057, \"lon\": 127.025, \"altitude\": 16, "
                         "\"speed\": 60, \"time\": \"2024-05-31T12:34:56\", \"time_valid\": true, \"direction\": 7, "
                         "\"valid\": 65, \"version\": 1, \"reserved\": 0}], \"gsensor\": [[16, -16, -128], [0, 0, 0]], "
                         "\"graph\": [[-8, 8, 64], [-16, 16, 128]]}\n");
}

TEST(TelemetryCommand, SeveralClipsWithRefusals) {
  ScratchDir dir;
  // A first date byte of 0xFF leaves the date unusable, which the expected output shows as today's
  // midnight with time_valid false.
  RecordBytes noDate;
  noDate.date[0] = 0xFF;
  const std::string good = dir.Write("a \"quoted\".avi", Cat({Text("RIFF"), AviBlock("gps0", 32, GpsRecord(noDate))}));
  const std::string notRiff = dir.Write("b.AVI", Text("RIFX"));
  // The atom declares a size the reader refuses with a message about the GPS atom, so this clip
  // reports ok false.
  const std::string tooLarge = dir.Write("c.MOV", Cat({Fill(4), MovAtom(9609, "gps0", {})}));
  // With three clips the output becomes a JSON array, one object per line, and a single refused
  // clip makes the exit status 1 while the other clips are still printed.
  const CommandRun run = Telemetry({good, notRiff, tooLarge});
  EXPECT_EQ(run.code, 1);

  // The fallback date is today's in local time, so the expected string is built the same way when
  // the test runs.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[32];
  std::strftime(today, sizeof today, "%Y-%m-%dT00:00:00", &local);
  // The quotes in the file name must come out backslash-escaped inside the JSON string.
  const std::string escaped = dir.path() + "/a \\\"quoted\\\".avi";
  // A refused clip's object holds only its file name and ok false, with no blocks, gps or gsensor
  // fields.
  EXPECT_EQ(run.out,
            "[\n {\"file\": \"" + escaped +
                "\", \"ok\": true, \"blocks\": true, \"gps\": [{\"lat\": 37.552057, \"lon\": 127.025, \"altitude\": 16, \"speed\": 60, "
                "\"time\": \"" +
                today +
                "\", \"time_valid\": false, \"direction\": 7, \"valid\": 65, "
                "\"version\": 1, \"reserved\": 0}], \"gsensor\": [], \"graph\": []},\n {\"file\": \"" +
                notRiff + "\", \"ok\": false},\n {\"file\": \"" + tooLarge + "\", \"ok\": false}\n]\n");
  // Each refusal names its clip on stderr; only the opening of each message is matched.
  EXPECT_NE(run.err.find(notRiff + ": not a RIFF file"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(tooLarge + ": the GPS atom"), std::string::npos) << run.err;
}

// JSON has no NaN: a coordinate that is none is written null. The reader
// leaves such fixes out, so only a track built by hand holds one.
TEST(TelemetryCommand, JsonWritesNullForANaNCoordinate) {
  // Built by hand and handed straight to WriteTrack, so no file is read and no reader check can
  // drop the NaN fix.
  telemetry::ReadResult r;
  r.telemetry.gpsBlockFound = true;
  telemetry::TGPSDATA fix;
  fix.dwLat = std::numeric_limits<double>::quiet_NaN();
  fix.dwLon = 127.025;
  r.telemetry.gps = {fix};
  r.telemetry.gpsDateUsable = {false};
  std::ostringstream out;
  telemetry::WriteTrack(telemetry::TrackFormat::kJson, out, "x.AVI", r);
  EXPECT_NE(out.str().find("\"lat\": null, \"lon\": 127.025"), std::string::npos) << out.str();
}

// Blocks whose sizes lie or that hold fixes no camera writes: the fixes that
// can be ones are printed, the damage is said, and the exit status is 1, as
// scan --check says bad-telemetry for the clip.
TEST(TelemetryCommand, DamagedBlocksAreSaidAndExitOne) {
  ScratchDir dir;
  RecordBytes far;
  far.lat = -1e302;
  RecordBytes fast;
  fast.speed[1] = 0x10;  // 4096 km/h
  // Each case gives the clip bytes, the number of fixes that still reach the CSV, and the opening
  // of the expected stderr message; the 2 GB case reports two problems joined by "; " yet still
  // prints its 2 fixes.
  const struct {
    const char* what;
    Bytes clip;
    size_t fixes;
    const char* says;  // null: nothing said, exit 0
  } cases[] = {
      {"whole", Cat({Text("RIFF"), AviBlock("gps0", 64, Records(2))}), 2, nullptr},
      {"GPS size of about 2 GB", Cat({Text("RIFF"), AviBlock("gps0", 0x7FFFFFF0, Records(2))}), 2,
       "a telemetry block claims more bytes than the file holds; a telemetry block claims more than 3 hours"},
      {"a fix off the earth and one at 4096 km/h",
       Cat({Text("RIFF"), AviBlock("gps0", 96, Cat({GpsRecord(), GpsRecord(far), GpsRecord(fast)}))}), 1,
       "2 fixes off the earth or faster than 400 km/h left out"},
  };
  // Every case writes the same file name, replacing the clip of the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string clip = dir.Write("FILE.AVI", c.clip);
    const CommandRun run = Telemetry({"--format", "csv", clip});
    EXPECT_EQ(run.code, c.says ? 1 : 0);
    if (c.says)
      EXPECT_EQ(run.err.rfind("brivan-cli telemetry: " + clip + ": " + c.says, 0), 0u) << run.err;
    else
      EXPECT_EQ(run.err, "");
    // CSV output is one header line plus one line per kept fix: 64 bytes of two records give 3
    // lines, and the 96-byte case keeps 1 of its 3 records, giving 2.
    size_t rows = 0;
    for (char ch : run.out) rows += ch == '\n';
    EXPECT_EQ(rows, c.fixes + 1) << run.out;
  }
}

// A clip recorded without a fix keeps its (empty) blocks; a clip cut before
// the camera wrote them has none. Both are "ok", only "blocks" tells them apart.
TEST(TelemetryCommand, BlocksTellEmptyFromMissing) {
  ScratchDir dir;
  const struct {
    const char* name;
    Bytes data;
    const char* blocks;
  } cases[] = {
      {"empty-blocks.AVI", Cat({Text("RIFF"), AviBlock("gps0", 0, {}), AviBlock("gsen", 0, {})}), "true"},
      {"g-only.AVI", Cat({Text("RIFF"), Filler(64), AviBlock("gsen", 6, Samples())}), "true"},
      {"cut.AVI", Cat({Text("RIFF"), Filler(256)}), "false"},
      {"empty-blocks.MOV", Cat({Fill(4), MovAtom(8, "gps0", {}), MovAtom(12, "gsen", Fill(4))}), "true"},
      {"cut.MOV", Cat({Fill(4), Filler(256)}), "false"},
  };
  // Every case exits 0 with an empty gps array; g-only.AVI counts as having blocks from its
  // G-sensor block alone, while the filler-only clips report blocks false.
  for (const auto& c : cases) {
    const std::string clip = dir.Write(c.name, c.data);
    const CommandRun run = Telemetry({clip});
    EXPECT_EQ(run.code, 0) << c.name;
    EXPECT_NE(run.out.find(std::string("\"ok\": true, \"blocks\": ") + c.blocks + ", \"gps\": []"), std::string::npos)
        << c.name << ": " << run.out;
  }
}

TEST(TelemetryCommand, ArgumentsAndUnreadableFiles) {
  ScratchDir dir;
  const std::string clip = dir.Write("x.avi", Text("RIFF"));
  const struct {
    std::vector<std::string> args;
    int code;
    const char* err;
  } cases[] = {
      {{}, 2, "no clip given"},
      {{"--format", "xml", clip}, 2, "unknown format 'xml'"},
      {{"--format"}, 2, "--format needs"},
      {{"--speed", clip}, 2, "unknown option '--speed'"},
      {{clip, "clip.mkv"}, 2, "clip.mkv: not an AVI, MOV or MP4 clip"},
      {{dir.path() + "/missing.MOV"}, 2, "missing.MOV: No such file or directory"},
      {{"--format=csv", clip}, 0, ""},
      {{"--help"}, 0, ""},
  };
  // An empty expected message is found in any stderr, so the two successful cases are checked by
  // exit code alone; every refusal here, whether of arguments or of a file that cannot be opened,
  // exits 2.
  for (const auto& c : cases) {
    const CommandRun run = Telemetry(c.args);
    EXPECT_EQ(run.code, c.code) << c.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

// One track for the whole trip: a segment per clip, fixes without a real
// position left out of the maps but kept in the table. A fix off the earth
// keeps its second as one without a position, and is said (exit 1).
TEST(TelemetryCommand, CsvGpxAndKml) {
  ScratchDir dir;
  RecordBytes zero, outOfRange, noDate, south;
  // Latitude and longitude of 0 are kept in the CSV table (row 2) but neither GPX nor KML gets a
  // point for this fix.
  zero.lat = zero.lon = 0;
  outOfRange.lat = 9500.0;  // 95 degrees
  // This fix's GPX point is written without a time element, unlike the first fix at the same
  // position.
  noDate.speed[0] = 0x00;
  noDate.speed[1] = 0x01;
  // Degrees and minutes packed together, as the 95-degree example shows: -3330.0 comes out as
  // -33.5 and -7015.0 as -70.25, and the -5 altitude shows as 0 in every format.
  south.lat = -3330.0;
  south.lon = -7015.0;
  south.altitude = -5;
  const std::string a = dir.Write(
      "a.avi",
      Cat({Text("RIFF"),
           AviBlock("gps0", 128, Cat({GpsRecord(), GpsRecord(zero), GpsRecord(outOfRange), GpsRecord(noDate)}))}));
  // The size counts the atom's 8 header bytes plus the single 32-byte record.
  const std::string b = dir.Write("b.mov", Cat({Fill(4), MovAtom(8 + 32, "gps0", GpsRecord(south))}));

  const CommandRun csv = Telemetry({"--format", "csv", a, b});
  EXPECT_EQ(csv.code, 1);
  // Only the 95-degree fix is counted as left out; the zero-position fix is not reported.
  EXPECT_EQ(csv.err, "brivan-cli telemetry: " + a + ": 1 fix off the earth or faster than 400 km/h left out\n");
  std::istringstream lines(csv.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // The header, four rows for a and one for b; rows[4], the fix named noDate, is not checked here.
  ASSERT_EQ(rows.size(), 6u) << csv.out;
  EXPECT_EQ(rows[0], "clip,second,time,lat,lon,speed_kmh,altitude");
  // The second column is the fix's position within its own clip, starting again at 0 for b.
  EXPECT_EQ(rows[1], a + ",0,2024-05-31T12:34:56,37.552057,127.025,60,16");
  EXPECT_EQ(rows[2], a + ",1,2024-05-31T12:34:56,0,0,60,16");
  // The 95-degree fix: its second, today's midnight, no position, no speed.
  const std::string none = "T00:00:00,0,0,0,0";
  // The row must start with the clip and second 2; the time in between holds today's date and is
  // not compared.
  EXPECT_EQ(rows[3].substr(0, a.size() + 3), a + ",2,");
  ASSERT_GT(rows[3].size(), none.size());
  EXPECT_EQ(rows[3].substr(rows[3].size() - none.size()), none);
  EXPECT_EQ(rows[5], b + ",0,2024-05-31T12:34:56,-33.5,-70.25,60,0");

  const CommandRun gpx = Telemetry({"--format", "gpx", a, b});
  EXPECT_EQ(gpx.code, 1);
  // One trkseg per clip; a's zero-position and 95-degree fixes are absent, leaving two points for
  // a and one for b.
  EXPECT_EQ(gpx.out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gpx version=\"1.1\" creator=\"brivan-cli\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
            "  <trk>\n"
            "    <trkseg>\n"
            "      <trkpt lat=\"37.552057\" lon=\"127.025\"><ele>16</ele><time>2024-05-31T12:34:56Z</time></trkpt>\n"
            "      <trkpt lat=\"37.552057\" lon=\"127.025\"><ele>16</ele></trkpt>\n"
            "    </trkseg>\n"
            "    <trkseg>\n"
            "      <trkpt lat=\"-33.5\" lon=\"-70.25\"><ele>0</ele><time>2024-05-31T12:34:56Z</time></trkpt>\n"
            "    </trkseg>\n"
            "  </trk>\n"
            "</gpx>\n");

  const CommandRun kml = Telemetry({"--format", "kml", a, b});
  EXPECT_EQ(kml.code, 1);
  // Each clip becomes a placemark named by its file name with coordinates in lon,lat,alt order;
  // a's two remaining points form a LineString, b's single point a Point.
  EXPECT_NE(kml.out.find("<name>a.avi</name>\n      <LineString><coordinates>127.025,37.552057,16 "
                         "127.025,37.552057,16</coordinates></LineString>"),
            std::string::npos)
      << kml.out;
  EXPECT_NE(kml.out.find("<name>b.mov</name>\n      <Point><coordinates>-70.25,-33.5,0</coordinates></Point>"),
            std::string::npos)
      << kml.out;
}

}  // namespace
}  // namespace brivan::cli
