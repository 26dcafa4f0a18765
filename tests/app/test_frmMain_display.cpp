// The window's telemetry display: speed and time text per second of playback,
// the G-sensor graph in imgSensor, and the cursor and value labels that follow
// the seek bar. (The map side is tested with the browser engine in test_map.)
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <memory>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "playback/camera_pair.h"
#include "display/sensor_graph.h"
#include "media/ff_player.h"
#include "modal_watch.h"
#include "qt_print.h"
#include "shown_window.h"
#include "support/clip_copies.h"
#include "user_input.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"
#include "widgets/indicators.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
using brivan::telemetry::TGPSDATA;
using brivan::telemetry::TGSensorData;

namespace {

constexpr int kUntouched = 777;  // an LED value no fix produces

class WindowDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(exe_.isValid());
    QDir().mkpath(exe_.path() + "/env");
    w_ = std::make_unique<TfrmMain>(exe_.path());
    WindowProbe::gstrFrontFile(*w_) = exe_.path() + "/FILE0001.AVI";
  }
  // n fixes; fix k runs at k km/h, so the LED tells which fix is shown.
  void Fixes(int n) {
    WindowProbe::arrGPSDATA(*w_).assign(n, TGPSDATA{});
    for (int k = 0; k < n; ++k) WindowProbe::arrGPSDATA(*w_)[k].usSpeed = k;
  }
  int Led() const { return w_->lblKMH->value(); }

  QTemporaryDir exe_;
  std::unique_ptr<TfrmMain> w_;
};

}  // namespace

TEST_F(WindowDisplay, SpeedByUnitWithTheCapAndTheTimeText) {
  const struct {
    int unit, kmh, led;
  } cases[] = {
      {0, 100, 100}, {1, 100, 62},  {2, 100, 54},  {0, 299, 299}, {1, 299, 186},
      {2, 299, 161}, {0, 300, 0},   {1, 300, 0},   {2, 300, 0},
      {5, 100, kUntouched},  // an unknown unit leaves the LED alone
  };
  for (const auto& c : cases) {
    WindowProbe::arrGPSDATA(*w_).assign(4, TGPSDATA{});
    WindowProbe::arrGPSDATA(*w_)[3].usSpeed = c.kmh;
    WindowProbe::gintSpeedUnit(*w_) = c.unit;
    WindowProbe::gintSecs(*w_) = -1;
    w_->lblKMH->setValue(kUntouched);
    EXPECT_EQ(w_->prUpdateGpsInfo(3'456'000), "00:00:03.456");
    EXPECT_EQ(Led(), c.led) << c.kmh << " km/h in unit " << c.unit;
    EXPECT_EQ(WindowProbe::gintSecs(*w_), 3);
  }
}

TEST_F(WindowDisplay, RefreshesWheneverTheSecondChangesForClipsOfAnyLength) {
  Fixes(100);
  // Second 75 shows fix 75: no wrap after the first minute.
  EXPECT_EQ(w_->prUpdateGpsInfo(75'300'000), "00:01:15.300");
  EXPECT_EQ(Led(), 75);
  EXPECT_EQ(WindowProbe::gintSecs(*w_), 75);

  // The same second again: nothing refreshed.
  w_->lblKMH->setValue(kUntouched);
  w_->prUpdateGpsInfo(75'900'000);
  EXPECT_EQ(Led(), kUntouched);

  // A seek backwards shows the new second at once.
  w_->prUpdateGpsInfo(10'000'000);
  EXPECT_EQ(Led(), 10);
  EXPECT_EQ(WindowProbe::gintSecs(*w_), 10);

  // No fix for the second, or no time: the text only.
  EXPECT_EQ(w_->prUpdateGpsInfo(3'723'456'000), "01:02:03.456");
  EXPECT_EQ(w_->prUpdateGpsInfo(std::numeric_limits<int64_t>::min()), "N/A");
  EXPECT_EQ(Led(), 10);
  EXPECT_EQ(WindowProbe::gintSecs(*w_), 10);

  // Only AVI and MOV clips carry telemetry.
  WindowProbe::gstrFrontFile(*w_) = exe_.path() + "/clip.mp4";
  w_->prUpdateGpsInfo(20'000'000);
  EXPECT_EQ(Led(), 10);
  WindowProbe::gstrFrontFile(*w_) = exe_.path() + "/clip.mov";
  w_->prUpdateGpsInfo(20'000'000);
  EXPECT_EQ(Led(), 20);
}

TEST_F(WindowDisplay, GraphIsClearedAndDrawnIntoTheSensorImage) {
  const QImage& canvas = w_->imgSensor->canvas();
  ASSERT_EQ(canvas.size(), QSize(559, 65));
  w_->shpLine->move(300, 75);
  w_->prClearSensorGraph();
  EXPECT_EQ(w_->shpLine->pos(), QPoint(45, 75));
  EXPECT_EQ(canvas.pixelColor(30, 20), QColor(Qt::white));  // the axis
  EXPECT_EQ(canvas.pixelColor(100, 17), QColor(Qt::black));

  WindowProbe::arrGSENGraph(*w_).assign(50, TGSensorData{32, 0, 0});
  w_->prDrawSensorGraph();
  EXPECT_EQ(canvas.pixelColor(100, 17), QColor(0, 255, 0));  // x at +1 G
  EXPECT_EQ(canvas.pixelColor(0, 17), QColor(Qt::black));    // the frame

  w_->prClearSensorGraph();
  EXPECT_EQ(canvas.pixelColor(100, 17), QColor(Qt::black));
}

TEST_F(WindowDisplay, CursorAndLabelsFollowTheSeekBar) {
  struct GermanNumbers {
    GermanNumbers() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanNumbers() { QLocale::setDefault(QLocale::system()); }
  } german;
  // Sample k: x = k G, y = -0.5 G, z = -k/2 G.
  WindowProbe::arrGSENGraph(*w_).resize(100);
  for (int k = 0; k < 100; ++k) WindowProbe::arrGSENGraph(*w_)[k] = TGSensorData{16 * k, -8, -8 * k};
  w_->trkBar->setMaximum(615);  // the bar's width, as a clip opening sets it

  const struct {
    int position, cursorLeft;
    const char *lr, *ud, *fr;
  } cases[] = {
      {0, 45, "0,000", "-0,500", "0,000"},        // image x 30
      {307, 307, "50,000", "-0,500", "-25,000"},  // 307/615 of the way: sample 50
      {615, 569, "50,000", "-0,500", "-25,000"},  // image x 554; no sample 100: labels kept
  };
  for (const auto& c : cases) {
    w_->prMoveSensorCursor(c.position);
    EXPECT_EQ(w_->shpLine->x(), c.cursorLeft) << c.position;
    EXPECT_EQ(w_->lblLR->text(), c.lr) << c.position;
    EXPECT_EQ(w_->lblUD->text(), c.ud) << c.position;
    EXPECT_EQ(w_->lblFR->text(), c.fr) << c.position;
  }
  EXPECT_EQ(w_->lblFR->width(), 60);  // wide enough for "-25,000"

  // Without samples only the cursor moves.
  WindowProbe::arrGSENGraph(*w_).clear();
  w_->prMoveSensorCursor(0);
  EXPECT_EQ(w_->shpLine->x(), 45);
  EXPECT_EQ(w_->lblLR->text(), "50,000");

  w_->prParkSensorCursor();
  EXPECT_EQ(w_->shpLine->x(), 569);
}

TEST(WindowReadouts, ClipWithoutTelemetryShowsNoneOfThePreviousClipsValues) {
  QTemporaryDir exe, card;
  ModalWatch modal;
  auto w = ShownEnglishWindow(exe);
  // Two clips in recording order: the first with the camera's GPS and G
  // blocks, the second without either.
  QDir().mkpath(card.path() + "/Normal");
  const QString sample = BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123400.AVI";
  const QString first = card.path() + "/Normal/FILE1.AVI", second = card.path() + "/Normal/FILE2.AVI";
  ASSERT_TRUE(QFile::copy(sample, first));
  ASSERT_TRUE(brivan::testing::CopyWithoutTelemetry(sample, second));
  for (const auto& [path, secs] : {std::pair{first, 1000}, std::pair{second, 2000}}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(secs), QFileDevice::FileModificationTime));
  }
  w->prUseFolderSource(card.path() + "/");
  ASSERT_EQ(w->GridCell(brivan::catalogue::kColName, 1), "FILE1.AVI");
  QWidget* client = w->clientArea();
  auto openedAndPlaying = [&](int row) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return WindowProbe::gintCurrentRow(*w) == row && WindowProbe::FDuration(*w) > 0; }, 5000));
    ClickAt(client, CentreIn(client, w->btnPlay));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->cameras->Front()->PlayState() == brivan::media::psPlay; }, 5000));
  };

  // The first clip shows a speed and G values while it plays.
  openedAndPlaying(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->lblKMH->value() > 0 && !w->lblLR->text().isEmpty(); }, 8000))
      << w->lblKMH->text().toStdString() << " " << w->lblLR->text().toStdString();

  // The next one has none: the speed is blank, the G values empty and the
  // graph empty, while it plays on.
  ClickAt(client, CentreIn(client, w->btnNextFrame));
  openedAndPlaying(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->trkBar->value() > w->trkBar->maximum() / 10; }, 5000));
  EXPECT_EQ(w->lblKMH->text(), "");
  for (QLabel* label : {w->lblLR, w->lblFR, w->lblUD}) EXPECT_EQ(label->text(), "") << label->objectName().toStdString();
  QImage empty(w->imgSensor->canvas().size(), w->imgSensor->canvas().format());
  brivan::display::DrawEmptySensorGraph(empty);
  brivan::display::DrawSensorFrame(empty);
  EXPECT_EQ(w->imgSensor->canvas(), empty);
  w->cameras->Stop(true);
}
