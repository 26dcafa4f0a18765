// The card maker's GPS forms against ExifTool's own reading: each MP4 fixture
// is read through the one telemetry entry, and the fixes it shows are the
// ones `exiftool -ee -n` prints for the same file (latitude, longitude,
// speed, time), each at the second of the clip its time says. The files
// beside a clip are checked against the fixes written, which ExifTool does
// not read.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "cardmaker/gps_card.h"
#include "cardmaker/gps_forms.h"
#include "cardmaker/process.h"
#include "support/file_walk.h"
#include "telemetry/clip_clock.h"
#include "telemetry/clip_telemetry.h"
#include "telemetry/exiftool_reader.h"
#include "telemetry/timed_fixes.h"

namespace brivan::cardmaker {
namespace {

namespace fs = std::filesystem;
constexpr double kToday = 45000.0;
constexpr int kSeconds = 6;
constexpr size_t kGap = 2;  // the receiver lost this second

class GpsFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brivan-gps-forms-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    base_ = (dir_ / "base.mp4").string();
    ASSERT_EQ(EncodeMp4Clip(base_, kStart, kSeconds, 160, 90), "");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A copy of the base clip under `name`.
  std::string Clip(const std::string& name) {
    const std::string path = (dir_ / name).string();
    fs::copy_file(base_, path, fs::copy_options::overwrite_existing);
    return path;
  }

  static constexpr CivilTime kStart{2024, 5, 31, 12, 34, 0};
  fs::path dir_;
  std::string base_;
};

// What `exiftool -ee -n -G3 -s2` prints, one entry per document with a position.
struct TruthFix {
  double lat = 0, lon = 0, speedKmh = 0;
  int64_t utcMs = telemetry::kNoClockMs;
};
std::vector<TruthFix> ExifToolTruth(const std::string& path) {
  const ProcessResult run = RunProcess({"exiftool", "-ee", "-n", "-G3", "-a", "-s2", "-GPSLatitude", "-GPSLongitude",
                                        "-GPSSpeed", "-GPSVelocityEast", "-GPSVelocityNorth", "-GPSDateTime", path},
                                       true);
  EXPECT_TRUE(run.Succeeded()) << run.Describe() << run.err;
  std::map<int, std::map<std::string, std::string>> docs;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    int doc = 0;
    char tag[64] = {0};
    int used = 0;
    if (std::sscanf(line.c_str(), "[Doc%d] %63[^:]: %n", &doc, tag, &used) < 2 || used == 0) continue;
    docs[doc][tag] = line.substr(static_cast<size_t>(used));
  }
  std::vector<TruthFix> truth;
  for (auto& [doc, tags] : docs) {
    if (!tags.count("GPSLatitude") || !tags.count("GPSLongitude")) continue;
    TruthFix f;
    f.lat = std::stod(tags["GPSLatitude"]);
    f.lon = std::stod(tags["GPSLongitude"]);
    if (tags.count("GPSSpeed"))
      f.speedKmh = std::stod(tags["GPSSpeed"]);
    else if (tags.count("GPSVelocityEast"))
      f.speedKmh = std::hypot(std::stod(tags["GPSVelocityEast"]), std::stod(tags["GPSVelocityNorth"])) * 3.6;
    if (tags.count("GPSDateTime")) f.utcMs = telemetry::ParseDateTimeMs(tags["GPSDateTime"]);
    truth.push_back(f);
  }
  return truth;
}

TEST_F(GpsFormsTest, EachFormReadsAsExifToolReadsIt) {
  DriveSimulator drive;
  const ClipTelemetry written = UtcDrive(drive, kStart, kSeconds);
  std::vector<GpsFix> withGap = written.fixes;
  withGap.erase(withGap.begin() + kGap);
  // The receiver's second 0, in UTC: the camera's clock runs kCameraZoneSeconds ahead.
  const int64_t zeroMs = (ToEpochSeconds(kStart) - kCameraZoneSeconds) * 1000;
  const CivilTime startUtc = AddSeconds(kStart, -kCameraZoneSeconds);

  telemetry::ExifToolSession exiftool;
  for (GpsForm form : AllGpsForms()) {
    const std::string name = GpsFormName(form);
    const std::string clip = Clip(name + "_F.MP4");
    ASSERT_EQ(WriteGpsForm(clip, form, startUtc, withGap, written.samples), "") << name;
    telemetry::TelemetrySource source = telemetry::TelemetrySource::OfClip(clip);
    source.exiftool = &exiftool;
    const telemetry::ReadResult r = telemetry::ReadClipTelemetry(source, kToday);
    ASSERT_EQ(r.status, telemetry::ReadStatus::kOk) << name;
    const telemetry::ClipTelemetry& t = r.telemetry;
    ASSERT_EQ(t.gps.size(), static_cast<size_t>(kSeconds)) << name;
    EXPECT_FALSE(t.BlocksDamaged()) << telemetry::DescribeDamage(t, clip);

    // Each fix at the second its time says; the lost second holds none.
    for (size_t k = 0; k < t.gps.size(); ++k) {
      if (k == kGap) {
        EXPECT_EQ(t.gps[k].byValid, 'V') << name << ": the receiver lost second " << k;
        continue;
      }
      ASSERT_TRUE(t.gpsDateUsable[k]) << name << " second " << k;
      EXPECT_EQ(telemetry::DaysToMs(t.gps[k].sUTC), zeroMs + static_cast<int64_t>(k) * 1000) << name << " " << k;
    }

    const bool inFile = form == GpsForm::kGpsBox || form == GpsForm::kCammTrack || form == GpsForm::kNmeaTrack;
    if (inFile) {
      const std::vector<TruthFix> truth = ExifToolTruth(clip);
      ASSERT_EQ(truth.size(), withGap.size()) << name;
      for (const TruthFix& f : truth) {
        const int64_t second = (f.utcMs - zeroMs) / 1000;
        ASSERT_TRUE(second >= 0 && second < kSeconds) << name;
        const telemetry::TGPSDATA& got = t.gps[static_cast<size_t>(second)];
        EXPECT_DOUBLE_EQ(got.dwLat, f.lat) << name << " second " << second;
        EXPECT_DOUBLE_EQ(got.dwLon, f.lon) << name << " second " << second;
        EXPECT_EQ(got.usSpeed, std::lround(f.speedKmh)) << name << " second " << second;
      }
    } else {
      // NMEA keeps minutes to six decimals: a tenth of a metre.
      for (size_t k = 0, w = 0; k < t.gps.size(); ++k) {
        if (k == kGap) continue;
        EXPECT_NEAR(t.gps[k].dwLat, withGap[w].latitude, 1e-7) << name << " " << k;
        EXPECT_NEAR(t.gps[k].dwLon, withGap[w].longitude, 1e-7) << name << " " << k;
        EXPECT_EQ(t.gps[k].usSpeed, std::lround(withGap[w].speed_kmh)) << name << " " << k;
        EXPECT_EQ(t.gps[k].lAltitude, withGap[w].altitude) << name << " " << k;
        ++w;
      }
    }
    // The CAMM track carries the G sensor: every sample as written.
    if (form == GpsForm::kCammTrack) {
      ASSERT_EQ(t.samples.size(), written.samples.size());
      for (size_t i = 0; i < t.samples.size(); ++i) {
        EXPECT_EQ(t.samples[i].x, written.samples[i].x) << i;
        EXPECT_EQ(t.samples[i].y, written.samples[i].y) << i;
        EXPECT_EQ(t.samples[i].z, written.samples[i].z) << i;
      }
    } else {
      EXPECT_FALSE(t.gBlockFound) << name;
    }
  }
  EXPECT_EQ(exiftool.Starts(), 1) << "one exiftool for every clip";
}

// A "gps " box whose first entry points past the end of the file: the other
// blocks are read, as ExifTool reads them, and nothing hangs or breaks.
TEST_F(GpsFormsTest, AGpsBoxPointingOutsideTheFileLosesOnlyThatFix) {
  DriveSimulator drive;
  const ClipTelemetry written = UtcDrive(drive, kStart, kSeconds);
  const std::string clip = Clip("outside_F.MP4");
  ASSERT_EQ(WriteGpsForm(clip, GpsForm::kGpsBox, AddSeconds(kStart, -kCameraZoneSeconds), written.fixes, {}), "");
  std::string bytes = testing::ReadFile(clip);
  const size_t moov = bytes.rfind("moov");
  const size_t box = bytes.find("gps ", moov);
  ASSERT_NE(box, std::string::npos);
  const uint32_t past = static_cast<uint32_t>(bytes.size() + 4096);
  for (int i = 0; i < 4; ++i) bytes[box + 12 + static_cast<size_t>(i)] = static_cast<char>(past >> (8 * (3 - i)));
  testing::WriteFile(clip, bytes);

  const telemetry::ReadResult r =
      telemetry::ReadClipTelemetry(telemetry::TelemetrySource::OfClip(clip), kToday);
  ASSERT_EQ(r.status, telemetry::ReadStatus::kOk);
  const std::vector<TruthFix> truth = ExifToolTruth(clip);
  size_t shown = 0;
  for (const telemetry::TGPSDATA& f : r.telemetry.gps) shown += f.byValid == 'A';
  EXPECT_EQ(shown, truth.size());
  EXPECT_EQ(shown, written.fixes.size() - 1);
  ASSERT_FALSE(r.telemetry.gps.empty());
  EXPECT_EQ(r.telemetry.gps[0].byValid, 'V') << "the lost fix was second 0's";
}

}  // namespace
}  // namespace brivan::cardmaker
