// Trips: clip starts and lengths, the grouping rules, the distance and speed
// figures, and brivan-cli trips on the sample card.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <utime.h>

#include "catalogue/event_rules.h"
#include "catalogue/trips.h"
#include "support/telemetry_fixtures.h"
#include "media/ff_decoder.h"
#include "telemetry/clip_container.h"
#include "telemetry/clip_telemetry.h"
#include "telemetry/decode.h"
#include "telemetry/tag_search.h"
#include "telemetry/track_files.h"
#include "cli/trips_command.h"

namespace brivan::catalogue {
namespace {

using telemetry::testing::Bytes;
using telemetry::testing::Cat;
using telemetry::testing::GpsRecord;
using telemetry::testing::Le32;
using telemetry::testing::Be32;
using telemetry::testing::RecordBytes;
using telemetry::testing::Text;

// Microseconds in a second; every start, length and gap these tests hand the catalogue is in
// microseconds, so 60 s is 60 * kS.
constexpr int64_t kS = 1000000;

// ---- small clips, byte by byte ------------------------------------------------

Bytes Chunk(const char* id, const Bytes& data) {
  // A RIFF chunk is its four-letter id, then its data size as little-endian 32 bits, then the
  // data. An odd-sized body gets one zero pad byte that the size field does not count, so the next
  // chunk starts on an even offset.
  Bytes out = Cat({Text(id), Le32(static_cast<int64_t>(data.size())), data});
  if (data.size() % 2) out.push_back(0);
  return out;
}
// A LIST chunk holds its four-letter list type followed by its children, and is framed like any
// other chunk.
Bytes List(const char* type, const Bytes& children) { return Chunk("LIST", Cat({Text(type), children})); }

// A stream header: type, then scale, rate and length where FFmpeg reads them.
Bytes Strh(const char* type, uint32_t scale, uint32_t rate, uint32_t length) {
  // The fields follow the AVI stream header layout: type, handler, flags, priority and language,
  // initial frames, then scale, rate, start and length, then 20 bytes for buffer size, quality,
  // sample size and the frame rectangle. Length divided by rate over scale gives the stream's
  // seconds.
  return Chunk("strh", Cat({Text(type), Text("H264"), Le32(0), Le32(0), Le32(0), Le32(scale), Le32(rate), Le32(0),
                            Le32(length), Bytes(20, 0)}));
}

// An AVI clip of `frames` pictures at 30 per second (front and, with `rear`,
// rear), 22050 Hz sound, then its GPS chunk when given.
Bytes AviClip(uint32_t frames, const Bytes& gpsRecords = {}, bool gpsChunk = true) {
  // The main header's first field is microseconds per frame, about 1/30 s, and the total frame
  // count sits after 12 bytes of other fields. For example, 300 frames come to a 10 s clip and 450
  // to a 15 s clip.
  const Bytes avih = Chunk("avih", Cat({Le32(33333), Bytes(12, 0), Le32(frames), Bytes(36, 0)}));
  // The sound stream uses scale 2 over rate 44100, which is 22050 samples a second, so frames *
  // 735 samples last as long as the pictures (735 = 22050 / 30). The second video stream is the
  // rear camera.
  const Bytes hdrl = List("hdrl", Cat({avih, List("strl", Strh("vids", 1, 30, frames)),
                                       List("strl", Strh("auds", 2, 44100, frames * 735)),
                                       List("strl", Strh("vids", 1, 30, frames))}));
  // The movi list holds one 100-byte picture; the index chunk is zero-filled and only has to be
  // present.
  Bytes body = Cat({Text("AVI "), hdrl, List("movi", Chunk("00dc", Bytes(100, 7))), Chunk("idx1", Bytes(16, 0))});
  // With no records there is no GPS chunk at all, and those clips must fall back to the name or
  // the file time.
  if (!gpsRecords.empty()) {
    const Bytes block = Chunk("gps0", gpsRecords);
    // With gpsChunk false the GPS block is tucked inside a JUNK chunk. The container walk then
    // never names it, and the reader has to search the bytes for it.
    body = Cat({body, gpsChunk ? Chunk("gpsa", block) : Cat({Text("JUNK"), block})});
  }
  // The RIFF size covers everything after the size field, including the AVI form type.
  return Chunk("RIFF", body);
}

// Splits the value into high and low 32-bit halves, written high first, so the result is
// big-endian as QuickTime expects.
Bytes Be64(uint64_t v) { return Cat({Be32(static_cast<int64_t>(v >> 32)), Be32(static_cast<int64_t>(v & 0xFFFFFFFF))}); }
// A QuickTime atom is a 32-bit big-endian size that counts its own 8-byte header, then the
// four-letter type, then the payload.
Bytes Atom(const char* type, const Bytes& data) { return Cat({Be32(static_cast<int64_t>(8 + data.size())), Text(type), data}); }

// A MOV clip: pictures first, the movie header after them, then the GPS atom.
Bytes MovClip(int version, uint32_t timescale, uint64_t duration, const Bytes& gpsRecords) {
  // Version 0 of the movie header has 32-bit creation time, modification time and duration.
  // Version 1 widens those three to 64 bits and starts with a version byte of 1. The zero bytes
  // before the timescale hold the version and flags.
  const Bytes mvhd = version == 0
                         ? Atom("mvhd", Cat({Bytes(4, 0), Be32(0), Be32(0), Be32(timescale), Be32(static_cast<int64_t>(duration)), Bytes(80, 0)}))
                         : Atom("mvhd", Cat({Bytes{1, 0, 0, 0}, Be64(0), Be64(0), Be32(timescale), Be64(duration), Bytes(80, 0)}));
  // The moov atom comes after the 500-byte mdat and gpsa comes last, so the reader cannot assume
  // the header sits at the front. Duration over timescale gives seconds: 12500/1000 is 12.5 s and
  // 6000/600 is 10 s.
  return Cat({Atom("ftyp", Cat({Text("qt  "), Bytes(4, 0)})), Atom("mdat", Bytes(500, 3)), Atom("moov", mvhd),
              Atom("gpsa", Atom("gps0", gpsRecords))});
}

// A fix `metresNorth` north of 37.5 N 127 E.
telemetry::TGPSDATA FixAt(double metresNorth, int kmh = 50) {
  telemetry::TGPSDATA f;
  // One degree of latitude on a sphere of that radius is about 111195 m, so 20 m north adds about
  // 0.00018 degrees.
  f.dwLat = 37.5 + metresNorth / (6371008.8 * 3.14159265358979323846 / 180);  // a degree on the mean sphere
  f.dwLon = 127.0;
  f.usSpeed = kmh;
  // 'A' marks a valid fix; the tests set 'V' to make a fix void.
  f.byValid = 'A';
  return f;
}

// Only the hour, minute and second of the record's date and the validity byte are set here. Every
// other byte keeps RecordBytes' own defaults.
RecordBytes RecordOf(int hour, int minute, int second, uint8_t valid = 'A') {
  RecordBytes r;
  r.date[3] = static_cast<uint8_t>(hour);
  r.date[4] = static_cast<uint8_t>(minute);
  r.date[5] = static_cast<uint8_t>(second);
  r.tail[1] = valid;
  return r;
}

class Folder {
 public:
  // Creates any missing parent folders, writes the bytes, and only sets the file's access and
  // modification times when a nonzero time is given. Write failures are reported through
  // EXPECT_TRUE, not by the return value.
  QString Write(const QString& relative, const Bytes& bytes, int64_t mtimeSecs = 0) {
    const QString path = dir_.path() + "/" + relative;
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    f.close();
    if (mtimeSecs) {
      struct utimbuf t {static_cast<time_t>(mtimeSecs), static_cast<time_t>(mtimeSecs)};
      ::utime(QFile::encodeName(path).constData(), &t);
    }
    return path;
  }
  // Fills a ClipFile through the same StatClip call the catalogue uses, and reports any failure as
  // a test failure.
  ClipFile Stat(const QString& path) {
    ClipFile f;
    EXPECT_TRUE(StatClip(path, f)) << path.toStdString();
    return f;
  }
  QString path() const { return dir_.path(); }

 private:
  // The temporary folder and everything written under it are removed when the Folder goes out of
  // scope.
  QTemporaryDir dir_;
};

// Camera-clock microseconds for a day in May 2024: days since the epoch from DaysFromCivil, times
// 86400, plus the time of day, all scaled by kS.
int64_t Camera(int d, int h, int m, int s) { return ((telemetry::DaysFromCivil(2024, 5, d) * 86400) + h * 3600 + m * 60 + s) * kS; }

// ---- grouping ------------------------------------------------------------------

TEST(TripGrouping, Rules) {
  struct In {
    const char* name;
    int startS;
    int lengthS;
    const char* category;
  };
  struct Case {
    const char* what;
    int gapS;
    std::vector<In> clips;
    // Trip numbers start at 1 and are listed in the same order as the clips, not the order
    // GroupTrips sorts them into.
    std::vector<int> trips;  // expected trip of each clip, in the order given
  } cases[] = {
      {"back to back", 60, {{"a", 0, 60, "NORMAL"}, {"b", 60, 60, "NORMAL"}, {"c", 120, 60, "NORMAL"}}, {1, 1, 1}},
      {"exactly the gap joins, one second more splits", 60,
       {{"a", 0, 60, "NORMAL"}, {"b", 120, 60, "NORMAL"}, {"c", 241, 60, "NORMAL"}}, {1, 1, 2}},
      {"a gap of 0 still joins touching clips", 0, {{"a", 0, 10, "NORMAL"}, {"b", 10, 10, "NORMAL"}, {"c", 21, 5, "NORMAL"}}, {1, 1, 2}},
      {"overlaps join; the latest end counts, not the last clip's", 60,
       {{"long", 0, 300, "NORMAL"}, {"inside", 20, 10, "EVENT"}, {"after", 350, 60, "NORMAL"}}, {1, 1, 1}},
      {"every category joins a drive", 60,
       {{"a", 0, 60, "NORMAL"}, {"b", 60, 60, "EVENT"}, {"c", 120, 60, "MANUAL"}, {"d", 180, 60, "NORMAL"}}, {1, 1, 1, 1}},
      {"Parking only joins Parking and does not break a drive", 60,
       {{"d1", 0, 60, "NORMAL"}, {"p1", 30, 60, "PARKING"}, {"d2", 60, 60, "NORMAL"}, {"p2", 100, 60, "PARKING"}},
       {1, 2, 1, 2}},
      {"trips are numbered in start order", 60,
       {{"d2", 1000, 60, "NORMAL"}, {"p", 500, 60, "PARKING"}, {"d1", 0, 60, "NORMAL"}}, {3, 2, 1}},
      {"a damaged clip counts 0 s and still joins by its start", 60,
       {{"a", 0, 60, "NORMAL"}, {"broken", 100, 0, "NORMAL"}, {"b", 160, 60, "NORMAL"}, {"c", 300, 60, "NORMAL"}},
       {1, 1, 1, 2}},
  };
  // Worked cases: with gap 60, a ends at 60 and b starts at 120, a gap of exactly 60, so they
  // join. b ends at 180 and c starts at 241, 61 s later, so c starts trip 2. In the overlap case
  // the trip's end stays at long's 300, so after, at 350, is 50 s away and joins, although it is
  // 320 s past inside's end.
  for (const Case& c : cases) {
    std::vector<TripClip> clips;
    for (const In& in : c.clips) {
      TripClip t;
      t.file.name = t.file.path = QString::fromLatin1(in.name);
      t.startUs = in.startS * kS;
      t.durationUs = in.lengthS * kS;
      t.category = QString::fromLatin1(in.category);
      clips.push_back(t);
    }
    // GroupTrips writes each clip's trip number into the vector it is given, so the expected trips
    // are read back from clips, not from the returned list.
    const std::vector<Trip> trips = GroupTrips(clips, c.gapS * kS);
    for (size_t i = 0; i < c.clips.size(); ++i) {
      // Clips are found by path because the vector's order after grouping is not assumed.
      const auto it = std::find_if(clips.begin(), clips.end(), [&](const TripClip& t) { return t.file.path == c.clips[i].name; });
      EXPECT_EQ(it->trip, c.trips[i]) << c.what << ": " << c.clips[i].name;
    }
    for (const Trip& t : trips) {
      // Within a trip, clip indices must run in start order, and the trip's start must be its
      // first clip's start.
      for (size_t k = 1; k < t.clips.size(); ++k) EXPECT_LE(clips[t.clips[k - 1]].startUs, clips[t.clips[k]].startUs) << c.what;
      EXPECT_EQ(t.startUs, clips[t.clips.front()].startUs) << c.what;
    }
  }
}

// d1 skips the parked p1 and goes on to e, while p1 goes to p2. d2 ends at 180 and d3 starts at
// 500, past the 60 s gap, so d2 has no next clip. p2 is the last of the parked clips.
TEST(TripGrouping, NextClipOfTheSameTrip) {
  // A drive with a parked stretch beside it, then a second drive.
  const struct {
    const char* name;
    int startS;
    const char* category;
    const char* next;  // the clip to open ahead, "" for none
  } cases[] = {{"d1", 0, "NORMAL", "e"},   {"p1", 30, "PARKING", "p2"}, {"e", 60, "EVENT", "d2"},
               {"p2", 100, "PARKING", ""}, {"d2", 120, "NORMAL", ""},   {"d3", 500, "NORMAL", ""}};
  std::vector<TripClip> clips;
  for (const auto& c : cases) {
    TripClip t;
    t.file.path = QString::fromLatin1(c.name);
    t.startUs = c.startS * kS;
    t.durationUs = 60 * kS;
    t.category = QString::fromLatin1(c.category);
    clips.push_back(t);
  }
  const std::vector<Trip> trips = GroupTrips(clips, 60 * kS);
  for (const auto& c : cases) {
    const long i = ClipIndexOfPath(clips, c.name);
    ASSERT_GE(i, 0) << c.name;
    // A negative result means the clip ends its trip.
    const long next = NextClipInTrip(trips, clips, static_cast<size_t>(i));
    EXPECT_EQ(next < 0 ? QString() : clips[static_cast<size_t>(next)].file.path, QString::fromLatin1(c.next)) << c.name;
  }
  // A path not in the list gives -1.
  EXPECT_EQ(ClipIndexOfPath(clips, "elsewhere"), -1);
  // An index one past the end gives -1 rather than reading out of range.
  EXPECT_EQ(NextClipInTrip(trips, clips, clips.size()), -1);
}

TEST(TripGrouping, StartOfAClipFromItsNameGpsOrFileTime) {
  Folder dir;
  const int64_t mtime = 1717158896;  // 2024-05-31 12:34:56 UTC
  // The first record is void ('V'), so the first valid fix is at 09:15:31 as the second record, at
  // second 1 of the clip. The clip therefore starts one second earlier, at 09:15:30.
  Bytes fixes = Cat({GpsRecord(RecordOf(12, 0, 0, 'V')), GpsRecord(RecordOf(9, 15, 31)), GpsRecord(RecordOf(9, 15, 32))});
  RecordBytes noDate = RecordOf(9, 0, 0);
  // An 0xFF in the first date byte leaves this fix with no readable date, so it cannot date the
  // clip.
  noDate.date[0] = 0xFF;
  struct Case {
    const char* what;
    QString name;
    Bytes bytes;
    StartSource source;
    int64_t startUs;
    int64_t durationUs;
    const char* category;
  } cases[] = {
      {"the camera's clock in the name wins over GPS", "Normal/FILE240531_123400.AVI", AviClip(300, fixes),
       StartSource::kName, Camera(31, 12, 34, 0), 10 * kS, "NORMAL"},
      {"each prefix", "x/PARK240531_235959.avi", AviClip(300), StartSource::kName, Camera(31, 23, 59, 59), 10 * kS, "PARKING"},
      {"first valid fix, less its second in the clip", "Emergency/clip.AVI", AviClip(450, fixes), StartSource::kGps,
       Camera(31, 9, 15, 30), 15 * kS, "EVENT"},
      {"a GPS block the structure does not show is searched for", "Normal/clip2.AVI", AviClip(300, fixes, false),
       StartSource::kGps, Camera(31, 9, 15, 30), 10 * kS, "NORMAL"},
      {"MOV: the movie header's length, the GPS atom after it", "Manual/clip.MOV", MovClip(0, 1000, 12500, fixes),
       StartSource::kGps, Camera(31, 9, 15, 30), 12500000, "MANUAL"},
      {"a clip without GPS uses its file time less its length", "Parking/clip.mov", MovClip(1, 600, 6000, GpsRecord(noDate)),
       StartSource::kFileTime, -1, 10 * kS, "PARKING"},
      {"a name with an impossible date is not a time", "FILE240231_120000.AVI", AviClip(300), StartSource::kFileTime, -1,
       10 * kS, "NORMAL"},
      {"a damaged clip counts 0 s", "Normal/FILE240531_130000.AVI", Cat({Text("RIFF"), Le32(16), Text("AVI LIST")}), StartSource::kName,
       Camera(31, 13, 0, 0), 0, "NORMAL"},
  };
  // The file time is turned into a date and time of day with localtime_r, then counted with the
  // same DaysFromCivil arithmetic as Camera(). The expected start therefore follows the test
  // machine's time zone.
  std::tm local{};
  const auto t = static_cast<std::time_t>(mtime);
  localtime_r(&t, &local);
  const int64_t localFileUs =
      (telemetry::DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400 + local.tm_hour * 3600 +
       local.tm_min * 60 + local.tm_sec) * kS;
  for (const Case& c : cases) {
    // Every case is written with the same modification time, so only the name and contents decide
    // which start source wins.
    const TripClip clip = ReadTripClip(dir.Stat(dir.Write(c.name, c.bytes, mtime)));
    EXPECT_EQ(clip.startSource, c.source) << c.what;
    // A negative expected start stands for a file-time start: the file time less the clip's
    // length. For example, the version 1 MOV is 10 s long, so it starts 10 s before its file time.
    EXPECT_EQ(clip.startUs, c.startUs >= 0 ? c.startUs : localFileUs - c.durationUs) << c.what;
    EXPECT_EQ(clip.durationUs, c.durationUs) << c.what;
    // The damaged AVI is the only case with a zero length, and it is also the only one expected to
    // have an unknown duration.
    EXPECT_EQ(clip.durationKnown, c.durationUs > 0) << c.what;
    EXPECT_EQ(clip.category.toStdString(), c.category) << c.what;
  }
}

TEST(TripGrouping, NameTimes) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"FILE240531_123456.AVI", true}, {"EMER991231_235959.MOV", true}, {"MANU240229_000000_F.avi", true},
               {"file240531_123456.AVI", false}, {"FILE230229_120000.AVI", false}, {"FILE241301_120000.AVI", false},
               {"FILE240531_240000.AVI", false}, {"FILE240531-123456.AVI", false}, {"FILE24053_1234567.AVI", false},
               {"FILE240531_12345", false}, {"REC_240531_123456.AVI", false}};
  // The rejected names cover a lowercase prefix, 29 February in a non-leap year, month 13, hour
  // 24, a dash instead of the underscore, misplaced digits, a cut-off name and an unknown prefix.
  // A suffix after the time, as in _F, is still accepted.
  for (const auto& c : cases) {
    int64_t secs = 0;
    EXPECT_EQ(ClipNameTime(QString::fromLatin1(c.name), &secs), c.ok) << c.name;
  }
  int64_t secs = 0;
  ASSERT_TRUE(ClipNameTime("EMER991231_235959.MOV", &secs));
  // A two-digit year of 99 reads as 2099.
  EXPECT_EQ(CameraTimeText(secs * kS), "2099-12-31T23:59:59");
}

// A missing file, a negative value, text that is not a number, or a TRIPGAP outside [CONF] all
// give the 60 s default. A gap of 0 is kept as given.
TEST(TripGrouping, GapFromTheSettingsFile) {
  Folder dir;
  const struct {
    const char* ini;
    int gap;
  } cases[] = {{nullptr, 60}, {"[CONF]\nTRIPGAP=90\n", 90}, {"[CONF]\nTRIPGAP=0\n", 0}, {"[CONF]\nTRIPGAP=-5\n", 60},
               {"[CONF]\nTRIPGAP=soon\n", 60}, {"[LANG]\nTRIPGAP=90\n", 60}};
  int n = 0;
  for (const auto& c : cases) {
    const QString path = dir.path() + "/conf" + QString::number(n++) + ".ini";
    if (c.ini) dir.Write(path.mid(dir.path().size() + 1), Text(c.ini));
    // The path goes through QFile::encodeName so that it reaches the reader in the file system's
    // 8-bit encoding.
    EXPECT_EQ(ReadTripGapSeconds(QFile::encodeName(path).toStdString()), c.gap) << (c.ini ? c.ini : "no file");
  }
}

// Defaults are a 1.0 G knock, 12 km/h per second of braking and a speed limit of 0. A zero or
// negative knock or brake value falls back to its default, as do text values and keys outside
// [EVENTS]. A negative speed gives 0.
TEST(TripEvents, RulesFromTheSettingsFile) {
  Folder dir;
  const struct {
    const char* ini;
    double knockG, brake;
    int speed;
  } cases[] = {{nullptr, 1.0, 12, 0},
               {"[EVENTS]\nKNOCKG=2.5\nBRAKEKMHS=8\nSPEEDKMH=100\n", 2.5, 8, 100},
               {"[EVENTS]\nKNOCKG=0\nBRAKEKMHS=-3\nSPEEDKMH=-1\n", 1.0, 12, 0},
               {"[EVENTS]\nKNOCKG=hard\nSPEEDKMH=0\n", 1.0, 12, 0},
               {"[CONF]\nKNOCKG=3\n", 1.0, 12, 0}};
  int n = 0;
  for (const auto& c : cases) {
    const QString path = dir.path() + "/events" + QString::number(n++) + ".ini";
    if (c.ini) dir.Write(path.mid(dir.path().size() + 1), Text(c.ini));
    const telemetry::EventRules rules = ReadEventRules(QFile::encodeName(path).toStdString());
    EXPECT_DOUBLE_EQ(rules.knockG, c.knockG) << (c.ini ? c.ini : "no file");
    EXPECT_DOUBLE_EQ(rules.brakeKmhPerS, c.brake) << (c.ini ? c.ini : "no file");
    EXPECT_EQ(rules.speedKmh, c.speed) << (c.ini ? c.ini : "no file");
  }
}

// ---- figures ---------------------------------------------------------------------

int Count(const std::string& text, const std::string& what) {
  // The search restarts one character past each match, so matches that overlap are counted too.
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Clip 2's fix 3 has an impossible speed but still counts as a place. The six fixes are four from
// clip 1 and clip 2's first and last, and the distance reaches 360 m through it. Its speed is left
// out, which leaves 60 as the top.
TEST(TripFigures, DistanceLeavesOutBadFixesAndSteps) {
  // Clip 1 drives north at 20 m/s for 5 s; its fix 2 jumps 50 km away.
  // Clip 2 starts 10 s after clip 1 and goes on from 300 m; one fix has no
  // usable date, one is void, one claims an impossible speed.
  std::vector<TripClip> clips(2);
  clips[0].startUs = 0;
  clips[1].startUs = 10 * kS;
  telemetry::ClipTelemetry a, b;
  for (int k = 0; k < 5; ++k) a.gps.push_back(FixAt(20.0 * k, 40 + k));
  a.gps[2] = FixAt(50000, 90);
  a.gpsDateUsable.assign(5, true);
  for (int k = 0; k < 4; ++k) b.gps.push_back(FixAt(300 + 20.0 * k, 60));
  b.gps[1].dwLat += 0.1;  // no date: left out even though it is far off
  b.gpsDateUsable = {true, false, true, true};
  b.gps[2].byValid = 'V';
  b.gps[2].dwLon = 0;
  b.gps[3].usSpeed = 65279;
  Trip trip;
  trip.clips = {0, 1};
  // Telemetry is given one entry per clip of the trip, in trip order, next to the full clip list
  // the trip indexes into.
  const TripFigures f = FiguresOfTrip(trip, clips, {a, b});
  // 0 → 20 → (40 left out) → 60 → 80, then 80 → 300 over 6 s, 300 → 360.
  EXPECT_NEAR(f.distanceM, 80 + 220 + 60, 0.5);
  EXPECT_EQ(f.maxKmh, 60);
  EXPECT_EQ(f.fixes, 6);

  // A jump between two clips that only a plane makes is left out as a step.
  clips[1].startUs = 5 * kS;
  b.gps.assign(2, FixAt(100000));
  b.gpsDateUsable.assign(2, true);
  EXPECT_NEAR(FiguresOfTrip(trip, clips, {a, b}).distanceM, 80, 0.5);
}

// A drive of two clips of ten fixes, 20 m a second to the north, the second
// clip going on from the first; then one bad fix or two put 1 degree (111 km)
// away, or given a date the camera could not read. The distance, the map's
// route and the GPX, KML and CSV files leave out the same fixes, and the
// route never reaches the bad place.
TEST(TripFigures, RouteAndTrackFilesLeaveOutTheFixesTheDistanceLeavesOut) {
  struct Bad {
    size_t clip, fix;
  };
  const struct {
    const char* what;
    std::vector<Bad> bad;
    bool dateUnread;   // the bad fixes' date could not be read
    // The clean drive runs 0 to 380 m in 19 steps of 20 m. Dropping a fix in the middle keeps 380
    // because the fixes lie on a straight line north. Dropping the first or the last fix leaves
    // 360.
    double distanceM;  // what the clean drive of 380 m comes to
  } cases[] = {
      {"1 degree north in the middle of a clip", {{0, 4}}, false, 380},
      {"1 degree off as the drive starts", {{0, 0}}, false, 360},
      {"1 degree off as the drive ends", {{1, 9}}, false, 360},
      {"the second clip's first fix 1 degree off", {{1, 0}}, false, 380},
      {"two fixes 1 degree off together", {{1, 3}, {1, 4}}, false, 380},
      {"a fix 1 degree off with a date the camera could not read", {{0, 6}}, true, 380},
  };
  // The day count is used exactly as the camera's fixes carry it. Each fix's sUTC adds its time of
  // day as a fraction of 86400 s, starting at 12:00:00 and rising one second per fix, ten per
  // clip.
  const double day = 45443;  // 2024-05-31, as the camera's fixes carry it
  const bool gpsbabel = !QStandardPaths::findExecutable("gpsbabel").isEmpty();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TripClip> clips(2);
    clips[0].startUs = 0;
    clips[1].startUs = 10 * kS;
    clips[0].file.path = "/card/Normal/FILE240531_120000.AVI";
    clips[1].file.path = "/card/Emergency/EMER240531_120010.AVI";
    std::vector<telemetry::ClipTelemetry> gps(2);
    for (size_t i = 0; i < 2; ++i) {
      for (int k = 0; k < 10; ++k) {
        telemetry::TGPSDATA f = FixAt(20.0 * (static_cast<int>(i) * 10 + k), 72);
        f.sUTC = day + (12 * 3600 + static_cast<int>(i) * 10 + k) / 86400.0;
        gps[i].gps.push_back(f);
      }
      gps[i].gpsDateUsable.assign(10, true);
    }
    std::set<std::pair<size_t, int>> left;
    for (const Bad& b : c.bad) {
      // Bad fixes move by a whole degree, north on even fix numbers and south on odd ones, and
      // half a degree east. That lets the checks below look for 38. or 36. latitudes.
      gps[b.clip].gps[b.fix].dwLat += b.fix % 2 ? -1.0 : 1.0;
      gps[b.clip].gps[b.fix].dwLon += 0.5;
      if (c.dateUnread) gps[b.clip].gpsDateUsable[b.fix] = false;
      left.insert({b.clip, static_cast<int>(b.fix)});
    }
    Trip trip;
    trip.clips = {0, 1};

    const TripFigures figures = FiguresOfTrip(trip, clips, gps);
    EXPECT_NEAR(figures.distanceM, c.distanceM, 0.5);
    // Each bad fix is removed once from the 20 fixes; the set holds clip and fix pairs.
    EXPECT_EQ(figures.fixes, 20 - static_cast<int>(left.size()));

    // The map's route: every fix but the bad ones, each at its second.
    const std::vector<telemetry::RouteLeg> legs = RouteLegsOfTrip(trip, clips, gps);
    ASSERT_EQ(legs.size(), 2u);
    std::set<std::pair<size_t, int>> drawn;
    for (size_t i = 0; i < legs.size(); ++i)
      for (const telemetry::RoutePoint& p : legs[i]) {
        // A route point's second is its fix's index in the clip, so the drawn set can be compared
        // with the left-out pairs.
        drawn.insert({i, p.second});
        EXPECT_LT(std::abs(p.lat - 37.5), 0.01) << "leg " << i << " second " << p.second;
        EXPECT_EQ(p.lon, 127.0);
      }
    // Every point drawn stays within 0.01 degree of 37.5 N and exactly at 127 E, so no bad fix has
    // reached the map.
    EXPECT_EQ(drawn.size(), 20 - left.size());
    for (const auto& fix : left) EXPECT_FALSE(drawn.count(fix)) << fix.first << ":" << fix.second;

    // The files hold the same fixes.
    const std::vector<telemetry::Track> track = {TrackOfTrip(trip, clips, gps, "Trip 1")};
    std::ostringstream gpx, kml, csv;
    telemetry::WriteGpxTracks(gpx, track);
    telemetry::WriteKmlTracks(kml, track);
    telemetry::WriteCsvTracks(csv, track);
    EXPECT_EQ(Count(gpx.str(), "<trkpt "), static_cast<int>(drawn.size()));
    // Every written point carries a time in the 12:00 minute, built from sUTC.
    EXPECT_EQ(Count(gpx.str(), "<time>2024-05-31T12:00:"), static_cast<int>(drawn.size()));
    EXPECT_EQ(Count(gpx.str(), "lat=\"38."), 0);
    EXPECT_EQ(Count(gpx.str(), "lat=\"36."), 0);
    // KML writes coordinates as longitude,latitude, so each good point shows ,37.5 after its
    // longitude.
    EXPECT_EQ(Count(kml.str(), ",37.5"), static_cast<int>(drawn.size()));
    EXPECT_EQ(Count(kml.str(), ",38.") + Count(kml.str(), ",36."), 0);
    std::istringstream rows(csv.str());
    std::string row;
    std::getline(rows, row);
    EXPECT_EQ(row, "track,clip,second,time,lat,lon,speed_kmh,altitude");
    std::set<std::pair<size_t, int>> written;
    while (std::getline(rows, row)) {
      const QStringList cells = QString::fromStdString(row).split(',');
      ASSERT_EQ(cells.size(), 8) << row;
      EXPECT_EQ(cells[0], "Trip 1");
      // The clip column holds the clip's path, and only clip 2's path has EMER. That gives the
      // same clip and second pairs as the drawn route.
      written.insert({cells[1].contains("EMER") ? 1u : 0u, cells[2].toInt()});
      EXPECT_TRUE(cells[4].startsWith("37.5")) << row;
    }
    EXPECT_EQ(written, drawn);

    // A GPX reader other than ours takes the file and finds the same points.
    if (!gpsbabel) continue;
    QTemporaryDir dir;
    QFile file(dir.path() + "/trip.gpx");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(gpx.str()));
    file.close();
    QProcess babel;
    babel.start("gpsbabel", {"-t", "-i", "gpx", "-f", file.fileName(), "-o", "unicsv,utc=0", "-F", "-"});
    ASSERT_TRUE(babel.waitForFinished(30000));
    EXPECT_EQ(babel.exitCode(), 0) << babel.readAllStandardError().toStdString();
    // Empty lines are dropped and the first line is unicsv's header, so the rest are points.
    const QStringList lines = QString::fromUtf8(babel.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.size() - 1, static_cast<int>(drawn.size())) << lines.join('\n').toStdString();
    // The second column of each row is checked against the 37.5 latitudes that were written.
    for (const QString& line : lines.mid(1)) EXPECT_TRUE(line.section(',', 1, 1).startsWith("37.5")) << line.toStdString();
  }
}

// ---- the sample card ---------------------------------------------------------------

const QString kCard = QStringLiteral(BRIVAN_TESTCARD_DIR);

TEST(TripCard, HeadersAgreeWithFFmpegAndThePlayersSearch) {
  if (!QFileInfo(kCard + "/Normal").isDir()) GTEST_SKIP() << "no sample card";
  const std::vector<ClipFile> files = ScanSubFolders(kCard + "/");
  // The sample card holds nine clips across its category folders.
  ASSERT_EQ(files.size(), 9u);
  for (const ClipFile& file : files) {
    const std::string path = QFile::encodeName(file.path).toStdString();
    media::TFFDecoder probe;
    ASSERT_TRUE(probe.LoadFile(path)) << path;
    std::string error;
    auto source = telemetry::FileSource::Open(path, &error);
    ASSERT_TRUE(source) << error;
    const telemetry::ClipLayout layout = telemetry::ReadClipLayout(*source, telemetry::ClipKindOf(path), true);
    // The length read from the container headers must match FFmpeg's within 1 ms.
    EXPECT_NEAR(layout.durationUs, probe.DurationUs(), 1000) << path;
    // The GPS and G positions taken from the layout must equal what a search of the whole file
    // finds.
    EXPECT_EQ(layout.gpsTag, telemetry::FindTelemetryTags(*source).gps) << path;
    EXPECT_EQ(layout.gTag, telemetry::FindTelemetryTags(*source).g) << path;
  }
}

// The trips' read takes the G block with the GPS block: the sample card's
// Emergency clip holds its knock in the middle, the other clips none, and
// the samples are the ones the player's full read finds.
TEST(TripCard, EventsOfTheTripsComeFromTheirOwnRead) {
  if (!QFileInfo(kCard + "/Normal").isDir()) GTEST_SKIP() << "no sample card";
  std::vector<TripClip> clips;
  const std::vector<Trip> trips = ScanTrips(ScanSubFolders(kCard + "/"), kDefaultTripGapSeconds, &clips);
  const double today = telemetry::LocalTodayDays();
  int knocks = 0;
  for (const Trip& trip : trips) {
    std::vector<telemetry::ClipTelemetry> read;
    // Each trip's clips are read in trip order, so read[k] goes with trip.clips[k] as EventsOfTrip
    // expects.
    for (size_t i : trip.clips) read.push_back(ReadClipGpsAndG(clips[i].file.path, today));
    const auto events = EventsOfTrip(trip, clips, read, telemetry::EventRules{});
    ASSERT_EQ(events.size(), trip.clips.size());
    for (size_t k = 0; k < trip.clips.size(); ++k) {
      const TripClip& c = clips[trip.clips[k]];
      SCOPED_TRACE(c.file.name.toStdString());
      const std::string path = QFile::encodeName(c.file.path).toStdString();
      const telemetry::ReadResult full = telemetry::ReadClipTelemetry(telemetry::TelemetrySource::OfClip(path), today);
      // The lighter read must find as many samples and fixes as the player's full read of the same
      // clip.
      EXPECT_EQ(read[k].samples.size(), full.telemetry.samples.size());
      EXPECT_EQ(read[k].gps.size(), full.telemetry.gps.size());
      int clipKnocks = 0;
      for (const telemetry::ClipEvent& e : events[k]) {
        if (e.kind != telemetry::EventKind::kKnock) continue;
        ++clipKnocks;
        // About 6 G from the front, in the middle of the clip.
        EXPECT_GT(e.size, 5.0);
        // The knock's time is checked against half the clip's length, with 0.2 s either side.
        EXPECT_NEAR(static_cast<double>(e.us), c.durationUs / 2.0, 200'000.0);
      }
      EXPECT_EQ(clipKnocks, c.category == QLatin1String("EVENT") ? 1 : 0);
      knocks += clipKnocks;
    }
  }
  // At least one knock must turn up across the card, so the test cannot pass with none found.
  EXPECT_GE(knocks, 1);
}

struct CommandRun {
  int code;
  std::string out;
  std::string err;
};

// Runs the trips command in process and captures its exit code, its standard output and its error
// output.
CommandRun Trips(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = cli::TripsCommand(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(TripCard, TsvAndClips) {
  if (!QFileInfo(kCard + "/Normal").isDir()) GTEST_SKIP() << "no sample card";
  const std::string card = QFile::encodeName(kCard).toStdString();
  CommandRun run = Trips({card});
  // Each row gives the trip number, start, end, clip count, metres and top km/h, separated by
  // tabs.
  ASSERT_EQ(run.code, 0) << run.err;
  // The drive, then two parked stretches 2 and 5 minutes apart. The drive's
  // 70 fixes cover about 931 m at up to 80 km/h; the parked car reads 1 km/h.
  EXPECT_EQ(run.out,
            "1\t2024-05-31T12:34:00\t2024-05-31T12:35:10\t7\t931\t80\n"
            "2\t2024-05-31T12:37:10\t2024-05-31T12:37:20\t1\t0\t1\n"
            "3\t2024-05-31T12:42:20\t2024-05-31T12:42:30\t1\t0\t1\n");

  // With a 300 s gap the two parked stretches, 12:37:20 to 12:42:20, join into one trip. There are
  // then 2 trip rows plus 9 clip rows: row 0 heads trip 1, rows 1 to 7 are its clips, row 8 heads
  // trip 2, and rows 9 and 10 are its clips.
  run = Trips({"--gap", "300", "--clips", card});
  ASSERT_EQ(run.code, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 2u + 9u) << run.out;
  EXPECT_EQ(rows[0].substr(0, 2), "1\t");
  // A clip row holds its trip, its start, its length in seconds, its category and its path.
  EXPECT_EQ(rows[3], "1\t2024-05-31T12:34:20\t10.0\tEVENT\t" + card + "/Emergency/EMER240531_123420.AVI");
  EXPECT_EQ(rows[5], "1\t2024-05-31T12:34:40\t10.0\tMANUAL\t" + card + "/Manual/MANU240531_123440.MOV");
  EXPECT_EQ(rows[8], "2\t2024-05-31T12:37:10\t2024-05-31T12:42:30\t2\t0\t1");
  EXPECT_EQ(rows[10], "2\t2024-05-31T12:42:20\t10.0\tPARKING\t" + card + "/Parking/PARK240531_124220.AVI");

  // One clip alone: its 10 fixes cover 198 m.
  run = Trips({"--format=tsv", card + "/Manual/MANU240531_123440.MOV"});
  EXPECT_EQ(run.out, "1\t2024-05-31T12:34:40\t2024-05-31T12:34:50\t1\t198\t80\n");
}

TEST(TripCard, JsonGpxKml) {
  if (!QFileInfo(kCard + "/Normal").isDir()) GTEST_SKIP() << "no sample card";
  const std::string card = QFile::encodeName(kCard).toStdString();
  CommandRun run = Trips({"--format", "json", card});
  ASSERT_EQ(run.code, 0) << run.err;
  const QJsonArray trips = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).array();
  ASSERT_EQ(trips.size(), 3);
  const QJsonObject first = trips[0].toObject();
  EXPECT_EQ(first["trip"].toInt(), 1);
  EXPECT_EQ(first["end"].toString(), "2024-05-31T12:35:10");
  EXPECT_EQ(first["distance_m"].toInt(), 931);
  EXPECT_EQ(first["max_kmh"].toInt(), 80);
  EXPECT_FALSE(first["parking"].toBool());
  ASSERT_EQ(first["clips"].toArray().size(), 7);
  // The third clip of trip 1 is the Emergency clip, started at its name's time.
  const QJsonObject clip = first["clips"].toArray()[2].toObject();
  EXPECT_EQ(clip["category"].toString(), "EVENT");
  EXPECT_EQ(clip["start"].toString(), "2024-05-31T12:34:20");
  EXPECT_EQ(clip["start_from"].toString(), "name");
  EXPECT_DOUBLE_EQ(clip["duration_s"].toDouble(), 10.0);
  EXPECT_TRUE(trips[2].toObject()["parking"].toBool());

  run = Trips({"--format", "gpx", card});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Count(run.out, "<trk>"), 3);
  // GPX gets one track per trip and one segment per clip, with ten timed points in each of the
  // nine clips.
  EXPECT_EQ(Count(run.out, "<trkseg>"), 9);
  EXPECT_EQ(Count(run.out, "<trkpt "), 90);
  EXPECT_EQ(Count(run.out, "<time>"), 90);
  EXPECT_NE(run.out.find("<name>Trip 2</name>"), std::string::npos);

  run = Trips({"--format", "kml", card});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Count(run.out, "<Placemark>"), 3);
  // KML gets one placemark and one line per trip.
  EXPECT_EQ(Count(run.out, "<LineString>"), 3);
  EXPECT_NE(run.out.find("<name>Trip 3</name>"), std::string::npos);

  run = Trips({"--format", "csv", card});
  ASSERT_EQ(run.code, 0) << run.err;
  // CSV has a header line plus one row for each of the 90 fixes. The Emergency clip's ten rows
  // belong to Trip 1.
  EXPECT_EQ(Count(run.out, "\n"), 1 + 90);
  EXPECT_EQ(Count(run.out, "\nTrip 1," + card + "/Emergency/EMER240531_123420.AVI,"), 10);
}

TEST(TripCard, ExitCodes) {
  Folder dir;
  // The only file in the folder is not a clip, so the card has no clips at all.
  dir.Write("empty/Normal/readme.txt", Text("no clips"));
  const std::string root = QFile::encodeName(dir.path()).toStdString();
  const struct {
    std::vector<std::string> args;
    int code;
    const char* err;
  } cases[] = {
      {{root + "/empty"}, 0, ""},
      {{"--format", "gpx", root + "/empty"}, 0, ""},
      {{root + "/missing"}, 2, "no such file or folder"},
      {{root + "/empty/Normal/readme.txt"}, 2, "not a card, folder or AVI/MOV/MP4 clip"},
      {{}, 2, "no source given"},
      {{"--gap", "-1", root}, 2, "--gap needs"},
      {{"--gap"}, 2, "--gap needs"},
      {{"--format", "xls", root}, 2, "--format needs"},
      {{"--fast", root}, 2, "unknown option"},
      {{root, root}, 2, "Usage"},
  };
  // Usage errors exit with 2 and put their message on the error stream. An empty card is not an
  // error.
  for (const auto& c : cases) {
    const CommandRun run = Trips(c.args);
    EXPECT_EQ(run.code, c.code) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  // An empty card in GPX still gives a whole document, closed with </gpx>, with no tracks in it.
  const CommandRun empty = Trips({"--format", "gpx", root + "/empty"});
  EXPECT_EQ(Count(empty.out, "<trk>"), 0);
  EXPECT_NE(empty.out.find("</gpx>"), std::string::npos);
}

}  // namespace
}  // namespace brivan::catalogue
