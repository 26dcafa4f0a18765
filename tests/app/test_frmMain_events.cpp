// The events of the clips in the real window, on a trip of numbered clips
// that carry the camera's GPS and G blocks as the card maker writes them,
// with a knock where each test needs one: N and Shift+N across the clips of
// the trip (the picture and the clock in both panels after each press,
// paused or playing as before), the marks on the seek bar where the grab
// shows them, the words of a mark under the mouse, the list's count column
// and its filter clicked as the user clicks them, and the knock on the G
// graph.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <cmath>

#include "app/frmMain.h"
#include "cardmaker/containers.h"
#include "cardmaker/telemetry.h"
#include "catalogue/clip_list_model.h"
#include "display/sensor_graph.h"
#include "media/ff_player.h"
#include "numbered_clip.h"
#include "playback/camera_pair.h"
#include "shown_window.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"
#include "widgets/panels.h"
#include "widgets/seek_bar.h"

using brivan::app::TfrmMain;
namespace cm = brivan::cardmaker;
namespace cat = brivan::catalogue;
using brivan::widgets::SeekBar;
using brivan::widgets::SeekBarEventKind;

namespace {

// One trip of three clips of 2 s in the card's Normal folder (60 numbered pictures each), back to back
// from 12:34:00. The first has a knock of about 6 G at 1.5 s, the second
// none, the third one at 1.8 s. The player lands a second before each: at
// picture 15 of the first and picture 24 of the third.
struct Clip {
  const char* name;
  int knockSample;  // of its 20 samples; -1 none
};
const QString kDot = QString(QChar(cat::kEventsDot));
const Clip kClips[] = {{"FILE240531_123400.AVI", 15}, {"FILE240531_123402.AVI", -1}, {"FILE240531_123404.AVI", 18}};

// The blocks the camera appends: a fix a second at a steady 30 km/h, ten G
// samples a second at rest (1 G down) and the knock, as the card maker's
// jolt writes it, at the sample given.
bool AddTelemetry(const QString& path, int startSecond, int knockSample) {
  std::vector<cm::GpsFix> fixes;
  for (int s = 0; s < 2; ++s) {
    cm::GpsFix f;
    f.latitude = 37.5 + (startSecond + s) * 0.0001;
    f.longitude = 127.0;
    f.speed_kmh = 30;
    f.time = cm::CivilTime{2024, 5, 31, 12, 34, startSecond + s};
    fixes.push_back(f);
  }
  std::vector<cm::GSample> samples(20, cm::GSample{0, 16, 0});
  if (knockSample >= 0) samples[static_cast<size_t>(knockSample)] = cm::GSample{12, 28, -100};
  const cm::PatchResult r =
      cm::AppendAviTelemetry(QFile::encodeName(path).toStdString(), cm::GpsPayload(fixes), cm::GPayload(samples));
  EXPECT_TRUE(r.ok) << r.error;
  return r.ok;
}

class Events : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    card_ = new QTemporaryDir;
    ASSERT_TRUE(QDir(card_->path()).mkpath("Normal"));
    int i = 0;
    for (const Clip& c : kClips) {
      const QString path = NumberedCameraClip(card_->path() + "/Normal", c.name);
      ASSERT_TRUE(AddTelemetry(path, 2 * i, c.knockSample));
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
    // The trip's read brings the events: the first clip's knock on the bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->TripsRunning() && Bar()->Events().size() == 1; }, 20000))
        << Bar()->Events().size();
    // And the list's count of the clip with the other knock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_->GridCell(cat::kColEvents, RowOf("FILE240531_123404.AVI")) == kDot; }, 20000));
  }
  void TearDown() override { w_->cameras->Stop(true); }

  SeekBar* Bar() const { return static_cast<SeekBar*>(w_->trkBar); }
  bool Shows(const char* name, int n, const char* clock) const {
    return w_->OpenClipPath().endsWith(QLatin1String(name)) && PanelNumber(w_->pnlFront, false) == n &&
           PanelNumber(w_->pnlRear, true) == n && w_->stxTimeStamp->text() == clock;
  }
  QString Showing() const {
    return w_->OpenClipPath().section('/', -1) + " front " + QString::number(PanelNumber(w_->pnlFront, false)) +
           " rear " + QString::number(PanelNumber(w_->pnlRear, true)) + " at " + w_->stxTimeStamp->text();
  }
  void Play() {
    w_->btnPlay->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_->PlayersPlaying(); }, 3000));
  }
  void PressN(bool shift = false) {
    QTest::keyClick(w_.get(), Qt::Key_N, shift ? Qt::ShiftModifier : Qt::NoModifier);
  }
  // The pixel column of `s` seconds on a bar spanning `spanS`.
  int PixelAt(double s, double spanS) const { return Bar()->PixelOfShare(s / spanS); }
  int RowOf(const QString& name) const {
    for (int row = 1; row < w_->GridRowCount(); ++row)
      if (w_->GridCell(cat::kColName, row) == name) return row;
    return -1;
  }
  QStringList VisibleNames() const {
    QStringList names;
    for (int row = 1; row < w_->GridRowCount(); ++row)
      if (!w_->grdFilesTV->isRowHidden(row - 1)) names << w_->GridCell(cat::kColName, row);
    return names;
  }

  static QTemporaryDir* card_;
  QTemporaryDir exe_;
  std::unique_ptr<TfrmMain> w_;
};

QTemporaryDir* Events::card_ = nullptr;

}  // namespace

TEST_F(Events, NAndShiftNGoFromEventToEventAcrossTheClipsOfTheTrip) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shows("FILE240531_123400.AVI", 0, "00:00:00.000"); }, 5000))
      << Showing().toStdString();
  {
    // While a text field has the focus, N and Shift+N are its text.
    QLineEdit edit(w_->clientArea());
    edit.setGeometry(300, 500, 100, 20);
    edit.show();
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_N);
    QTest::keyClick(&edit, Qt::Key_N, Qt::ShiftModifier);
    QTest::qWait(300);
    EXPECT_EQ(edit.text().toLower(), "nn");
    EXPECT_TRUE(Shows("FILE240531_123400.AVI", 0, "00:00:00.000")) << Showing().toStdString();
  }
  w_->grdFilesTV->setFocus();
  // Paused: each press lands a second before the event, paused.
  const struct {
    bool shift;
    const char* clip;
    int picture;
    const char* clock;
  } presses[] = {
      {false, "FILE240531_123400.AVI", 15, "00:00:00.500"},
      {false, "FILE240531_123404.AVI", 24, "00:00:00.800"},  // across the clip without a knock
      {false, "FILE240531_123404.AVI", 24, "00:00:00.800"},  // none after the last
      {true, "FILE240531_123400.AVI", 15, "00:00:00.500"},
      {true, "FILE240531_123400.AVI", 15, "00:00:00.500"},  // none before the first
  };
  int i = 0;
  for (const auto& p : presses) {
    SCOPED_TRACE(i++);
    PressN(p.shift);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(p.clip, p.picture, p.clock); }, 5000)) << Showing().toStdString();
    QTest::qWait(150);
    EXPECT_TRUE(Shows(p.clip, p.picture, p.clock)) << Showing().toStdString();
    EXPECT_FALSE(w_->PlayersPlaying());
  }
  // Playing: the next event's clip opens and plays on from its landing.
  Play();
  PressN();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->OpenClipPath().endsWith("FILE240531_123404.AVI"); }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelNumber(w_->pnlFront, false) > 26; }, 5000)) << Showing().toStdString();
  EXPECT_TRUE(w_->PlayersPlaying());
  EXPECT_GE(PanelNumber(w_->pnlFront, false), 23);
  // And back, playing on in the first clip.
  PressN(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->OpenClipPath().endsWith("FILE240531_123400.AVI"); }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelNumber(w_->pnlFront, false) > 17; }, 5000)) << Showing().toStdString();
  EXPECT_TRUE(w_->PlayersPlaying());
}

TEST_F(Events, TheBarMarksTheKnockInItsColourAndSaysWhatItIsUnderTheMouse) {
  // The clip's bar: the knock at 1.5 s of 2 s, red, as large as 6 G makes it.
  ASSERT_EQ(Bar()->Events().size(), 1u);
  EXPECT_EQ(Bar()->Events()[0].kind, SeekBarEventKind::kKnock);
  EXPECT_GT(Bar()->Events()[0].size, 5.0);
  const int x = PixelAt(1.5, 2.0);
  const QImage shot = w_->trkBar->grab().toImage();
  const int y = shot.height() / 2;
  const QColor red = SeekBar::EventColor(SeekBarEventKind::kKnock);
  const auto isRed = [&](int px) {
    const QColor c = shot.pixelColor(px, y);
    return std::abs(c.red() - red.red()) < 30 && c.green() < 80 && c.blue() < 80;
  };
  EXPECT_TRUE(isRed(x));
  // Wider than a small knock's mark, and nowhere else on the bar.
  EXPECT_TRUE(isRed(x - SeekBar::KnockRadius(6) + 2) && isRed(x + SeekBar::KnockRadius(6) - 2));
  for (int px = PixelAt(0.2, 2.0); px < PixelAt(1.2, 2.0); ++px) EXPECT_FALSE(isRed(px)) << px;

  // Under the mouse: what it is and when, then the bar's own words.
  QTest::mouseMove(w_->trkBar, QPoint(x, w_->trkBar->height() / 2));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::text().startsWith("Knock "); }, 2000))
      << QToolTip::text().toStdString();
  const QString tip = QToolTip::text();
  EXPECT_TRUE(QRegularExpression(R"(^Knock \d\.\d G at 00:00:01\.5\n)").match(tip).hasMatch()) << tip.toStdString();
  // Away from it, no event's words.
  QTest::mouseMove(w_->trkBar, QPoint(PixelAt(0.5, 2.0), w_->trkBar->height() / 2));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::text().startsWith("00:00:00.5"); }, 2000))
      << QToolTip::text().toStdString();

  // Over the whole trip both knocks show, each where its clip lies.
  QTest::mouseClick(w_->btnTripBar, Qt::LeftButton, {}, w_->btnTripBar->rect().center());
  ASSERT_TRUE(w_->TripBarShown());
  ASSERT_EQ(Bar()->Events().size(), 2u);
  EXPECT_NEAR(Bar()->Events()[0].share, 1.5 / 6, 0.01);
  EXPECT_NEAR(Bar()->Events()[1].share, 5.8 / 6, 0.01);
  const QImage trip = w_->trkBar->grab().toImage();
  for (double s : {1.5, 5.8}) {
    const QColor c = trip.pixelColor(PixelAt(s, 6.0), trip.height() / 2);
    EXPECT_GT(c.red(), 200) << s;
    EXPECT_LT(c.green(), 80) << s;
  }
}

TEST_F(Events, TheListCountsThemAndItsFilterListsOnlyTheClipsWithEvents) {
  EXPECT_EQ(w_->grdFilesModel->headerData(cat::kColEvents, Qt::Horizontal, Qt::DisplayRole).toString(), "Ev");
  // A dot for each clip that holds events, in the knock marks' red.
  EXPECT_EQ(w_->GridCell(cat::kColEvents, RowOf("FILE240531_123400.AVI")), kDot);
  EXPECT_EQ(w_->GridCell(cat::kColEvents, RowOf("FILE240531_123402.AVI")), "");
  EXPECT_EQ(w_->GridCell(cat::kColEvents, RowOf("FILE240531_123404.AVI")), kDot);
  EXPECT_EQ(w_->grdFilesModel->data(w_->grdFilesModel->index(0, cat::kColEvents), Qt::ForegroundRole).value<QColor>(),
            SeekBar::EventColor(SeekBarEventKind::kKnock));
  // Its tooltip counts them and says what they are.
  QTableView* list = w_->grdFilesTV;
  const QPoint at = list->visualRect(w_->grdFilesModel->index(RowOf("FILE240531_123404.AVI") - 1, cat::kColEvents)).center();
  QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
  QApplication::sendEvent(list->viewport(), &help);
  EXPECT_EQ(QToolTip::text(), "Events: 1 (knocks 1, hard brakes 0, speeding 0)");
  // The column stands whole in the list, after the trip's.
  EXPECT_GT(list->columnViewportPosition(cat::kColEvents), list->columnViewportPosition(cat::kColTrip));
  EXPECT_LE(list->columnViewportPosition(cat::kColEvents) + list->columnWidth(cat::kColEvents), list->viewport()->width());

  // The filter, clicked where the user clicks it, under the media button
  // and covering no other control.
  QCheckBox* filter = w_->chkWithEvents;
  ASSERT_TRUE(filter->isVisible());
  for (QWidget* other : w_->Panel9->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == filter || !other->isVisible()) continue;
    EXPECT_FALSE(other->geometry().intersects(filter->geometry())) << other->objectName().toStdString();
  }
  QTest::mouseClick(filter, Qt::LeftButton, {}, QPoint(8, filter->height() / 2));
  ASSERT_TRUE(filter->isChecked());
  EXPECT_EQ(VisibleNames(), QStringList({"FILE240531_123400.AVI", "FILE240531_123404.AVI"}));
  // It narrows the category shown, whichever it is: Emergency holds none of
  // these clips, Normal all three.
  w_->chkEvent->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleNames().isEmpty(); }, 5000));
  w_->chkNormal->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleNames() == QStringList({"FILE240531_123400.AVI", "FILE240531_123404.AVI"}); }, 5000))
      << VisibleNames().join(' ').toStdString();
  // A sort keeps it on the same clips.
  QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(list->columnViewportPosition(cat::kColName) + 10, list->horizontalHeader()->height() / 2));
  EXPECT_EQ(VisibleNames().size(), 2);
  EXPECT_FALSE(VisibleNames().contains("FILE240531_123402.AVI"));
  // Off again: every clip.
  QTest::mouseClick(filter, Qt::LeftButton, {}, QPoint(8, filter->height() / 2));
  EXPECT_EQ(VisibleNames().size(), 3);

  // In the window's other languages.
  w_->mnuJapClick();
  EXPECT_EQ(filter->text(), "出来事あり");
  EXPECT_EQ(w_->grdFilesModel->headerData(cat::kColEvents, Qt::Horizontal, Qt::DisplayRole).toString(), "件");
  w_->mnuKorClick();
  EXPECT_EQ(filter->text(), "사건 있음");
  EXPECT_EQ(w_->grdFilesModel->headerData(cat::kColEvents, Qt::Horizontal, Qt::DisplayRole).toString(), "건");
}

TEST_F(Events, TheGGraphMarksTheKnock) {
  // Sample 15 of 20 on the graph's plot, an orange line from top to bottom.
  const QImage graph = w_->imgSensor->canvas();
  const int plotRight = graph.width() - brivan::display::SensorGraphGeometry::kRightMargin;
  const int x = static_cast<int>(std::nearbyint(15 * static_cast<double>(plotRight) / 20)) +
                brivan::display::SensorGraphGeometry::kPlotLeft;
  int orange = 0;
  for (int y = 0; y < graph.height(); ++y) orange += graph.pixelColor(x, y) == brivan::display::kKnockMarkColor;
  EXPECT_GT(orange, graph.height() / 2);
  // No mark where no knock is.
  int elsewhere = 0;
  for (int y = 0; y < graph.height(); ++y)
    elsewhere += graph.pixelColor(brivan::display::SensorGraphGeometry::kPlotLeft + 40, y) == brivan::display::kKnockMarkColor;
  EXPECT_EQ(elsewhere, 0);
}

// The bar alone: each kind in its colour where its share puts it, a speeding
// stretch's band along it, a harder knock's larger mark, and the nearest mark
// under the mouse.
TEST(EventMarks, EachKindInItsColourAtItsPlaceAndTheNearestUnderTheMouse) {
  SeekBar bar;
  bar.resize(400, 24);
  bar.setRange(0, 1000);
  bar.setValue(1000);  // the thumb out of the way, at the end
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  bar.SetEvents({{SeekBarEventKind::kKnock, 0.1, 0.1, 1.2, "small knock"},
                 {SeekBarEventKind::kKnock, 0.3, 0.3, 6.5, "hard knock"},
                 {SeekBarEventKind::kBrake, 0.5, 0.5, 18, "brake"},
                 {SeekBarEventKind::kSpeeding, 0.7, 0.8, 112, "speeding"}});
  const QImage shot = bar.grab().toImage();
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
  };
  const QStyleOptionSlider opt = brivan::widgets::SliderOptionOf(&bar);
  const int middle = bar.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, &bar).center().y();
  const struct {
    double share;
    SeekBarEventKind kind;
  } marks[] = {{0.1, SeekBarEventKind::kKnock}, {0.3, SeekBarEventKind::kKnock}, {0.5, SeekBarEventKind::kBrake},
               {0.7, SeekBarEventKind::kSpeeding}};
  for (const auto& m : marks)
    EXPECT_TRUE(near(shot.pixelColor(bar.PixelOfShare(m.share), middle), SeekBar::EventColor(m.kind))) << m.share;
  // The hard knock's mark reaches further than the small one's.
  const int reach = SeekBar::KnockRadius(6.5) - 1;
  EXPECT_GT(reach, SeekBar::KnockRadius(1.2));
  EXPECT_TRUE(near(shot.pixelColor(bar.PixelOfShare(0.3) + reach, middle), SeekBar::EventColor(SeekBarEventKind::kKnock)));
  EXPECT_FALSE(near(shot.pixelColor(bar.PixelOfShare(0.1) + reach, middle), SeekBar::EventColor(SeekBarEventKind::kKnock)));
  // Between the marks, none of their colours.
  for (SeekBarEventKind k : {SeekBarEventKind::kKnock, SeekBarEventKind::kBrake, SeekBarEventKind::kSpeeding})
    EXPECT_FALSE(near(shot.pixelColor(bar.PixelOfShare(0.4), middle), SeekBar::EventColor(k)))
        << static_cast<int>(k) << " " << shot.pixelColor(bar.PixelOfShare(0.4), middle).name().toStdString();
  // Under the mouse: the nearest mark, none between them.
  EXPECT_EQ(bar.EventAt(bar.PixelOfShare(0.5) + 2), 2);
  EXPECT_EQ(bar.EventAt(bar.PixelOfShare(0.3) - 5), 1);
  EXPECT_EQ(bar.EventAt(bar.PixelOfShare(0.4)), -1);
  EXPECT_EQ(bar.Events()[static_cast<size_t>(bar.EventAt(bar.PixelOfShare(0.7)))].tip, "speeding");
}
