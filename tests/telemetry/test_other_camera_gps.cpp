// Other cameras' GPS: the placing of fixes on the clip's seconds by their own
// times, the NMEA and GPX files beside a clip, exiftool's answers, and what a
// bad GPS file, a missing, dying or hanging exiftool and an unsayable file
// name give.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "support/telemetry_fixtures.h"
#include "telemetry/clip_telemetry.h"
#include "telemetry/exiftool_reader.h"
#include "telemetry/sidecar_gps.h"
#include "telemetry/timed_fixes.h"

namespace brivan::telemetry {
namespace {

using namespace testing;

// Day count passed as the local date to PlaceFixes and to the reads.
constexpr double kToday = 45000.0;
// Test clips store the start in whole seconds (kStartMs / 1000), so this must stay a multiple of
// 1000 for dated fixes to land on exact seconds.
constexpr int64_t kStartMs = 1717158840000;  // 2024-05-31 12:34:00 UTC

// A fix at a second of the clip. utcMs defaults to kNoClockMs, meaning no clock time, and
// longitude and speed are fixed so cases differ only by latitude.
TimedFix At(double clipSeconds, double lat, int64_t utcMs = kNoClockMs) {
  TimedFix f;
  f.clipSeconds = clipSeconds;
  f.utcMs = utcMs;
  f.lat = lat;
  f.lon = 127.0;
  f.speedKmh = 30.4;
  return f;
}
// A fix with a clock time only: kNoSeconds leaves its placing to the UTC time against the clip's
// start.
TimedFix Dated(int64_t utcMs, double lat) { return At(kNoSeconds, lat, utcMs); }

// Each second's latitude, "-" for a second without a fix.
std::string Seconds(const ClipTelemetry& t) {
  // One entry per second of the placed track, with '-' for a second whose fix has byValid 'V'. %g
  // keeps six significant digits, so 37 + 33.12/60 prints as 37.552.
  std::string s;
  for (const TGPSDATA& f : t.gps) {
    if (!s.empty()) s += ' ';
    char one[16];
    std::snprintf(one, sizeof one, "%g", f.dwLat);
    s += f.byValid == 'V' ? "-" : one;
  }
  return s;
}

TEST(PlaceFixes, EachFixGoesToTheSecondItsFileDatesItAt) {
  // Ten seconds in microseconds from kStartMs; unknownStart has the same length and no start
  // clock.
  const ClipTiming tenSeconds{10'000'000, kStartMs};
  const ClipTiming unknownStart{10'000'000, kNoClockMs};
  // Nine hours in milliseconds, the gap between the UTC fixes and the camera's local start below.
  const int64_t nineHours = 9 * 3600 * 1000LL;
  const struct {
    const char* name;
    std::vector<TimedFix> fixes;
    ClipTiming timing;
    const char* seconds;
    int64_t outside;
    int64_t leftOut;
  } cases[] = {
      {"sample times, a late start and a gap", {At(2.2, 1), At(3.0, 2), At(5.9, 3)}, tenSeconds, "- - 1 2 - 3", 0, 0},
      {"five a second: the first of each second", {At(0, 1), At(0.2, 2), At(1.0, 3), At(1.4, 4)}, tenSeconds, "1 3", 0, 0},
      {"before the start and past the end", {At(-1, 1), At(4, 2), At(10.0, 3), At(12, 4)}, tenSeconds, "- - - - 2", 3, 0},
      {"UTC times against a UTC start", {Dated(kStartMs + 1000, 1), Dated(kStartMs + 3000, 2)}, tenSeconds, "- 1 - 2", 0, 0},
      // The camera wrote its local clock (UTC+9) as the start.
      {"UTC times against a local start",
       {Dated(kStartMs - nineHours + 2000, 1), Dated(kStartMs - nineHours + 3000, 2)},
       tenSeconds, "- - 1 2", 0, 0},
      {"a day off: another clip's fixes", {Dated(kStartMs + 86400000, 1), Dated(kStartMs + 86401000, 2)}, tenSeconds,
       "", 2, 0},
      {"no start known: the first fix is second 0", {Dated(kStartMs + 5000, 1), Dated(kStartMs + 7000, 2)},
       unknownStart, "1 - 2", 0, 0},
      {"no time at all: one fix a second", {At(kNoSeconds, 1), At(kNoSeconds, 2)}, tenSeconds, "1 2", 0, 0},
      {"off the earth", {At(0, 1), At(1, 95)}, tenSeconds, "1 -", 0, 1},
      {"no length known: nothing past an end", {At(100, 1)}, ClipTiming{}, "- - - - - - - - - -", 0, 0},
  };
  // In the first case the fixes at 2.2, 3.0 and 5.9 s land in seconds 2, 3 and 5. The track stops
  // at the last filled second, so second 4 is '-' and nothing follows 5.
  for (const auto& c : cases) {
    // No accelerations are passed, so only the GPS track is checked here.
    const ClipTelemetry t = PlaceFixes(c.fixes, {}, c.timing, true, kToday);
    std::string expected = c.seconds;
    // With no length known the fix at 100 s is kept, giving 101 seconds with only the last one
    // filled; the table's text for this case is not compared.
    if (std::string(c.name).rfind("no length", 0) == 0) {
      EXPECT_EQ(t.gps.size(), 101u) << c.name;
      EXPECT_EQ(t.gps[100].dwLat, 1) << c.name;
    } else {
      EXPECT_EQ(Seconds(t), expected) << c.name;
    }
    // fixesOutsideClip counts fixes before the start or at or past the end: the -1, 10.0 and 12 s
    // fixes give 3. fixesLeftOut counts fixes off the earth, such as latitude 95.
    EXPECT_EQ(t.fixesOutsideClip, c.outside) << c.name;
    EXPECT_EQ(t.fixesLeftOut, c.leftOut) << c.name;
    // One date flag per placed second.
    EXPECT_EQ(t.gps.size(), t.gpsDateUsable.size()) << c.name;
    // Set whenever fixes were given, even in the day-off case where none is placed.
    EXPECT_TRUE(t.gpsBlockFound) << c.name;
  }
}

TEST(PlaceFixes, KeepsTheFixValuesAndTheGSamples) {
  TimedFix f = Dated(kStartMs + 1500, -33.5);
  f.lon = -70.25;
  f.speedKmh = 55.6;
  f.altitudeM = 512.4;
  f.courseDeg = 271;
  // Accelerations are time, then x, y, z in G. Sorted by time, the 0.1 s one comes first: 2 G
  // gives 32, 9 G gives 144 clamped to 127, and −9 G gives −144 clamped to −128. The 0.5 s one
  // gives y 16 for 1 G, and the 11 s one falls past the 10 s end.
  const ClipTelemetry t = PlaceFixes({f}, {{0.5, 0, 1, -0.5}, {0.1, 2, 9, -9}, {11, 1, 1, 1}},
                                     ClipTiming{10'000'000, kStartMs}, true, kToday);
  // The fix, 1.5 s after the start, lands in second 1, so the track holds seconds 0 and 1.
  ASSERT_EQ(t.gps.size(), 2u);
  const TGPSDATA& g = t.gps[1];
  EXPECT_DOUBLE_EQ(g.dwLat, -33.5);
  EXPECT_DOUBLE_EQ(g.dwLon, -70.25);
  // Speed and altitude are rounded to whole units: 55.6 gives 56 and 512.4 gives 512.
  EXPECT_EQ(g.usSpeed, 56);
  EXPECT_EQ(g.lAltitude, 512);
  EXPECT_EQ(g.byDirection, 135);
  EXPECT_TRUE(t.gpsDateUsable[1]);
  // The half second survives the day count: DaysToMs turns sUTC back into the fix's exact
  // milliseconds.
  EXPECT_EQ(DaysToMs(g.sUTC), kStartMs + 1500);
  // Sorted by time, in 1/16 G, clamped to the camera's range; the one past the end dropped.
  ASSERT_EQ(t.samples.size(), 2u);
  EXPECT_EQ(t.samples[0].x, 32);
  EXPECT_EQ(t.samples[0].y, 127);
  EXPECT_EQ(t.samples[0].z, -128);
  EXPECT_EQ(t.samples[1].y, 16);
  EXPECT_TRUE(t.gBlockFound);
}

TEST(DateTimeText, ExifToolAndGpxForms) {
  const struct {
    const char* text;
    int64_t ms;
  } cases[] = {
      {"2024:05:31 12:34:00Z", kStartMs},
      {"2024:05:31 12:34:00.25Z", kStartMs + 250},
      {"2024-05-31T12:34:00Z", kStartMs},
      {"2024-05-31T21:34:00+09:00", kStartMs},
      {"2024:05:31 12:34:00", kStartMs},
      {"2024:02:30 12:34:00Z", kNoClockMs},
      {"0000:00:00 00:00:00", kNoClockMs},
      {"2024:05:31 12:34:00Zjunk", kNoClockMs},
      {"", kNoClockMs},
  };
  // Colon and dash dates, fractions, Z and offsets are read, and text without a zone counts as
  // UTC. An impossible date, an all-zero stamp, trailing text or empty text gives kNoClockMs.
  for (const auto& c : cases) EXPECT_EQ(ParseDateTimeMs(c.text), c.ms) << c.text;
}

// Wraps a body as an NMEA sentence: '$', the body, '*' and the XOR of its characters as two
// capital hex digits, which the parser checks.
std::string Rmc(const std::string& body) {
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail;
}

TEST(NmeaFile, TakesRmcFixesWithTheirAltitudeAndPassesOverTheRest) {
  const std::string text =
      "[1717158840000]" + Rmc("GPRMC,123400.00,A,3733.120000,N,12701.500000,E,10.00,90.0,310524,,,A") + "\r\n" +
      "[1717158840000]" + Rmc("GPGGA,123400.00,3733.120000,N,12701.500000,E,1,09,0.9,38.5,M,0.0,M,,") + "\r\n" +
      Rmc("GNRMC,123401.50,A,3733.130000,S,12701.510000,W,0.0,,310524,,,A") + "\n" +
      Rmc("GPRMC,123402.00,V,,,,,,,310524,,,N") + "\n" +                               // no fix
      "$GPRMC,123403.00,A,3733.120000,N,12701.500000,E,10.00,90.0,310524,,,A*00\n" +  // wrong checksum
      "[1717158844000]" + Rmc("GPRMC,123404.00,A,3733.120000,N,12701.500000,E,1.0,,,,,A") + "\n" +  // no date
      "garbage \x01\x02 line\n" + Rmc("GPRMC,1234") + "\n" + Rmc("GPGSV,3,1,12") + "\n";
  // Three fixes come out. The first RMC carries 38.5 m from the GGA line after it, the GNRMC lies
  // in the southern and western halves, and the RMC without a date takes its time from its line's
  // prefix.
  const SidecarRead r = ParseNmea(text);
  ASSERT_EQ(r.fixes.size(), 3u);
  EXPECT_NEAR(r.fixes[0].lat, 37 + 33.12 / 60, 1e-12);
  EXPECT_NEAR(r.fixes[0].lon, 127 + 1.5 / 60, 1e-12);
  // 10 knots at 1.852 km/h each.
  EXPECT_NEAR(r.fixes[0].speedKmh, 18.52, 1e-9);
  EXPECT_DOUBLE_EQ(r.fixes[0].altitudeM, 38.5);
  EXPECT_EQ(r.fixes[0].utcMs, kStartMs);
  EXPECT_LT(r.fixes[1].lat, 0);
  EXPECT_LT(r.fixes[1].lon, 0);
  EXPECT_EQ(r.fixes[1].utcMs, kStartMs + 1500);
  EXPECT_TRUE(std::isnan(r.fixes[1].altitudeM));
  EXPECT_EQ(r.fixes[2].utcMs, kStartMs + 4000);  // dated by its line's [unix-ms]
  EXPECT_EQ(r.linesPassedOver, 4);               // the 'V', the checksum, the garbage, the cut sentence
}

TEST(GpxFile, TakesTrackPointsWithTheirTimes) {
  const std::string text =
      "<?xml version=\"1.0\"?><gpx><trk><trkseg>\n"
      "<trkpt lat=\"37.5\" lon='127.25'><ele>40</ele><time>2024-05-31T12:34:01Z</time><speed>10</speed></trkpt>\n"
      "<trkpt lat=\"x\" lon=\"1\"></trkpt>\n"
      "<trkpt lon=\"127.3\" lat=\"-37.6\"/>\n"
      "<trkpt lat=\"37.7\" lon=\"127.4\"><time>yesterday</time></trkpt>\n"
      "<trkpt lat=\"37.8\" lon=\"127.5\"><time>2024-05-31T12:3";  // cut
  // Four points come out: the first, the reversed self-closing one, the one dated 'yesterday' with
  // no clock time, and the cut last one. The point whose latitude is 'x' is the one line passed
  // over.
  const SidecarRead r = ParseGpx(text);
  ASSERT_EQ(r.fixes.size(), 4u);
  EXPECT_DOUBLE_EQ(r.fixes[0].lat, 37.5);
  EXPECT_DOUBLE_EQ(r.fixes[0].lon, 127.25);
  EXPECT_DOUBLE_EQ(r.fixes[0].altitudeM, 40);
  // Speed is 10 m/s times 3.6.
  EXPECT_DOUBLE_EQ(r.fixes[0].speedKmh, 36);
  EXPECT_EQ(r.fixes[0].utcMs, kStartMs + 1000);
  EXPECT_DOUBLE_EQ(r.fixes[1].lat, -37.6);
  EXPECT_EQ(r.fixes[1].utcMs, kNoClockMs);
  EXPECT_EQ(r.fixes[2].utcMs, kNoClockMs);
  EXPECT_EQ(r.linesPassedOver, 1);
}

TEST(ExifToolAnswer, DocumentsBecomeFixesAndAccelerations) {
  // Two fixes come out, Doc1 and Doc2. Doc5 has no longitude and Doc6 an unreadable latitude, and
  // DocX, the Other group and the bare line give nothing.
  const ExifToolRead r = ParseExifToolArgs(
      "-Main:Duration=5.005\n-Main:CreateDate=2024:05:31 12:34:00\n-Main:Warning=[minor] odd box\n"
      "-Doc1:SampleTime=0.5\n-Doc1:GPSLatitude=37.5\n-Doc1:GPSLongitude=127.25\n-Doc1:GPSSpeed=10\n"
      "-Doc1:GPSSpeedRef=N\n-Doc1:GPSDateTime=2024:05:31 12:34:00.50Z\n-Doc1:GPSAltitude=12.5\n"
      "-Doc2:GPSLatitude=37.6\n-Doc2:GPSLongitude=127.3\n-Doc2:GPSVelocityEast=3\n-Doc2:GPSVelocityNorth=4\n"
      "-Doc3:SampleTime=0.7\n-Doc3:Acceleration=0 9.80665 -4.903325\n"
      "-Doc4:SampleTime=0.8\n-Doc4:Accelerometer=0.5 1 0\n"
      "-Doc5:GPSLatitude=37.7\n"  // no longitude: no fix
      "-Doc6:GPSLatitude=abc\n-Doc6:GPSLongitude=1\n"
      "-DocX:GPSLatitude=1\n-Other:GPSLatitude=1\nnot a line\n");
  EXPECT_DOUBLE_EQ(r.durationS, 5.005);
  // CreateDate has no zone and is taken as UTC.
  EXPECT_EQ(r.createUtcMs, kStartMs);
  EXPECT_EQ(r.warning, "[minor] odd box");
  ASSERT_EQ(r.fixes.size(), 2u);
  EXPECT_DOUBLE_EQ(r.fixes[0].clipSeconds, 0.5);
  EXPECT_NEAR(r.fixes[0].speedKmh, 18.52, 1e-9);
  EXPECT_EQ(r.fixes[0].utcMs, kStartMs + 500);
  EXPECT_DOUBLE_EQ(r.fixes[0].altitudeM, 12.5);
  EXPECT_TRUE(std::isnan(r.fixes[1].clipSeconds));
  // Doc2 has no speed, so it comes from the east and north velocities: 3 and 4 give 5 m/s, which
  // is 18 km/h.
  EXPECT_NEAR(r.fixes[1].speedKmh, 18, 1e-9);
  ASSERT_EQ(r.accelerations.size(), 2u);
  // Acceleration is read in m/s² and divided by 9.80665, so 9.80665 gives 1 G and −4.903325 gives
  // −0.5. Accelerometer values are taken as G as they stand.
  EXPECT_NEAR(r.accelerations[0].y, 1, 1e-12);
  EXPECT_NEAR(r.accelerations[0].z, -0.5, 1e-12);
  EXPECT_DOUBLE_EQ(r.accelerations[1].x, 0.5);
}

// A tiny MP4 the container walk takes: a movie header with its length and
// creation time, no pictures.
Bytes Mp4(int64_t durationS, int64_t createdUnixS) {
  // Movie header body: version and flags, then the creation time shifted from Unix seconds to the
  // header's 1904-based count, modification time 0, timescale 1000 and the duration in
  // thousandths, padded with 80 bytes to 100.
  Bytes mvhd = Cat({Be32(8 + 100), Text("mvhd"), Fill(4), Be32(createdUnixS + 2082844800), Be32(0), Be32(1000),
                    Be32(durationS * 1000), Fill(80)});
  // A 16-byte ftyp box, then a moov box holding only the movie header.
  return Cat({Be32(8 + 8), Text("ftyp"), Text("isom"), Be32(0), Be32(8 + mvhd.size()), Text("moov"), mvhd});
}

// A stand-in for exiftool: a shell script in the scratch folder.
std::string Script(const ScratchDir& dir, const std::string& name, const std::string& body) {
  // The file starts with the shebang line so it runs as a program, and it is made executable
  // before its path goes to a session.
  const std::string path = dir.Write(name, Text("#!/bin/sh\n" + body));
  ::chmod(path.c_str(), 0755);
  return path;
}
// Answers each request with what `answer` prints, then "{ready}". Like
// exiftool with -stay_open, it keeps waiting for requests when its input
// ends, until told "-stay_open False".
std::string Answering(const ScratchDir& dir, const std::string& answer) {
  // Reads lines for ever. When input runs dry it sleeps 10 ms and tries again; on '-execute' it
  // runs the answer and prints {ready}; on a line that is exactly False it exits.
  return Script(dir, "answering.sh",
                "while :; do\n  if ! IFS= read -r line; then sleep 0.01; continue; fi\n"
                "  if [ \"$line\" = -execute ]; then " + answer + "; echo '{ready}'; fi\n"
                "  [ \"$line\" = False ] && exit 0\ndone\n");
}

TEST(OtherCameraGps, BadGpsFilesGiveADefinedRowAndAClearWord) {
  ScratchDir dir;
  // The helper answers with nothing but {ready}, so any fix in these clips comes from the GPS file
  // beside it; 5000 is the answer wait in ms.
  ExifToolSession nothing(Answering(dir, "true"), 5000);
  // fix0 and fix3 are at seconds 0 and 3 of the clip, dayLater at the same time one day on, and
  // afterEnd at 9 s, past the 5 s clip.
  const std::string fix0 = Rmc("GPRMC,123400.00,A,3733.120000,N,12701.500000,E,10.00,90.0,310524,,,A");
  const std::string fix3 = Rmc("GPRMC,123403.00,A,3733.120000,N,12701.500000,E,10.00,90.0,310524,,,A");
  const std::string dayLater = Rmc("GPRMC,123400.00,A,3733.120000,N,12701.500000,E,10.00,90.0,010624,,,A");
  const std::string afterEnd = Rmc("GPRMC,123409.00,A,3733.120000,N,12701.500000,E,10.00,90.0,310524,,,A");
  const struct {
    const char* name;
    const char* sidecar;
    std::string text;
    const char* seconds;
    const char* words;  // in DescribeDamage; "" when nothing is said
  } cases[] = {
      {"a.mp4", "a.nmea", fix0 + "\nnonsense\n\x7f\x45LF\n" + fix3 + "\n", "37.552 - - 37.552", ""},
      {"b.MP4", "b.GPS", "$GPGSV,1,1,00*79\n" + Rmc("GPRMC,123400.00,V,,,,,,,310524,,,N") + "\n", "", ""},
      {"c.mp4", "c.gps", dayLater + "\n", "", "1 fix of the nmea file dated outside the clip left out"},
      {"d.mp4", "d.nmea", fix0 + "\n" + afterEnd + "\n", "37.552", "1 fix of the nmea file dated outside the clip"},
      {"e.mp4", "e.gpx", "<gpx><trk><trkseg><trkpt lat=\"91\" lon=\"0\"><time>2024-05-31T12:34:00Z</time></trkpt>",
       "-", "1 fix off the earth"},
      {"f.mp4", "f.gpx", std::string("\0\0\0binary", 9), "", ""},
  };
  // Each clip is a 5 s MP4 created at kStartMs, with a GPS file of the same stem beside it.
  for (const auto& c : cases) {
    const std::string clip = dir.Write(c.name, Mp4(5, kStartMs / 1000));
    dir.Write(c.sidecar, Text(c.text));
    TelemetrySource source = TelemetrySource::OfClip(clip);
    // Every case uses the one session, which the start count at the end checks.
    source.exiftool = &nothing;
    const ReadResult r = ReadClipTelemetry(source, kToday);
    ASSERT_EQ(r.status, ReadStatus::kOk) << c.name;
    EXPECT_EQ(Seconds(r.telemetry), c.seconds) << c.name;
    // The flag follows from the file being there, even where no fix is placed.
    EXPECT_TRUE(r.telemetry.gpsBlockFound) << c.name << ": the GPS file is there";
    const std::string words = DescribeDamage(r.telemetry, clip);
    // An empty expectation means the description must be empty; otherwise it must hold the words.
    if (*c.words == '\0')
      EXPECT_EQ(words, "") << c.name;
    else
      EXPECT_NE(words.find(c.words), std::string::npos) << c.name << ": " << words;
  }
  EXPECT_EQ(nothing.Starts(), 1) << "one exiftool for every clip";
}

TEST(OtherCameraGps, AMissingDyingOrHangingExifToolIsSaidAndNeverWaitedOnLong) {
  ScratchDir dir;
  const std::string clip = dir.Write("clip.mp4", Mp4(5, kStartMs / 1000));
  // A name holding a newline, which must be refused before any exiftool is started for it.
  const std::string odd = dir.Write("line\nbreak.mp4", Mp4(5, kStartMs / 1000));
  ExifToolSession missing(dir.path() + "/no-such-exiftool", 500);
  // Exits with status 3 after reading the first request line, without answering.
  ExifToolSession dying(Script(dir, "dying.sh", "read -r line; exit 3\n"), 500);
  // Never answers; its 300 ms wait is far shorter than its 30 s sleep.
  ExifToolSession hanging(Script(dir, "hanging.sh", "exec sleep 30\n"), 300);
  ExifToolSession answering(Answering(dir, "echo -Doc1:GPSLatitude=1; echo -Doc1:GPSLongitude=2"), 5000);
  const struct {
    const char* name;
    ExifToolSession* session;
    const std::string& path;
    ReadStatus status;
    const char* words;
  } cases[] = {
      {"missing", &missing, clip, ReadStatus::kHelperMissing, "libimage-exiftool-perl"},
      {"dying", &dying, clip, ReadStatus::kHelperFailed, "exiftool went away"},
      {"hanging", &hanging, clip, ReadStatus::kHelperFailed, "exiftool gave no answer in 300 ms"},
      {"line break", &answering, odd, ReadStatus::kNameRefused, "holds a line break"},
  };
  missing.Warm();  // found missing ahead: the reads say so as before
  for (const auto& c : cases) {
    // Each case reads twice, so the second read shows how a session behaves after a failure: a
    // dead helper is started again, and a missing one is still reported.
    for (int twice = 0; twice < 2; ++twice) {
      TelemetrySource source = TelemetrySource::OfClip(c.path);
      source.exiftool = c.session;
      const auto start = std::chrono::steady_clock::now();
      const ReadResult r = ReadClipTelemetry(source, kToday);
      // The hanging helper would hold a read for 30 s; this bound shows the 300 ms wait ends it.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
      EXPECT_EQ(r.status, c.status) << c.name;
      EXPECT_NE(DescribeFailure(r, c.path).find(c.words), std::string::npos) << DescribeFailure(r, c.path);
    }
  }
  EXPECT_EQ(missing.Starts(), 0);
  EXPECT_EQ(dying.Starts(), 2) << "a new exiftool after one died";
  EXPECT_EQ(answering.Starts(), 0) << "the refused name never reached exiftool";

  // A GPS file beside the clip still gives the fixes when exiftool is missing.
  dir.Write("clip.gpx", Text("<trkpt lat=\"1\" lon=\"2\"><time>2024-05-31T12:34:01Z</time></trkpt>"));
  // clip.gpx dates its point 1 s after the clip's start, so the track is '-' then 1. The read is
  // kOk though the session still has no helper.
  TelemetrySource source = TelemetrySource::OfClip(clip);
  source.exiftool = &missing;
  const ReadResult r = ReadClipTelemetry(source, kToday);
  EXPECT_EQ(r.status, ReadStatus::kOk);
  EXPECT_EQ(Seconds(r.telemetry), "- 1");
  // The answering one reads a clip, and its fix is the clip's.
  TelemetrySource plain = TelemetrySource::OfClip(dir.Write("other.mp4", Mp4(5, 0)));
  plain.exiftool = &answering;
  const ReadResult read = ReadClipTelemetry(plain, kToday);
  EXPECT_EQ(Seconds(read.telemetry), "1");
  EXPECT_EQ(read.telemetry.gpsFrom, "exiftool");
}

// Reads /proc/<pid>/stat, where the state letter follows the ')' that closes the command name;
// rfind takes the last ')' since the name may hold one. No file means the process is gone, and
// 'Z', a zombie, counts as not running.
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// exiftool is kept for the whole card whichever thread reads a clip (the
// window reads on a worker that ends after one clip), and it never outlives a
// program that was killed: it would wait for requests for ever.
TEST(OtherCameraGps, TheHelperLivesWithTheSessionAndEndsWithTheProgram) {
  ScratchDir dir;
  const std::string clip = dir.Write("clip.mp4", Mp4(5, kStartMs / 1000));
  const std::string pidFile = dir.path() + "/helper.pid";
  // Each request makes the helper write its own PID into pidFile.
  const std::string helper = Answering(dir, "echo $$ > '" + pidFile + "'");

  ExifToolSession session(helper, 5000);
  TelemetrySource source = TelemetrySource::OfClip(clip);
  source.exiftool = &session;
  // Started ahead (the window does when it lists MP4 clips): the reads use
  // that one, and warming a running one starts nothing.
  session.Warm();
  EXPECT_EQ(session.Starts(), 1);
  // A read on a thread that ends at once, as the window's worker does, then one on this thread.
  std::thread([&] { ReadClipTelemetry(source, kToday); }).join();
  EXPECT_EQ(ReadClipTelemetry(source, kToday).status, ReadStatus::kOk);
  session.Warm();
  EXPECT_EQ(session.Starts(), 1) << "the worker's end did not end exiftool";

  // A program that dies without a word: its helper goes with it.
  std::remove(pidFile.c_str());
  // The child builds its own session and reads once, so its helper writes its PID, then leaves
  // with _exit, which runs no destructors.
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ExifToolSession own(helper, 5000);
    TelemetrySource s = source;
    s.exiftool = &own;
    ReadClipTelemetry(s, kToday);
    ::_exit(0);  // no destructor asks exiftool to stop
  }
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  pid_t helperPid = 0;
  // The PID the child's helper wrote; the file was removed before the fork, so it cannot be the
  // parent's helper.
  std::ifstream(pidFile) >> helperPid;
  ASSERT_GT(helperPid, 0);
  // Polls every 20 ms, for up to 3 s, until the helper is gone.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (Running(helperPid) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(Running(helperPid));
}

}  // namespace
}  // namespace brivan::telemetry
