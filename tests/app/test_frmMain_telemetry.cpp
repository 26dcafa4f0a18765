// The window's telemetry readers: what they store, and that a refused clip
// leaves the previous clip's telemetry in place.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "support/telemetry_fixtures.h"
#include "app/frmMain.h"
#include "modal_watch.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
using namespace brivan::telemetry::testing;

namespace {

// Each test gets a fresh window over a temporary program folder, whose env/ folder is made before
// the window is built, and a scratch folder for the clips it writes.
class WindowTelemetry : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(exe_.path() + "/env");
    w_ = std::make_unique<TfrmMain>(exe_.path());
  }
  QString Clip(const std::string& name, const Bytes& data) { return QString::fromStdString(dir_.Write(name, data)); }
  // The state as a comparable text: counts and a few values.
  std::string State() const {
    // Four counts joined by slashes: GPS records, G samples, graph points and the open clip's
    // sensor count. Then the first speed and last z when present, as in "2/3/3/3 speed 1 z 3".
    std::string s = std::to_string(WindowProbe::arrGPSDATA(*w_).size()) + "/" + std::to_string(WindowProbe::arrGSENDATA(*w_).size()) + "/" +
                    std::to_string(WindowProbe::arrGSENGraph(*w_).size()) + "/" + std::to_string(w_->TheOpenClip().SensorCount());
    if (!WindowProbe::arrGPSDATA(*w_).empty()) s += " speed " + std::to_string(WindowProbe::arrGPSDATA(*w_)[0].usSpeed);
    if (!WindowProbe::arrGSENDATA(*w_).empty()) s += " z " + std::to_string(WindowProbe::arrGSENDATA(*w_).back().z);
    return s;
  }

  QTemporaryDir exe_;
  ScratchDir dir_;
  std::unique_ptr<TfrmMain> w_;
};

// Nine bytes that the expectations below show read as three G samples, the last with z 3.
const Bytes kSamples = {0x10, 0xF0, 0x80, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03};

TEST_F(WindowTelemetry, AviClipsReplaceTheStateAndARefusalKeepsIt) {
  ASSERT_TRUE(w_->prReadOrKeepTelemetry(
      Clip("a.AVI", Cat({Text("RIFF"), AviBlock("gps0", 64, Records(2)), AviBlock("gsen", 9, kSamples)}))));
  EXPECT_EQ(State(), "2/3/3/3 speed 1 z 3");
  EXPECT_EQ(WindowProbe::arrGSENGraph(*w_)[0].x, -8);

  // Made after the first read, so it holds only what later reads say.
  ModalWatch watch;
  EXPECT_FALSE(w_->prReadOrKeepTelemetry(Clip("b.AVI", Cat({Text("riff"), AviBlock("gps0", 32, Records(1))}))));
  EXPECT_EQ(watch.texts(), QStringList{"This blackbox clip is not RIFF format !"});
  EXPECT_EQ(State(), "2/3/3/3 speed 1 z 3");

  EXPECT_FALSE(w_->prReadOrKeepTelemetry(QString::fromStdString(dir_.path()) + "/missing.AVI"));
  EXPECT_EQ(State(), "2/3/3/3 speed 1 z 3");

  // A clip without a G block leaves no G values of the one before.
  RecordBytes slow;
  slow.speed[0] = 9;
  ASSERT_TRUE(w_->prReadOrKeepTelemetry(Clip("c.AVI", Cat({Text("RIFF"), AviBlock("gps0", 32, GpsRecord(slow))}))));
  // The G arrays are emptied, so the text has no z part.
  EXPECT_EQ(State(), "1/0/0/0 speed 9");
  EXPECT_EQ(watch.texts().size(), 1);
}

TEST_F(WindowTelemetry, MovRefusalKeepsThePreviousClipsGValues) {
  // The size given counts twelve bytes before the nine samples: the header and four fill bytes.
  const Bytes gAtom = MovAtom(12 + 9, "gsen", Cat({Fill(4), kSamples}));
  ASSERT_TRUE(w_->prReadOrKeepTelemetry(Clip("a.MOV", Cat({Fill(4), MovAtom(8 + 32, "gps0", Records(1)), gAtom}))));
  EXPECT_EQ(State(), "1/3/3/3 speed 1 z 3");

  ModalWatch watch;
  const Bytes other = {0x00, 0x00, 0x05};
  // The gps0 atom's given size, 9609, does not match its two records. The clip is refused without
  // a message, and a.MOV's state stays.
  EXPECT_FALSE(w_->prReadOrKeepTelemetry(Clip(
      "b.MOV", Cat({Fill(4), MovAtom(9609, "gps0", Records(2)), MovAtom(12 + 3, "gsen", Cat({Fill(4), other}))}))));
  EXPECT_EQ(State(), "1/3/3/3 speed 1 z 3");
  EXPECT_TRUE(watch.texts().isEmpty());

  // Filler with no atoms is accepted and clears every count.
  ASSERT_TRUE(w_->prReadOrKeepTelemetry(Clip("c.MOV", Filler(1000))));
  EXPECT_EQ(State(), "0/0/0/0");
}

}  // namespace
