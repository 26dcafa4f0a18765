// Picture adjustments and views through the real window: the colour sliders'
// filter texts and commands, mirroring, upside-down, the magnifier, the
// enlarged view, the swap, and what the filters do to decoded pictures of the
// sample card.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "app/frmMain.h"
#include "playback/camera_pair.h"
#include "shown_window.h"
#include "user_input.h"
#include "media/ff_player.h"
#include "modal_watch.h"
#include "playback/panel_sink.h"
#include "qt_print.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/panels.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
using brivan::widgets::Panel;
namespace media = brivan::media;
namespace glyph = brivan::widgets::glyph;

namespace {

struct Command {
  QString player, target, cmd, arg;
  bool operator==(const Command&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Command& c) {
  return os << c.player.toStdString() << " " << c.target.toStdString() << " " << c.cmd.toStdString() << " "
            << c.arg.toStdString();
}

class Picture : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = ShownEnglishWindow(exe_);
    w_->SendFilterCommand = [this](media::TFFPlayer* p, const QString& target, const QString& cmd,
                                   const QString& arg) {
      commands_.push_back({p == w_->cameras->Front() ? "front" : "rear", target, cmd, arg});
      p->SendVideoFilterCommand(target, cmd, arg, 0);
    };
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
  std::vector<Command> commands_;
};

}  // namespace

TEST_F(Picture, SlidersWriteAllThreeValuesIntoOneTextAndSendSaturationAndHue) {
  // Saturation starts neutral, so moving the hue alone does not grey the picture.
  EXPECT_EQ(w_->trkSat->value(), 10);
  EXPECT_FLOAT_EQ(WindowProbe::FSaturation(*w_), 1.0f);
  EXPECT_FALSE(w_->pnlBright->isVisible());
  w_->btnBright->click();
  EXPECT_TRUE(w_->pnlBright->isVisible());

  struct Step {
    char slider;
    int position;
    const char* text;
    const char* s;
    const char* h;
  } steps[] = {
      {'h', 50, "hue=b=0:s=1:H=1.57079637050629", "1", "1.57079637050629"},
      {'b', 1, "hue=b=0.100000001490116:s=1:H=1.57079637050629", "1", "1.57079637050629"},
      {'s', -25, "hue=b=0.100000001490116:s=-2.5:H=1.57079637050629", "-2.5", "1.57079637050629"},
      {'h', -100, "hue=b=0.100000001490116:s=-2.5:H=-3.14159274101257", "-2.5", "-3.14159274101257"},
      {'b', -100, "hue=b=-10:s=-2.5:H=-3.14159274101257", "-2.5", "-3.14159274101257"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    commands_.clear();
    (s.slider == 'b' ? w_->trkBright : s.slider == 's' ? w_->trkSat : w_->trkHue)->setValue(s.position);
    EXPECT_EQ(Front(), s.text);
    EXPECT_EQ(Rear(), s.text);
    const std::vector<Command> expected = {
        {"front", "hue", "s", s.s}, {"rear", "hue", "s", s.s}, {"front", "hue", "H", s.h}, {"rear", "hue", "H", s.h}};
    EXPECT_EQ(commands_, expected);
  }
  EXPECT_FLOAT_EQ(WindowProbe::FBrightness(*w_), -10.0f);
  EXPECT_FLOAT_EQ(WindowProbe::FSaturation(*w_), -2.5f);

  // Reset: each slider that moves applies once, ending neutral.
  commands_.clear();
  w_->btnReset->click();
  EXPECT_EQ(w_->trkBright->value(), 0);
  EXPECT_EQ(w_->trkSat->value(), 10);
  EXPECT_EQ(w_->trkHue->value(), 0);
  EXPECT_EQ(commands_.size(), 3u * 4u);
  EXPECT_EQ(Front(), "hue=b=0:s=1:H=0");
  EXPECT_EQ(Rear(), "hue=b=0:s=1:H=0");

  // Reset at the neutral positions sends nothing and leaves another text alone.
  w_->btnFlipFrontHorrizon->click();
  commands_.clear();
  w_->btnReset->click();
  EXPECT_TRUE(commands_.empty());
  EXPECT_EQ(Front(), "hflip");

  w_->btnBright->click();
  EXPECT_FALSE(w_->pnlBright->isVisible());
}

TEST_F(Picture, MirrorAndBrightnessReplaceEachOtherAndUpsideDownCombines) {
  w_->btnFlipFrontHorrizon->click();
  EXPECT_EQ(Front(), "hflip");
  EXPECT_TRUE(WindowProbe::gblFlipFront(*w_));
  EXPECT_EQ(Rear(), "");
  w_->btnFlipVerticalFront->click();
  EXPECT_TRUE(w_->cameras->Front()->VerticalFlip());
  EXPECT_FALSE(w_->cameras->Rear()->VerticalFlip());
  EXPECT_EQ(Front(), "hflip");

  // Brightness replaces the mirror; the flag stays, so the next click only
  // removes the text and the one after mirrors again.
  w_->trkBright->setValue(20);
  EXPECT_EQ(Front(), "hue=b=2:s=1:H=0");
  EXPECT_TRUE(WindowProbe::gblFlipFront(*w_));
  EXPECT_TRUE(w_->cameras->Front()->VerticalFlip());
  w_->btnFlipFrontHorrizon->click();
  EXPECT_EQ(Front(), "");
  EXPECT_FALSE(WindowProbe::gblFlipFront(*w_));
  w_->btnFlipFrontHorrizon->click();
  EXPECT_EQ(Front(), "hflip");

  // The rear picture has its own mirror and its own upside-down.
  w_->btnFlipRearHorrizon->click();
  EXPECT_EQ(Rear(), "hflip");
  EXPECT_TRUE(WindowProbe::gblFlipRear(*w_));
  w_->btnFlipVerticalRear->click();
  EXPECT_TRUE(w_->cameras->Rear()->VerticalFlip());
  w_->btnFlipVerticalFront->click();
  EXPECT_FALSE(w_->cameras->Front()->VerticalFlip());
  EXPECT_TRUE(w_->cameras->Rear()->VerticalFlip());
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

  // The mirror replaces the crop until the pointer moves again.
  w_->btnFlipFrontHorrizon->click();
  EXPECT_EQ(Front(), "hflip");
  MoveOver(w_->pnlFront, 131, 73);
  EXPECT_EQ(Front(), "crop=1/3*in_w:1/3*in_h:0:0");

  // Esc empties the text; the magnifier stays on and crops at the next move.
  QTest::keyClick(w_->grdFilesTV, Qt::Key_Escape);
  EXPECT_EQ(Front(), "");
  EXPECT_EQ(w_->btnZoomFront->imageIndex(), glyph::kZoomOn);
  MoveOver(w_->pnlFront, 10, 10);
  EXPECT_EQ(Front(), "crop=1/3*in_w:1/3*in_h:-295:-153");

  // Only the right button switches it off from the picture.
  QTest::mousePress(w_->pnlFront, Qt::LeftButton, {}, QPoint(50, 50));
  QTest::mouseRelease(w_->pnlFront, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(w_->btnZoomFront->imageIndex(), glyph::kZoomOn);
  QTest::mousePress(w_->pnlFront, Qt::RightButton, {}, QPoint(50, 50));
  QTest::mouseRelease(w_->pnlFront, Qt::RightButton, {}, QPoint(50, 50));
  EXPECT_EQ(w_->btnZoomFront->imageIndex(), glyph::kZoom);
  EXPECT_EQ(Front(), "");
  MoveOver(w_->pnlFront, 131, 73);
  EXPECT_EQ(Front(), "");

  // The rear magnifier has its own offsets and factor; its button switches it off too.
  w_->btnZoomRear->click();
  MoveOver(w_->pnlRear, 191, 50);
  EXPECT_EQ(Rear(), "crop=1/3*in_w:1/3*in_h:234:-2");
  EXPECT_EQ(Front(), "");
  w_->btnZoomRear->click();
  EXPECT_EQ(w_->btnZoomRear->imageIndex(), glyph::kZoom);
  EXPECT_EQ(Rear(), "");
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
      const bool before = shown->VerticalFlip(), otherBefore = other->VerticalFlip();
      clickInGroup(group, kUpsideDown);
      EXPECT_NE(shown->VerticalFlip(), before) << picture->objectName().toStdString();
      EXPECT_EQ(other->VerticalFlip(), otherBefore);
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

  w_->btnFlipFrontHorrizon->click();
  const QImage mirrored = shown();
  const double apart = Distance(mirrored, original);
  EXPECT_LT(Distance(mirrored, original.mirrored(true, false)), apart / 4) << apart;

  w_->btnFlipVerticalFront->click();
  const QImage turned = shown();
  EXPECT_LT(Distance(turned, original.mirrored(true, true)), Distance(turned, original) / 4);

  // Upside-down alone, after the mirror is removed.
  w_->btnFlipFrontHorrizon->click();
  EXPECT_LT(Distance(shown(), original.mirrored(false, true)), apart / 4);
}
