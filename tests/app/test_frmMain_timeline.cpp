// The seek bar over the whole trip, through the real window on a card of
// numbered clips: the switch beside the bar, a click and a drag on the trip
// that open the right clip on the right picture in both panels (paused stays
// paused, playing plays on), the time of day in the texts, Ctrl+PageDown and
// Ctrl+PageUp across trips, and the switch back to the clip's bar.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <cmath>

#include "app/frmMain.h"
#include "media/ff_player.h"
#include "numbered_clip.h"
#include "playback/camera_pair.h"
#include "shown_window.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/panels.h"
#include "widgets/seek_bar.h"

using brivan::app::TfrmMain;
namespace media = brivan::media;

namespace {

// Clips of 2 s (60 numbered pictures each). Trip 1 runs 12:34:00 to
// 12:34:10: three clips back to back, 2 s without a clip, a fourth clip.
// Trip 2 starts six minutes later.
const char* const kClips[] = {"FILE240531_123400.AVI", "FILE240531_123402.AVI", "FILE240531_123404.AVI",
                              "FILE240531_123408.AVI", "FILE240531_124000.AVI"};
constexpr double kTripS = 10.0;

class TripBar : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    card_ = new QTemporaryDir;
    int i = 0;
    for (const char* name : kClips) {
      const QString path = NumberedCameraClip(card_->path(), name);
      // The list is in the order of the files' times: the camera's.
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      f.setFileTime(QDateTime::fromSecsSinceEpoch(1717158840 + 10 * i++), QFileDevice::FileModificationTime);
    }
  }
  static void TearDownTestSuite() {
    delete card_;
    card_ = nullptr;
  }
  void SetUp() override {
    w_ = ShownEnglishWindow(exe_);
    ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, card_->path() + "/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->TripsRunning() && !w_->prTripText(2).isEmpty(); }, 20000));
  }
  void TearDown() override { w_->cameras->Stop(true); }

  // The switch, clicked where the user clicks it.
  void ClickSwitch() {
    QTest::mouseClick(w_->btnTripBar, Qt::LeftButton, {}, w_->btnTripBar->rect().center());
  }
  QRect Thumb() const {
    QSlider* bar = w_->trkBar;
    const QStyleOptionSlider opt = brivan::widgets::SliderOptionOf(bar);
    return bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar);
  }
  // The pixel of the bar at `s` seconds of a bar spanning `spanS`, where the
  // thumb's centre stands for it.
  int PixelAt(double s, double spanS = kTripS) const {
    QSlider* bar = w_->trkBar;
    const QStyleOptionSlider opt = brivan::widgets::SliderOptionOf(bar);
    const QRect groove = bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, bar);
    const int thumb = Thumb().width();
    return groove.x() + (thumb - 1) / 2 + static_cast<int>(std::lround(s / spanS * (groove.width() - thumb)));
  }
  void ClickBarAt(double s, double spanS = kTripS) {
    QTest::mouseClick(w_->trkBar, Qt::LeftButton, {}, QPoint(PixelAt(s, spanS), w_->trkBar->height() / 2));
  }
  // Both panels show picture `n` of clip `name`.
  bool Shows(const char* name, int n) const {
    return w_->OpenClipPath().endsWith(QLatin1String(name)) && w_->cameras->Front()->FileName().endsWith(name) &&
           PanelNumber(w_->pnlFront, false) == n && PanelNumber(w_->pnlRear, true) == n;
  }
  QString Showing() const {
    return w_->OpenClipPath().section('/', -1) + " front " + QString::number(PanelNumber(w_->pnlFront, false)) +
           " rear " + QString::number(PanelNumber(w_->pnlRear, true)) + " at " + w_->stxTimeStamp->text();
  }
  void Play() {
    w_->btnPlay->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_->PlayersPlaying(); }, 3000));
  }

  static QTemporaryDir* card_;
  QTemporaryDir exe_;
  std::unique_ptr<TfrmMain> w_;
};

QTemporaryDir* TripBar::card_ = nullptr;

}  // namespace

TEST_F(TripBar, AClickOnTheTripOpensTheClipThereOnItsPictureInBothPanels) {
  ASSERT_FALSE(w_->btnTripBar->isChecked());
  ASSERT_EQ(w_->lblDuration->text(), "00:02");
  ClickSwitch();
  ASSERT_TRUE(w_->TripBarShown());
  // The bar spans the trip: its end and its first picture in time of day, a
  // mark where each later clip starts, the stretch without a clip shaded.
  EXPECT_EQ(w_->lblDuration->text(), "12:34:10");
  const auto* bar = static_cast<brivan::widgets::SeekBar*>(w_->trkBar);
  const std::vector<double> ticks = bar->Marks().ticks;
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_NEAR(ticks[0], 0.2, 0.01);
  EXPECT_NEAR(ticks[2], 0.8, 0.01);
  ASSERT_EQ(bar->Marks().gaps.size(), 1u);
  EXPECT_NEAR(bar->Marks().gaps[0].first, 0.6, 0.01);

  // The pointer's tooltip: the time of day there and the clip.
  QTest::mouseMove(w_->trkBar, QPoint(PixelAt(5.5), w_->trkBar->height() / 2));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::text().startsWith("12:34:05."); }, 2000))
      << QToolTip::text().toStdString();
  EXPECT_TRUE(QToolTip::text().endsWith("\nFILE240531_123404.AVI")) << QToolTip::text().toStdString();

  // Paused: each click opens the clip there, paused on the picture there
  // (aimed at the middle of a picture, 1/60 s after it starts).
  const struct {
    double tripS;
    const char* clip;
    int picture;
    const char* clock;
    double thumbS;  // where the thumb then stands: at the picture shown
  } clicks[] = {
      {4 + 30 / 30.0 + 1 / 60.0, "FILE240531_123404.AVI", 30, "12:34:05.000", 5.0},
      {2 + 12 / 30.0 + 1 / 60.0, "FILE240531_123402.AVI", 12, "12:34:02.400", 2.4},
      {7.0, "FILE240531_123408.AVI", 0, "12:34:08.000", 8.0},  // no clip there: the one after the gap
      {8 + 45 / 30.0 + 1 / 60.0, "FILE240531_123408.AVI", 45, "12:34:09.500", 9.5},
      {0 + 7 / 30.0 + 1 / 60.0, "FILE240531_123400.AVI", 7, "12:34:00.233", 0.233},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.tripS);
    ClickBarAt(c.tripS);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(c.clip, c.picture) && w_->stxTimeStamp->text() == c.clock; }, 5000))
        << Showing().toStdString();
    EXPECT_FALSE(w_->PlayersPlaying());
    EXPECT_LE(std::abs(Thumb().center().x() - PixelAt(c.thumbS)), 2);
  }
}

TEST_F(TripBar, AClickWhilePlayingPlaysOnInTheClipThere) {
  ClickSwitch();
  Play();
  ClickBarAt(8.5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->OpenClipPath().endsWith("FILE240531_123408.AVI"); }, 5000));
  // It plays on from the picture clicked: later pictures follow.
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelNumber(w_->pnlFront, false) > 17; }, 5000)) << Showing().toStdString();
  EXPECT_TRUE(w_->PlayersPlaying());
  EXPECT_GE(PanelNumber(w_->pnlFront, false), 15);
}

TEST_F(TripBar, ADragOnTheTripOpensTheClipWhereTheThumbIsLetGo) {
  ClickSwitch();
  const int y = w_->trkBar->height() / 2;
  const int to = PixelAt(3 + 20 / 30.0 + 1 / 60.0);
  QTest::mousePress(w_->trkBar, Qt::LeftButton, {}, Thumb().center());
  QTest::mouseMove(w_->trkBar, QPoint(to / 2, y));
  QTest::mouseMove(w_->trkBar, QPoint(to, y));
  QTest::qWait(200);
  // Held: nothing opens yet.
  EXPECT_TRUE(w_->OpenClipPath().endsWith("FILE240531_123400.AVI"));
  QTest::mouseRelease(w_->trkBar, Qt::LeftButton, {}, QPoint(to, y));
  // The bar's positions are coarser than the pictures: a picture either side.
  int front = -1;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    front = PanelNumber(w_->pnlFront, false);
    return w_->OpenClipPath().endsWith("FILE240531_123402.AVI") && std::abs(front - 50) <= 1 &&
           PanelNumber(w_->pnlRear, true) == front;
  }, 5000)) << Showing().toStdString();
}

TEST_F(TripBar, CtrlPageDownAndUpGoToTheNextAndPreviousTripsFirstClip) {
  // Paused, from the middle of the first trip's clip: the next trip's first
  // picture, paused.
  ClickBarAt(1 + 1 / 60.0, 2.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return PanelNumber(w_->pnlFront, false) == 30; }, 5000));
  QTest::keyClick(w_.get(), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shows("FILE240531_124000.AVI", 0); }, 5000)) << Showing().toStdString();
  EXPECT_FALSE(w_->PlayersPlaying());
  // None after the last trip.
  QTest::keyClick(w_.get(), Qt::Key_PageDown, Qt::ControlModifier);
  QTest::qWait(300);
  EXPECT_TRUE(w_->OpenClipPath().endsWith("FILE240531_124000.AVI"));
  // Playing, back to the first trip, which plays on from its first clip.
  Play();
  QTest::keyClick(w_.get(), Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w_->OpenClipPath().endsWith("FILE240531_123400.AVI"); }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelNumber(w_->pnlFront, false) > 5; }, 5000)) << Showing().toStdString();
  EXPECT_TRUE(w_->PlayersPlaying());
  EXPECT_EQ(w_->GridSelectedRow(), 1);
}

TEST_F(TripBar, TheSwitchSaysWhatItDoesInTheWindowsLanguage) {
  EXPECT_EQ(w_->btnTripBar->toolTip(), "Seek bar over the whole trip (on) or this clip (off)");
  w_->mnuJapClick();
  EXPECT_EQ(w_->btnTripBar->toolTip(), "シークバーを走行全体（オン）またはこのクリップ（オフ）に");
  w_->mnuKorClick();
  EXPECT_EQ(w_->btnTripBar->toolTip(), "탐색 막대를 주행 전체(켜짐) 또는 이 클립(꺼짐)으로");
}

TEST_F(TripBar, SwitchedBackTheBarSpansTheClipAgain) {
  ClickSwitch();
  ClickBarAt(4 + 1 / 60.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shows("FILE240531_123404.AVI", 0); }, 5000)) << Showing().toStdString();
  ClickSwitch();
  EXPECT_FALSE(w_->TripBarShown());
  EXPECT_EQ(w_->lblDuration->text(), "00:02");
  EXPECT_TRUE(static_cast<brivan::widgets::SeekBar*>(w_->trkBar)->Marks().ticks.empty());
  // A click goes within the open clip again, its times the clip's (the
  // panels may show the picture a moment before its report reaches the
  // texts and the thumb).
  ClickBarAt(1 + 1 / 60.0, 2.0);
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return Shows("FILE240531_123404.AVI", 30) && w_->stxTimeStamp->text() == PictureTime(30);
  }, 5000)) << Showing().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(Thumb().center().x() - PixelAt(1.0, 2.0)) <= 2; }, 1000))
      << Thumb().center().x() << " for " << PixelAt(1.0, 2.0);
}
