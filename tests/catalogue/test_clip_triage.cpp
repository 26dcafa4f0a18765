// The check of damaged clips: a table of damaged copies of the sample card's
// clips, made here, with each one's state, its sentences and the length of
// the pictures it really holds; and the background run over a list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>

#include "catalogue/clip_triage.h"
#include "catalogue/clip_triage_runner.h"
#include "i18n/text_tables.h"
#include "support/damaged_clips.h"
#include "support/read_as_user.h"
#include "platform/file_names.h"
#include "support/telemetry_fixtures.h"

namespace brivan::catalogue {
namespace {

using namespace brivan::testing;
using telemetry::testing::ScratchDir;
using State = TriageState;

constexpr int64_t kFrameUs = 33334;  // one picture at 30 fps, rounded up

// Front pictures the ffmpeg tool reads from a file's data, as a length.
int64_t DataLengthUs(const std::string& clip) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                      "stream=nb_read_packets", "-of", "csv=p=0", QString::fromStdString(clip)});
  if (!p.waitForFinished(30000)) return -1;
  return p.readAllStandardOutput().trimmed().toLongLong() * 1000000 / 30;
}

bool Ffmpeg(const QStringList& args) {
  QProcess p;
  p.start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y"} + args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class ClipTriageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    avi_ = SampleClip(".AVI");
    mov_ = SampleClip(".MOV");
    if (avi_.empty() || mov_.empty()) GTEST_SKIP() << "no sample card in " << BRIVAN_TESTCARD_DIR;
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.path() + "/" + name;
    WriteFile(path, bytes);
    return path;
  }
  std::string avi_, mov_;
  ScratchDir dir_;
};

TEST_F(ClipTriageTest, DamagedVariants) {
  const std::string sound = dir_.path() + "/sound only.AVI";
  ASSERT_TRUE(Ffmpeg({"-i", QString::fromStdString(avi_), "-map", "0:a", "-c", "copy", QString::fromStdString(sound)}));
  const int64_t whole = DataLengthUs(avi_);
  ASSERT_GT(whole, 9000000);
  // The same pictures as another camera's MP4 (its GPS read as other
  // cameras write it; this one has none) and in a container whose telemetry
  // this program never reads.
  const std::string mp4 = dir_.path() + "/copy.mp4";
  ASSERT_TRUE(Ffmpeg({"-i", QString::fromStdString(avi_), "-map", "0:v", "-c", "copy", QString::fromStdString(mp4)}));
  const std::string mkv = dir_.path() + "/copy.mkv";
  ASSERT_TRUE(Ffmpeg({"-i", QString::fromStdString(avi_), "-map", "0:v", "-c", "copy", QString::fromStdString(mkv)}));

  using namespace i18n;
  const struct Case {
    std::string name;
    std::string path;
    State state;
    std::vector<int> reasons;
    bool repairable;
    bool measureLength;  // compare the length with the pictures in the data
  } cases[] = {
      {"whole AVI", avi_, State::kOk, {}, false, true},
      {"whole MOV", mov_, State::kOk, {}, false, false},
      {"cut at 30 %", Write("cut30.AVI", CutAt(avi_, 30)), State::kCut, {kTextTriageNoIndex, kTextTriageNoTelemetry},
       true, true},
      {"cut at 70 %", Write("cut70.AVI", CutAt(avi_, 70)), State::kCut, {kTextTriageNoIndex, kTextTriageNoTelemetry},
       true, true},
      {"cut at 99 %", Write("cut99.AVI", CutAt(avi_, 99)), State::kCut, {kTextTriageNoIndex, kTextTriageNoTelemetry},
       true, true},
      {"header counts zeroed", Write("zeroed.AVI", HeaderCountsZeroed(avi_)), State::kCut, {kTextTriageNoLength}, true,
       true},
      {"MOV without moov", Write("nomoov.MOV", WithoutMoov(mov_)), State::kUnreadable,
       {kTextTriageMovNoIndex, kTextTriageNoTelemetry}, false, false},
      {"0 bytes", Write("empty.AVI", ""), State::kUnreadable, {kTextTriageEmpty}, false, false},
      {"100 bytes", Write("short.AVI", ReadFile(avi_).substr(0, 100)), State::kUnreadable,
       {kTextTriageNotVideo}, false, false},
      {"sound only", sound, State::kNoPicture, {kTextTriageSoundOnly}, false, false},
      {"random bytes in the middle", Write("noise.AVI", RandomBytesInMiddle(avi_)), State::kOk, {}, false, true},
      {"not a video", Write("text.AVI", std::string(5000, 'x')), State::kUnreadable, {kTextTriageNotVideo}, false,
       false},
      // Whole pictures, damaged telemetry: the clip plays, and its mark says
      // that its map and speed cannot be trusted.
      {"GPS size of about 2 GB", Write("lying.AVI", AviGpsSizeClaiming(avi_)), State::kBadTelemetry,
       {kTextTriageTelemetryDamaged}, false, true},
      {"telemetry blocks of 4 MiB", Write("large.AVI", AviWithTelemetryBlocksOf(avi_, 4 << 20)),
       State::kBadTelemetry, {kTextTriageTelemetryDamaged}, false, true},
      {"MOV GPS atom over 300 fixes", Write("gps.MOV", MovGpsAtomOf(mov_, 8 + 9600 + 32)), State::kBadTelemetry,
       {kTextTriageTelemetryRefused}, false, false},
      {"MP4 without GPS", mp4, State::kOk, {}, false, false},
      {"MKV", mkv, State::kBadTelemetry, {kTextTriageTelemetryNotRead}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClipTriage t = TriageClip(c.path);
    EXPECT_STREQ(TriageStateName(t.state), TriageStateName(c.state));
    EXPECT_EQ(t.reasonTextIds, c.reasons);
    EXPECT_EQ(t.repairable, c.repairable);
    if (c.measureLength) {
      const int64_t data = DataLengthUs(c.path);
      EXPECT_NEAR(t.lengthUs, data, kFrameUs) << "pictures in the data: " << data;
    }
    if (c.state == State::kCut) {
      EXPECT_LT(t.lengthUs, whole + kFrameUs);
    }
  }
}

// Every sentence reads in all three languages, and a cut clip's words say
// that its GPS and G-sensor data cannot be recovered.
TEST_F(ClipTriageTest, ReasonsInEveryLanguage) {
  const ClipTriage cut = TriageClip(Write("cut.AVI", CutAt(avi_, 50)));
  for (const char* lang : {"ENG", "JAP", "KOR"}) {
    const QStringList table = i18n::BuildTable(lang);
    for (int id = i18n::kTextTriageEmpty; id <= i18n::kTextTriageNoLength; ++id)
      EXPECT_FALSE(i18n::ValueOf(table, id).isEmpty()) << lang << " " << id;
    EXPECT_EQ(TriageReasonText(cut, table),
              i18n::ValueOf(table, i18n::kTextTriageNoIndex) + " " + i18n::ValueOf(table, i18n::kTextTriageNoTelemetry));
  }
  EXPECT_TRUE(TriageReasonText(cut, i18n::BuildTable("ENG"))
                  .contains("GPS and G-sensor data is missing and cannot be recovered"));
  EXPECT_TRUE(TriageReasonText(TriageClip(avi_), i18n::BuildTable("ENG")).isEmpty());
}

// A clip the system will not open was never read: it is not called damaged,
// the system's reason is said. A whole clip whose name is not UTF-8 is
// checked by its bytes, here and in the list's background run.
TEST_F(ClipTriageTest, ClipsTheSystemWillNotOpenKeepTheSystemsReason) {
  const std::string locked = Write("locked.AVI", ReadFile(avi_));
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const std::string raw = Write("caf\xe9 \xe3\x81.AVI", ReadFile(avi_));
  const struct Case {
    const char* what;
    std::string path;
    bool asUser;
    State state;
    std::vector<int> reasons;
    int error;
  } cases[] = {
      {"no such file", dir_.path() + "/gone.AVI", false, State::kUnreadable,
       {i18n::kTextTriageNoSuchFile}, ENOENT},
      {"below a file", avi_ + "/x.AVI", false, State::kUnreadable, {i18n::kTextTriageNoSuchFile}, ENOTDIR},
      {"no read permission", locked, true, State::kUnreadable, {i18n::kTextTriageNoPermission}, EACCES},
      {"a name that is not UTF-8", raw, false, State::kOk, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<brivan::testing::ReadAsUser> asUser;
    if (c.asUser) {
      asUser.emplace();
      ASSERT_TRUE(asUser->active());
    }
    const ClipTriage t = TriageClip(c.path);
    EXPECT_STREQ(TriageStateName(t.state), TriageStateName(c.state));
    EXPECT_EQ(t.reasonTextIds, c.reasons);
    EXPECT_EQ(t.systemError, c.error);
    EXPECT_FALSE(t.repairable);
  }
  // The list's run takes the name as the scan gives it.
  ClipTriageRunner runner;
  std::vector<State> got;
  QObject::connect(&runner, &ClipTriageRunner::ClipTriaged,
                   [&](int, const QString&, const ClipTriage& t) { got.push_back(t.state); });
  runner.Start({platform::FileNameFromBytes(raw)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 10000));
  EXPECT_EQ(got, std::vector<State>{State::kOk});
  ::chmod(locked.c_str(), 0644);
}

TEST_F(ClipTriageTest, RunnerDeliversEveryRowInOrderOnTheOwnersThread) {
  const QStringList paths = {QString::fromStdString(avi_), QString::fromStdString(Write("empty.AVI", "")),
                             QString::fromStdString(Write("cut.AVI", CutAt(avi_, 40))), QString::fromStdString(mov_)};
  QStringList current = paths;
  ClipTriageRunner runner;
  std::vector<std::pair<int, State>> got;
  bool finished = false, offThread = false;
  QObject::connect(&runner, &ClipTriageRunner::ClipTriaged, [&](int row, const QString& path, const ClipTriage& t) {
    offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    EXPECT_EQ(path, current[row]);
    got.emplace_back(row, t.state);
  });
  QObject::connect(&runner, &ClipTriageRunner::Finished, [&] { finished = true; });
  runner.Start(paths);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
  EXPECT_FALSE(offThread);
  const std::vector<std::pair<int, State>> want = {
      {0, State::kOk}, {1, State::kUnreadable}, {2, State::kCut}, {3, State::kOk}};
  EXPECT_EQ(got, want);

  // A new list replaces the old one: nothing of the stopped run arrives.
  got.clear();
  finished = false;
  runner.Start(paths);
  current = {paths[1]};
  runner.Start(current);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
  QTest::qWait(100);
  EXPECT_EQ(got, (std::vector<std::pair<int, State>>{{0, State::kUnreadable}}));
}

}  // namespace
}  // namespace brivan::catalogue
