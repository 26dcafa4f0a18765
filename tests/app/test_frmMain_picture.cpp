// Picture adjustments and views through the real window: each picture's one
// filter text from the colour sliders, mirroring, upside-down and the
// magnifier, Esc, the enlarged view, the swap, and what the filters do to the
// pictures of the sample card on screen, against ffmpeg's own filtering.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <map>
#include <utility>

#include "app/frmMain.h"
#include "playback/camera_pair.h"
#include "playback/picture_adjustments.h"
#include "shown_window.h"
#include "user_input.h"
#include "media/ff_player.h"
#include "media/picture.h"
#include "modal_watch.h"
#include "support/media_test_util.h"
#include "playback/panel_sink.h"
#include "qt_print.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/panels.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
using brivan::playback::Camera;
using brivan::widgets::GlowButton;
using brivan::widgets::Panel;
namespace media = brivan::media;
namespace glyph = brivan::widgets::glyph;

namespace {

class Picture : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = ShownEnglishWindow(exe_);
  }
  void TearDown() override {
    w_->cameras->Stop(true);
  }
  void OpenCard() {
    ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, BRIVAN_TESTCARD_DIR "/"));
  }
  static void MoveOver(Panel* panel, int x, int y) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y), panel->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(panel, &e);
  }
  QString Front() const { return w_->cameras->Front()->VideoFilters(); }
  QString Rear() const { return w_->cameras->Rear()->VideoFilters(); }
  const brivan::playback::PictureAdjustments& State(Camera camera) const { return w_->AdjustmentsOf(camera); }
  // The normal layout: both pictures and every bar in their normal places.
  void ExpectNormalLayout(bool swapped) {
    EXPECT_FALSE(w_->IsMaxView());
    EXPECT_FALSE(w_->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w_->size(), QSize(1200, 620));
    EXPECT_EQ(w_->clientArea()->geometry(), QRect(5, 5, 1190, 610));
    EXPECT_EQ(w_->pnlFront->geometry(), swapped ? WindowProbe::FRearRect(*w_) : WindowProbe::FFrontRect(*w_));
    EXPECT_EQ(w_->pnlRear->geometry(), swapped ? WindowProbe::FFrontRect(*w_) : WindowProbe::FRearRect(*w_));
    for (QWidget* p : {static_cast<QWidget*>(w_->pnlTaskBar), static_cast<QWidget*>(w_->pnlTop),
                       static_cast<QWidget*>(w_->pnlFront), static_cast<QWidget*>(w_->pnlRear),
                       static_cast<QWidget*>(w_->pnlBox), static_cast<QWidget*>(w_->pnlControl),
                       static_cast<QWidget*>(w_->Panel9)})
      EXPECT_TRUE(p->isVisible()) << p->objectName().toStdString();
  }
  void ExpectEnlarged(Panel* shown, Panel* hidden) {
    EXPECT_TRUE(w_->IsMaxView());
    EXPECT_TRUE(w_->windowState() & Qt::WindowMaximized);
    // The maximised size may arrive after the click; the picture follows it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return shown->geometry() == QRect(0, 0, w_->width(), w_->height() - 50) && w_->size() != QSize(1200, 620);
        },
        2000))
        << w_->width() << "x" << w_->height();
    EXPECT_EQ(shown->mapTo(w_.get(), QPoint(0, 0)), QPoint(0, 0));
    EXPECT_TRUE(shown->isVisible());
    for (QWidget* p : {static_cast<QWidget*>(w_->pnlTaskBar), static_cast<QWidget*>(w_->pnlTop),
                       static_cast<QWidget*>(hidden), static_cast<QWidget*>(w_->pnlBox),
                       static_cast<QWidget*>(w_->pnlControl), static_cast<QWidget*>(w_->Panel9)})
      EXPECT_FALSE(p->isVisible()) << p->objectName().toStdString();
  }

  QTemporaryDir exe_;
  ModalWatch modal_;
  std::unique_ptr<TfrmMain> w_;
};

}  // namespace

TEST_F(Picture, SlidersWriteAllThreeValuesIntoEachPicturesText) {
  // Saturation starts neutral, so moving the hue alone does not grey the picture.
  EXPECT_EQ(w_->trkSat->value(), 10);
  EXPECT_FLOAT_EQ(State(Camera::kFront).saturation, 1.0f);
  EXPECT_FALSE(w_->pnlBright->isVisible());
  w_->btnBright->click();
  EXPECT_TRUE(w_->pnlBright->isVisible());

  struct Step {
    char slider;
    int position;
    const char* text;
  } steps[] = {
      {'h', 50, "hue=b=0:s=1:H=1.57079637050629"},
      {'b', 1, "hue=b=0.100000001490116:s=1:H=1.57079637050629"},
      {'s', -25, "hue=b=0.100000001490116:s=-2.5:H=1.57079637050629"},
      {'h', -100, "hue=b=0.100000001490116:s=-2.5:H=-3.14159274101257"},
      {'b', -100, "hue=b=-10:s=-2.5:H=-3.14159274101257"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    (s.slider == 'b' ? w_->trkBright : s.slider == 's' ? w_->trkSat : w_->trkHue)->setValue(s.position);
    EXPECT_EQ(Front(), s.text);
    EXPECT_EQ(Rear(), s.text);
  }
  for (const Camera camera : {Camera::kFront, Camera::kRear}) {
    EXPECT_FLOAT_EQ(State(camera).brightness, -10.0f);
    EXPECT_FLOAT_EQ(State(camera).saturation, -2.5f);
  }

  // Reset: the sliders at their neutral places, the colours as recorded.
  w_->btnReset->click();
  EXPECT_EQ(w_->trkBright->value(), 0);
  EXPECT_EQ(w_->trkSat->value(), 10);
  EXPECT_EQ(w_->trkHue->value(), 0);
  EXPECT_EQ(Front(), "");
  EXPECT_EQ(Rear(), "");

  // Reset leaves the other tools alone.
  w_->btnFlipFrontHorrizon->click();
  w_->trkBright->setValue(20);
  EXPECT_EQ(Front(), "hflip,hue=b=2:s=1:H=0");
  w_->btnReset->click();
  EXPECT_EQ(Front(), "hflip");
  EXPECT_EQ(Rear(), "");

  w_->btnBright->click();
  EXPECT_FALSE(w_->pnlBright->isVisible());
}

TEST_F(Picture, MirrorUpsideDownAndColoursMakeOnePictureStateAndKeepEachOther) {
  w_->btnFlipFrontHorrizon->click();
  EXPECT_EQ(Front(), "hflip");
  EXPECT_TRUE(State(Camera::kFront).mirror);
  EXPECT_TRUE(w_->btnFlipFrontHorrizon->isChecked());
  EXPECT_EQ(Rear(), "");
  w_->btnFlipVerticalFront->click();
  EXPECT_EQ(Front(), "hflip,vflip");
  EXPECT_TRUE(w_->btnFlipVerticalFront->isChecked());
  EXPECT_FALSE(w_->btnFlipVerticalRear->isChecked());

  // Brightness keeps the turns, in both pictures' own states.
  w_->trkBright->setValue(20);
  EXPECT_EQ(Front(), "hflip,vflip,hue=b=2:s=1:H=0");
  EXPECT_EQ(Rear(), "hue=b=2:s=1:H=0");
  // A mirror click keeps the brightness, of the front as of the rear.
  w_->btnFlipFrontHorrizon->click();
  EXPECT_EQ(Front(), "vflip,hue=b=2:s=1:H=0");
  EXPECT_FALSE(w_->btnFlipFrontHorrizon->isChecked());
  w_->btnFlipRearHorrizon->click();
  EXPECT_EQ(Rear(), "hflip,hue=b=2:s=1:H=0");
  EXPECT_TRUE(State(Camera::kRear).mirror);
  w_->btnFlipVerticalRear->click();
  EXPECT_EQ(Rear(), "hflip,vflip,hue=b=2:s=1:H=0");
  w_->btnFlipVerticalFront->click();
  EXPECT_EQ(Front(), "hue=b=2:s=1:H=0");
  // Every tool off: nothing left of any.
  w_->trkBright->setValue(0);
  w_->btnFlipRearHorrizon->click();
  w_->btnFlipVerticalRear->click();
  EXPECT_EQ(Front(), "");
  EXPECT_EQ(Rear(), "");
  // The turns are in the text; the players' own upside-down stays unused.
  EXPECT_FALSE(w_->cameras->Front()->VerticalFlip());
  EXPECT_FALSE(w_->cameras->Rear()->VerticalFlip());
}

TEST_F(Picture, MagnifierCropsUnderThePointerUntilSwitchedOff) {
  MoveOver(w_->pnlFront, 131, 73);
  EXPECT_EQ(Front(), "");  // off: the pointer does nothing
  const QPoint before = QCursor::pos();
  w_->btnZoomFront->click();
  EXPECT_EQ(w_->btnZoomFront->imageIndex(), glyph::kZoomOn);
  EXPECT_EQ(QCursor::pos(), before + QPoint(-250, 230));

  MoveOver(w_->pnlFront, 131, 73);
  EXPECT_EQ(Front(), "crop=1/3*in_w:1/3*in_h:0:0");
  MoveOver(w_->pnlFront, 10, 10);
  EXPECT_EQ(Front(), "crop=1/3*in_w:1/3*in_h:-295:-153");
  EXPECT_EQ(Rear(), "");

  // The mirror and the colours keep the crop, and the crop keeps them.
  w_->btnFlipFrontHorrizon->click();
  EXPECT_EQ(Front(), "hflip,crop=1/3*in_w:1/3*in_h:-295:-153");
  w_->trkBright->setValue(20);
  MoveOver(w_->pnlFront, 131, 73);
  EXPECT_EQ(Front(), "hflip,crop=1/3*in_w:1/3*in_h:0:0,hue=b=2:s=1:H=0");

  // Only the right button switches it off from the picture; the other tools stay.
  QTest::mousePress(w_->pnlFront, Qt::LeftButton, {}, QPoint(50, 50));
  QTest::mouseRelease(w_->pnlFront, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(w_->btnZoomFront->imageIndex(), glyph::kZoomOn);
  QTest::mousePress(w_->pnlFront, Qt::RightButton, {}, QPoint(50, 50));
  QTest::mouseRelease(w_->pnlFront, Qt::RightButton, {}, QPoint(50, 50));
  EXPECT_EQ(w_->btnZoomFront->imageIndex(), glyph::kZoom);
  EXPECT_EQ(Front(), "hflip,hue=b=2:s=1:H=0");
  MoveOver(w_->pnlFront, 131, 73);
  EXPECT_EQ(Front(), "hflip,hue=b=2:s=1:H=0");

  // The rear magnifier has its own offsets and factor; its button switches it off too.
  w_->btnZoomRear->click();
  MoveOver(w_->pnlRear, 191, 50);
  EXPECT_EQ(Rear(), "crop=1/3*in_w:1/3*in_h:234:-2,hue=b=2:s=1:H=0");
  EXPECT_EQ(Front(), "hflip,hue=b=2:s=1:H=0");
  w_->btnZoomRear->click();
  EXPECT_EQ(w_->btnZoomRear->imageIndex(), glyph::kZoom);
  EXPECT_EQ(Rear(), "hue=b=2:s=1:H=0");
}

// Esc resets what its line on the keys card says: the sliders back at their
// neutral places, mirror, upside-down and magnifier off in both pictures,
// with their buttons; the magnifier stays off when the pointer moves on.
TEST_F(Picture, EscResetsSlidersButtonsAndTheMagnifier) {
  QWidget* client = w_->clientArea();
  ClickAt(client, CentreIn(client, w_->btnBright));
  ASSERT_TRUE(w_->pnlBright->isVisible());
  // The sliders by the mouse: a click on a groove moves a page toward it.
  for (QSlider* slider : {static_cast<QSlider*>(w_->trkBright), static_cast<QSlider*>(w_->trkSat),
                          static_cast<QSlider*>(w_->trkHue)})
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 3, slider->height() / 2));
  EXPECT_EQ(w_->trkBright->value(), 10);
  EXPECT_EQ(w_->trkSat->value(), 20);
  EXPECT_EQ(w_->trkHue->value(), 10);
  for (GlowButton* b : {w_->btnFlipFrontHorrizon, w_->btnFlipVerticalFront, w_->btnFlipRearHorrizon,
                        w_->btnFlipVerticalRear, w_->btnZoomFront, w_->btnZoomRear})
    ClickAt(client, CentreIn(client, b));
  MoveOver(w_->pnlFront, 200, 150);
  MoveOver(w_->pnlRear, 150, 100);
  for (const Camera camera : {Camera::kFront, Camera::kRear}) {
    const auto& a = State(camera);
    EXPECT_TRUE(a.mirror && a.upsideDown && a.magnifier && a.crop);
    EXPECT_FALSE(a.ColoursNeutral());
  }
  EXPECT_TRUE(Front().startsWith("hflip,vflip,crop=")) << Front().toStdString();
  EXPECT_FALSE(w_->pnlBright->isVisible());  // the clicks outside closed it

  QTest::keyClick(w_->grdFilesTV, Qt::Key_Escape);
  EXPECT_EQ(w_->trkBright->value(), 0);
  EXPECT_EQ(w_->trkSat->value(), 10);
  EXPECT_EQ(w_->trkHue->value(), 0);
  for (GlowButton* b : {w_->btnFlipFrontHorrizon, w_->btnFlipVerticalFront, w_->btnFlipRearHorrizon,
                        w_->btnFlipVerticalRear})
    EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
  EXPECT_EQ(w_->btnZoomFront->imageIndex(), glyph::kZoom);
  EXPECT_EQ(w_->btnZoomRear->imageIndex(), glyph::kZoom);
  for (const Camera camera : {Camera::kFront, Camera::kRear})
    EXPECT_EQ(State(camera), brivan::playback::PictureAdjustments{});
  EXPECT_EQ(Front(), "");
  EXPECT_EQ(Rear(), "");
  MoveOver(w_->pnlFront, 10, 10);
  MoveOver(w_->pnlRear, 10, 10);
  EXPECT_EQ(Front(), "");
  EXPECT_EQ(Rear(), "");

  // One click of a tool after Esc turns it on alone.
  ClickAt(client, CentreIn(client, w_->btnFlipFrontHorrizon));
  EXPECT_EQ(Front(), "hflip");
  EXPECT_TRUE(w_->btnFlipFrontHorrizon->isChecked());
}

TEST_F(Picture, EnlargeRestoreAndSwapMovePanelsAndButtonGroups) {
  ExpectNormalLayout(false);
  QTest::mouseDClick(w_->pnlFront, Qt::LeftButton);  // not enlarged: nothing
  ExpectNormalLayout(false);

  w_->btnMaxRear->click();
  ExpectEnlarged(w_->pnlRear, w_->pnlFront);
  QTest::mouseDClick(w_->pnlRear, Qt::LeftButton);
  ExpectNormalLayout(false);

  w_->btnSwitch->click();
  EXPECT_TRUE(WindowProbe::gblSwitch(*w_));
  ExpectNormalLayout(true);
  EXPECT_EQ(w_->pnlButtonFront->pos(), QPoint(976, 3));
  EXPECT_EQ(w_->pnlButtonRear->pos(), QPoint(489, 3));

  // Leaving the enlarged view by Esc keeps the swap.
  w_->btnMaxFront->click();
  ExpectEnlarged(w_->pnlFront, w_->pnlRear);
  QTest::keyClick(w_->grdFilesTV, Qt::Key_Escape);
  ExpectNormalLayout(true);

  w_->btnSwitch->click();
  EXPECT_FALSE(WindowProbe::gblSwitch(*w_));
  ExpectNormalLayout(false);
  EXPECT_EQ(w_->pnlButtonFront->pos(), QPoint(489, 3));
  EXPECT_EQ(w_->pnlButtonRear->pos(), QPoint(976, 3));
}

TEST_F(Picture, AdjustmentPanelLeavesItsButtonAndTheSoundButtonFreeAndClosesByButtonEscOrOutsideClick) {
  QWidget* client = w_->clientArea();
  EXPECT_EQ(ClickAt(client, CentreIn(client, w_->btnBright)), w_->btnBright);
  ASSERT_TRUE(w_->pnlBright->isVisible());
  // With the panel open, each button is what the user finds at its centre,
  // and so is each control of the panel, which lies whole inside the window.
  for (QWidget* b : {static_cast<QWidget*>(w_->btnBright), static_cast<QWidget*>(w_->btnSound),
                     static_cast<QWidget*>(w_->trkBright), static_cast<QWidget*>(w_->trkSat),
                     static_cast<QWidget*>(w_->trkHue), static_cast<QWidget*>(w_->btnReset)})
    EXPECT_EQ(client->childAt(CentreIn(client, b)), b) << b->objectName().toStdString();
  EXPECT_TRUE(client->rect().contains(w_->pnlBright->geometry()));

  // Its own button closes it.
  ClickAt(client, CentreIn(client, w_->btnBright));
  EXPECT_FALSE(w_->pnlBright->isVisible());

  // Clicks inside it keep it open, on a control or on a caption.
  ClickAt(client, CentreIn(client, w_->btnBright));
  w_->trkBright->setValue(20);
  ClickAt(client, CentreIn(client, w_->Label1));
  EXPECT_TRUE(w_->pnlBright->isVisible());
  ClickAt(client, CentreIn(client, w_->btnReset));
  EXPECT_TRUE(w_->pnlBright->isVisible());
  EXPECT_EQ(w_->trkBright->value(), 0);

  // Esc closes the panel and nothing else: the colours stay.
  w_->trkBright->setValue(20);
  QTest::keyClick(w_->grdFilesTV, Qt::Key_Escape);
  EXPECT_FALSE(w_->pnlBright->isVisible());
  EXPECT_EQ(Front(), "hue=b=2:s=1:H=0");

  // A click outside closes it and still does its own work: mute.
  ClickAt(client, CentreIn(client, w_->btnBright));
  ASSERT_TRUE(w_->pnlBright->isVisible());
  EXPECT_EQ(ClickAt(client, CentreIn(client, w_->btnSound)), w_->btnSound);
  EXPECT_FALSE(w_->pnlBright->isVisible());
  EXPECT_EQ(w_->btnSound->imageIndex(), glyph::kMuted);
  EXPECT_TRUE(w_->cameras->Front()->Mute());
}

TEST_F(Picture, ButtonGroupsActOnThePictureBelowThemAfterAnOpeningInAnyView) {
  OpenCard();
  QWidget* client = w_->clientArea();
  const QRect areas[] = {WindowProbe::FFrontRect(*w_), WindowProbe::FRearRect(*w_)};
  // The button group standing in the top bar above a picture area.
  auto groupOver = [&](const QRect& area) -> Panel* {
    Panel* found = nullptr;
    for (Panel* g : {w_->pnlButtonFront, w_->pnlButtonRear}) {
      const QRect r(g->mapTo(client, QPoint(0, 0)), g->size());
      if (g->isVisible() && area.left() <= r.left() && r.right() <= area.right()) {
        EXPECT_EQ(found, nullptr) << "two groups over one picture";
        found = g;
      }
    }
    return found;
  };
  auto panelIn = [&](const QRect& area) -> Panel* {
    for (Panel* p : {w_->pnlFront, w_->pnlRear})
      if (p->geometry() == area) return p;
    return nullptr;
  };
  // The panel a player draws into: its sink's.
  auto panelOf = [](const media::TFFPlayer* player) -> QWidget* {
    auto* sink = dynamic_cast<brivan::playback::PanelVideoSink*>(player->Sink());
    return sink ? sink->Panel() : nullptr;
  };
  // The group's button at (x, 3) in it, clicked at its centre.
  auto clickInGroup = [&](Panel* group, int x) { ClickAt(client, group->mapTo(client, QPoint(x + 14, 17))); };
  constexpr int kUpsideDown = 140, kEnlarge = 173;
  // Over each area, the upside-down button turns the picture shown there
  // and no other.
  auto expectTogether = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_FALSE(w_->IsMaxView());
    for (const QRect& area : areas) {
      Panel* group = groupOver(area);
      Panel* picture = panelIn(area);
      ASSERT_TRUE(group && picture);
      media::TFFPlayer* shown = panelOf(w_->cameras->Front()) == picture ? w_->cameras->Front() : w_->cameras->Rear();
      ASSERT_EQ(panelOf(shown), picture);
      media::TFFPlayer* other = shown == w_->cameras->Front() ? w_->cameras->Rear() : w_->cameras->Front();
      const auto upsideDown = [](const media::TFFPlayer* p) { return p->VideoFilters().contains("vflip"); };
      const bool before = upsideDown(shown), otherBefore = upsideDown(other);
      clickInGroup(group, kUpsideDown);
      EXPECT_NE(upsideDown(shown), before) << picture->objectName().toStdString();
      EXPECT_EQ(upsideDown(other), otherBefore);
      clickInGroup(group, kUpsideDown);
    }
  };
  auto leaveEnlarged = [&](bool byEsc) {
    if (!w_->IsMaxView()) return;
    if (byEsc)
      QTest::keyClick(w_->grdFilesTV, Qt::Key_Escape);
    else
      QTest::mouseDClick(w_->pnlFront->isVisible() ? w_->pnlFront : w_->pnlRear, Qt::LeftButton);
  };

  const struct {
    const char* name;
    bool swap;
    int enlarge;  // 0: none, 1: the left picture, 2: the right picture
  } views[] = {{"swapped", true, 0}, {"left enlarged", false, 1}, {"right enlarged", false, 2},
               {"swapped, left enlarged", true, 1}, {"swapped, right enlarged", true, 2}};
  int row = 1;
  for (const auto& v : views) {
    SCOPED_TRACE(v.name);
    if (v.swap) ClickAt(client, CentreIn(client, w_->btnSwitch));
    Panel* enlarged = v.enlarge ? panelIn(areas[v.enlarge - 1]) : nullptr;
    if (v.enlarge) clickInGroup(groupOver(areas[v.enlarge - 1]), kEnlarge);
    ASSERT_EQ(w_->IsMaxView(), v.enlarge != 0);
    if (enlarged) {
      EXPECT_TRUE(enlarged->isVisible());
    }

    // A clip opens in this view, as the step to the next clip opens it.
    row = row % 4 + 1;
    w_->GridSelectRow(row);
    w_->grdFilesTVDblClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::gintCurrentRow(*w_) == row && WindowProbe::FDuration(*w_) > 0; },
                                5000));
    leaveEnlarged(row % 2 == 0);
    expectTogether("after the opening");

    // Swap exchanges the pictures, and the buttons go with them.
    Panel* leftBefore = panelIn(areas[0]);
    ClickAt(client, CentreIn(client, w_->btnSwitch));
    EXPECT_NE(panelIn(areas[0]), leftBefore);
    expectTogether("after a swap");

    // Enlarging from the group over the left picture enlarges that picture.
    Panel* left = panelIn(areas[0]);
    clickInGroup(groupOver(areas[0]), kEnlarge);
    EXPECT_TRUE(w_->IsMaxView());
    EXPECT_TRUE(left->isVisible());
    EXPECT_FALSE((left == w_->pnlFront ? w_->pnlRear : w_->pnlFront)->isVisible());
    leaveEnlarged(row % 2 == 1);
    expectTogether("after enlarging and leaving");
  }
}

namespace {

// Mean difference per channel over a grid of points inside the picture.
double Distance(const QImage& a, const QImage& b) {
  double sum = 0;
  int n = 0;
  for (int y = a.height() / 10; y < a.height() * 9 / 10; y += 7)
    for (int x = a.width() / 10; x < a.width() * 9 / 10; x += 7) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      n += 3;
    }
  return sum / n;
}

double MeanLevel(const QImage& a) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < a.height(); y += 7)
    for (int x = 0; x < a.width(); x += 7) {
      const QRgb p = a.pixel(x, y);
      sum += qRed(p) + qGreen(p) + qBlue(p);
      n += 3;
    }
  return sum / n;
}

}  // namespace

TEST_F(Picture, BrightnessMirrorAndUpsideDownChangeTheDecodedPicture) {
  OpenCard();
  // A paused player decodes again when sought: the picture at 2 s through
  // the filters as they are now, as the panel shows it.
  auto shown = [&] {
    w_->cameras->Front()->Seek(2000000, media::sfNone, true);
    return w_->pnlFront->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  const QImage original = shown();
  ASSERT_GT(MeanLevel(original), 20.0);

  w_->trkBright->setValue(50);
  const QImage brighter = shown();
  EXPECT_GT(MeanLevel(brighter), MeanLevel(original) + 40) << MeanLevel(original);

  // The turns keep the brightness.
  w_->btnFlipFrontHorrizon->click();
  const QImage mirrored = shown();
  const double apart = Distance(mirrored, brighter);
  EXPECT_LT(Distance(mirrored, brighter.mirrored(true, false)), apart / 4) << apart;

  w_->btnFlipVerticalFront->click();
  const QImage turned = shown();
  EXPECT_LT(Distance(turned, brighter.mirrored(true, true)), Distance(turned, brighter) / 4);

  // Upside-down alone, after the mirror is removed.
  w_->btnFlipFrontHorrizon->click();
  EXPECT_LT(Distance(shown(), brighter.mirrored(false, true)), apart / 4);

  // Brightness back: upside-down alone.
  w_->trkBright->setValue(0);
  EXPECT_LT(Distance(shown(), original.mirrored(false, true)), apart / 4);
}

namespace {

// What the panel shows for `stream` of `clip` at `ptsUs` when ffmpeg itself
// filters the picture with `chain` (then scales it as the player does): the
// picture made for the panel's area, drawn centred on black as the panel
// draws it.
QImage FfmpegPanel(const QString& clip, int stream, int64_t ptsUs, const QString& chain, QSize frame, QSize panel) {
  int w = 0, h = 0;
  media::FitPicture(frame.width(), frame.height(), 1, 1, panel.width(), panel.height(), &w, &h);
  w = std::max(2, w & ~1);
  h = std::max(2, h & ~1);
  const QString scale = brivan::media::test::ScaleAsThePlayer(clip.toStdString(), stream, w, h);
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-ss", QString::number(ptsUs / 1e6 + 0.001, 'f', 6), "-i", clip, "-map",
                          QString("0:%1").arg(stream), "-frames:v", "1", "-vf",
                          (chain.isEmpty() ? QString() : chain + ",") + scale, "-f", "rawvideo", "-pix_fmt", "bgra",
                          "-"});
  if (!ffmpeg.waitForFinished(30000)) return {};
  const QByteArray raw = ffmpeg.readAllStandardOutput();
  if (raw.size() != w * h * 4) return {};
  const QImage picture = QImage(reinterpret_cast<const uchar*>(raw.constData()), w, h, w * 4, QImage::Format_RGB32).copy();
  QImage out(panel, QImage::Format_RGB32);
  out.fill(Qt::black);
  QPainter p(&out);
  p.drawImage(QPoint((panel.width() - w) / 2, (panel.height() - h) / 2), picture);  // on whole pixels, as the panel
  return out;
}

}  // namespace

// Mirror, upside-down and brightness toggled by the mouse in every order,
// paused: after every click both panels show what ffmpeg makes of the
// picture on screen with those filters, and none of the other seven
// combinations; each turned off leaves no trace. The picture stays the same
// one all along (nothing is sought or stepped).
TEST_F(Picture, MirrorUpsideDownAndBrightnessInEveryOrderShowAsFfmpegFiltersThePausedPicture) {
  OpenCard();
  const QString clip = WindowProbe::gstrFrontFile(*w_);
  w_->prSeekBoth(2000000);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return w_->cameras->ShownFrame(Camera::kFront).PtsUs() == 2000000 &&
               w_->cameras->ShownFrame(Camera::kRear).PtsUs() == 2000000;
      },
      5000));
  ASSERT_EQ(w_->cameras->PlayState(), media::psPause);
  QWidget* client = w_->clientArea();

  enum Tool { kMirror = 1, kUpsideDown = 2, kBright = 4 };
  struct Side {
    Camera camera;
    Panel* panel;
    int stream;
    QSize frame;
  } sides[] = {{Camera::kFront, w_->pnlFront, 0, {}}, {Camera::kRear, w_->pnlRear, 2, {}}};
  for (Side& side : sides) {
    const media::ShownPicture shown = w_->cameras->ShownFrame(side.camera);
    side.frame = QSize(shown.Width(), shown.Height());
  }
  // ffmpeg's own filters of each combination, spelled out here.
  std::map<std::pair<int, int>, QImage> references;  // (side, tools) -> panel
  for (int side = 0; side < 2; ++side)
    for (int tools = 0; tools < 8; ++tools) {
      QStringList chain;
      if (tools & kMirror) chain << "hflip";
      if (tools & kUpsideDown) chain << "vflip";
      if (tools & kBright) chain << "hue=b=2";
      references[{side, tools}] = FfmpegPanel(clip, sides[side].stream, 2000000, chain.join(','), sides[side].frame,
                                              sides[side].panel->size());
      ASSERT_FALSE((references[{side, tools}].isNull())) << side << " " << tools;
    }
  const auto shot = [](Panel* panel) { return panel->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  // Both panels come to the reference of `tools`, the nearest of the eight.
  const auto expectShows = [&](int tools, const std::string& when) {
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(when + (side ? " rear" : " front"));
      const QImage& want = references[{side, tools}];
      double toWanted = 0, toNearestOther = 0;
      const bool shows = QTest::qWaitFor(
          [&] {
            const QImage now = shot(sides[side].panel);
            toWanted = Distance(now, want);
            toNearestOther = 1e9;
            for (int other = 0; other < 8; ++other)
              if (other != tools) toNearestOther = std::min(toNearestOther, Distance(now, references[{side, other}]));
            return toWanted < 6.0 && toWanted * 3 < toNearestOther;
          },
          3000);
      EXPECT_TRUE(shows) << "tools " << tools << ": " << toWanted << " to the wanted, " << toNearestOther
                         << " to the nearest other";
      EXPECT_EQ(w_->cameras->ShownFrame(sides[side].camera).PtsUs(), 2000000);
    }
  };
  // Each tool by the mouse: the turns by the buttons over both pictures, the
  // brightness by two clicks on its slider's groove (right: on, left: off).
  const auto toggle = [&](Tool tool, bool on) {
    if (tool == kBright) {
      if (!w_->pnlBright->isVisible()) ClickAt(client, CentreIn(client, w_->btnBright));
      ASSERT_TRUE(w_->pnlBright->isVisible());
      QSlider* bright = w_->trkBright;
      for (int i = 0; i < 2; ++i)
        QTest::mouseClick(bright, Qt::LeftButton, {}, QPoint(on ? bright->width() - 2 : 2, bright->height() / 2));
      ASSERT_EQ(bright->value(), on ? 20 : 0);
      return;
    }
    for (GlowButton* b : tool == kMirror ? std::vector{w_->btnFlipFrontHorrizon, w_->btnFlipRearHorrizon}
                                         : std::vector{w_->btnFlipVerticalFront, w_->btnFlipVerticalRear}) {
      ClickAt(client, CentreIn(client, b));
      ASSERT_EQ(b->isChecked(), on) << b->objectName().toStdString();
    }
  };

  expectShows(0, "at the start");
  std::vector<Tool> order = {kBright, kMirror, kUpsideDown};
  std::sort(order.begin(), order.end());
  do {
    std::string name;
    for (Tool t : order) name += t == kMirror ? "mirror " : t == kUpsideDown ? "upside-down " : "brightness ";
    int tools = 0;
    for (Tool t : order) {
      toggle(t, true);
      tools |= t;
      expectShows(tools, name + "on, now " + std::to_string(tools));
    }
    for (Tool t : order) {
      toggle(t, false);
      tools &= ~t;
      expectShows(tools, name + "off, now " + std::to_string(tools));
    }
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(w_->cameras->PlayState(), media::psPause);
}
