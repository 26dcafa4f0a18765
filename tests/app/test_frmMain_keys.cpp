// The viewer's keys through the real window: frame steps both ways over a
// keyframe on a clip whose pictures carry their number, seeks, range marks,
// mute, edit fields, the exact snapshot against ffmpeg's decode, the keys
// card, and the time of day in the title bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <random>

#include "app/frmMain.h"
#include "playback/viewer_keys.h"
#include "playback/camera_pair.h"
#include "i18n/text_ids.h"
#include "media/ff_player.h"
#include "support/media_test_util.h"
#include "modal_watch.h"
#include "numbered_clip.h"
#include "settings/ini_file.h"
#include "shown_window.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/panels.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
namespace media = brivan::media;
namespace mt = brivan::media::test;
namespace glyph = brivan::widgets::glyph;

namespace {

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = ShownEnglishWindow(exe_);
    w_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w_.get()));
  }
  void TearDown() override {
    w_->cameras->Stop(true);
  }
  void OpenFolder(const QString& root) {
    ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->cameras->Front()->ShownFrame().Empty(); }, 5000));
  }
  // A key to whatever has the focus, as the keyboard sends it.
  void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : w_.get();
    if (text.isEmpty()) {
      QTest::keyClick(to, static_cast<Qt::Key>(key), mods);
    } else {
      QKeyEvent press(QEvent::KeyPress, key, mods, text);
      QKeyEvent release(QEvent::KeyRelease, key, mods, text);
      QApplication::sendEvent(to, &press);
      QApplication::sendEvent(to, &release);
    }
  }
  QTemporaryDir exe_;
  ModalWatch modal_;
  std::unique_ptr<TfrmMain> w_;
};

}  // namespace

TEST_F(Keys, SpacePausesLeaveBothPicturesOnOnePictureAndTheTextsOnIt) {
  QTemporaryDir card;
  NumberedCameraClip(card.path());
  OpenFolder(card.path() + "/");
  w_->trkBar->setFocus();
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> playMs(20, 140);
  int equal = 0;
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    Press(Qt::Key_Space);
    ASSERT_EQ(w_->cameras->Front()->PlayState(), media::psPlay);
    QTest::qWait(playMs(random));
    Press(Qt::Key_Space);
    int front = -1, rear = -1;
    // The pause has settled once both panels show one number and the texts
    // stand on it.
    const bool settled = QTest::qWaitFor([&] {
      front = PanelNumber(w_->pnlFront, false);
      rear = PanelNumber(w_->pnlRear, true);
      return front >= 0 && front == rear && w_->stxTimeStamp->text() == PictureTime(front) &&
             w_->lblClock->text().startsWith(CameraClock(front));
    }, 2000);
    EXPECT_TRUE(settled) << "front " << front << " rear " << rear << " time " << w_->stxTimeStamp->text().toStdString()
                         << " clock " << w_->lblClock->text().toStdString();
    equal += settled ? 1 : 0;
    if (front > 40) {  // the clip holds 60 pictures: back to its start
      Press(Qt::Key_Home);
      ASSERT_TRUE(QTest::qWaitFor([&] { return PanelNumber(w_->pnlFront, false) == 0; }, 3000));
    }
  }
  EXPECT_EQ(equal, 50);
}

TEST_F(Keys, ASeekWhilePlayingShowsThePictureItLandsOnNotTheTimeAsked) {
  QTemporaryDir card;
  NumberedCameraClip(card.path());
  OpenFolder(card.path() + "/");
  w_->trkBar->setFocus();
  Press(Qt::Key_Space);
  ASSERT_EQ(w_->cameras->Front()->PlayState(), media::psPlay);
  QTest::qWait(150);
  const QString before = w_->stxTimeStamp->text();
  // A page of the bar is no whole number of pictures: the place asked for
  // lies between two of them.
  Press(Qt::Key_PageUp);
  // The time shows the picture the seek lands on at once, not at the next
  // whole second of playing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->stxTimeStamp->text() != before; }, 400)) << before.toStdString();
  const QString shown = w_->stxTimeStamp->text();
  const int ms = shown.mid(6, 2).toInt() * 1000 + shown.mid(9, 3).toInt();
  EXPECT_LT(ms, 1000) << shown.toStdString();
  EXPECT_EQ(shown, PictureTime(static_cast<int>(std::lround(ms * 30 / 1000.0)))) << "not the time of a picture";
}

TEST_F(Keys, FrameStepsBothWaysOverAKeyframeKeepBothPicturesOnOneTime) {
  QTemporaryDir card;
  NumberedCameraClip(card.path());
  OpenFolder(card.path() + "/");
  w_->trkBar->setFocus();
  const auto shows = [&](int n) {
    return QTest::qWaitFor([&] { return PanelNumber(w_->pnlFront, false) == n && PanelNumber(w_->pnlRear, true) == n &&
                                        w_->stxTimeStamp->text() == PictureTime(n); },
                           3000);
  };
  ASSERT_TRUE(shows(0));
  for (int n = 1; n <= 13; ++n) Press(Qt::Key_Period, Qt::NoModifier, ".");
  ASSERT_TRUE(shows(13)) << PanelNumber(w_->pnlFront, false) << " " << w_->stxTimeStamp->text().toStdString();
  // Keyframes at 0, 12, 24: back over 12 shows 11 and 10 (decoded from 0),
  // forward again over 12 and on.
  int expected = 13;
  for (const int step : {-1, -1, -1, +1, +1, +1, +1}) {
    expected += step;
    SCOPED_TRACE(expected);
    if (step > 0)
      Press(Qt::Key_Period, Qt::NoModifier, ".");
    else
      Press(Qt::Key_Comma, Qt::NoModifier, ",");
    ASSERT_TRUE(shows(expected)) << PanelNumber(w_->pnlFront, false) << " / " << PanelNumber(w_->pnlRear, true);
    EXPECT_TRUE(w_->lblClock->text().startsWith("2024/05/31 12:34:04." + PictureTime(expected).right(3)))
        << w_->lblClock->text().toStdString();
  }
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPause);
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psPause);

  // A step while playing pauses both first, and both show one picture.
  Press(Qt::Key_Home);
  w_->btnPlay->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->CurrentPos() > 300000; }, 3000));
  Press(Qt::Key_Period, Qt::NoModifier, ".");
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPause);
  EXPECT_EQ(w_->btnPlay->imageIndex(), glyph::kPlay);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const int f = PanelNumber(w_->pnlFront, false);
    return f > 0 && f == PanelNumber(w_->pnlRear, true);
  }, 3000));
}

TEST_F(Keys, SeekKeysMarksMuteAndEditFields) {
  OpenFolder(BRIVAN_TESTCARD_DIR "/");
  w_->btnStop->setFocus();  // any control but the list and the seek bar
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    int64_t expectUs;
  };
  // Each seek asks both players for the place at once.
  const Case cases[] = {
      {Qt::Key_Right, Qt::NoModifier, 5000000},    {Qt::Key_Right, Qt::ShiftModifier, 6000000},
      {Qt::Key_Left, Qt::ShiftModifier, 5000000},  {Qt::Key_Left, Qt::NoModifier, 0},
      {Qt::Key_End, Qt::NoModifier, 9000000},      {Qt::Key_Home, Qt::NoModifier, 0},
      {Qt::Key_Right, Qt::NoModifier, 5000000},    {Qt::Key_Down, Qt::NoModifier, 0},
      {Qt::Key_Left, Qt::NoModifier, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Press(c.key, c.mods);
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return std::llabs(w_->cameras->Front()->CurrentPos() - c.expectUs) < 1000 &&
             std::llabs(w_->cameras->Rear()->CurrentPos() - c.expectUs) < 1000;
    }, 3000)) << w_->cameras->Front()->CurrentPos() << " " << w_->cameras->Rear()->CurrentPos();
  }
  // Up moves forward a minute (here: to the clip's end).
  Press(Qt::Key_Up);
  EXPECT_EQ(w_->cameras->Front()->CurrentPos(), w_->cameras->Front()->DurationUs());
  Press(Qt::Key_Home);

  // In the clip list Up and Down move the selection, not the pictures.
  w_->grdFilesTV->setFocus();
  const int row = w_->GridSelectedRow();
  Press(Qt::Key_Down);
  EXPECT_EQ(w_->GridSelectedRow(), row + 1);
  EXPECT_EQ(w_->cameras->Front()->CurrentPos(), 0);
  Press(Qt::Key_Up);
  EXPECT_EQ(w_->GridSelectedRow(), row);

  // Range marks, the later one first: the range still runs forward.
  w_->btnStop->setFocus();  // any control but the list and the seek bar
  Press(Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->CurrentPos() >= 5000000; }, 3000));
  Press(Qt::Key_BracketRight, Qt::NoModifier, "]");
  EXPECT_TRUE(w_->lblMessage->text().startsWith("Range end: 00:00:05")) << w_->lblMessage->text().toStdString();
  Press(Qt::Key_Left, Qt::ShiftModifier);
  Press(Qt::Key_Right, Qt::ShiftModifier);
  Press(Qt::Key_Right, Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->CurrentPos() >= 6000000; }, 3000));
  Press(Qt::Key_BracketLeft, Qt::NoModifier, "[");
  const brivan::playback::RangeMarks marks = w_->prRangeMarks();
  EXPECT_EQ(marks.clip, WindowProbe::gstrFrontFile(*w_));
  ASSERT_TRUE(marks.Complete());
  EXPECT_NEAR(*marks.startUs, 5000000, 40000);
  EXPECT_NEAR(*marks.endUs, 6000000, 40000);

  // m mutes as the sound button does, and its symbol follows.
  Press(Qt::Key_M, Qt::NoModifier, "m");
  EXPECT_TRUE(w_->cameras->Front()->Mute());
  EXPECT_EQ(w_->btnSound->imageIndex(), glyph::kMuted);
  Press(Qt::Key_M, Qt::NoModifier, "m");
  EXPECT_FALSE(w_->cameras->Front()->Mute());
  EXPECT_EQ(w_->btnSound->imageIndex(), glyph::kSound);

  // Nothing acts while an edit field has the focus: the keys are its text.
  auto* edit = new QLineEdit(w_->clientArea());
  edit->setGeometry(300, 500, 100, 20);
  edit->show();
  edit->setFocus();
  // The marks' seeks have settled: the picture on screen is the position.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->ShownFrame().PtsUs() == w_->cameras->Front()->CurrentPos(); }, 3000));
  const int64_t before = w_->cameras->Front()->CurrentPos();
  for (const char* t : {"m", "s", ".", "]"}) Press(QKeySequence(QString::fromLatin1(t))[0].key(), Qt::NoModifier, t);
  Press(Qt::Key_Right);
  Press(Qt::Key_F1);
  EXPECT_EQ(edit->text(), "ms.]");
  EXPECT_EQ(w_->cameras->Front()->CurrentPos(), before);
  EXPECT_FALSE(w_->cameras->Front()->Mute());
  EXPECT_FALSE(w_->KeysCardShown());
}

TEST_F(Keys, SnapshotWritesBothPicturesOnScreenAtFullSizeWithTheirFacts) {
  QTemporaryDir stills;
  brivan::settings::IniFile ini(w_->SettingsPath().toStdString());
  ASSERT_TRUE(ini.WriteString("IMGSAVE", "DIR", stills.path().toStdString()));
  OpenFolder(BRIVAN_TESTCARD_DIR "/");
  const QString clip = WindowProbe::gstrFrontFile(*w_);
  ASSERT_TRUE(clip.endsWith("FILE240531_123400.AVI"));
  // Picture 124, at 4.133 s: between keyframes (one each second), so a keyframe shows wrong.
  w_->prSeekBoth(4134000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->stxTimeStamp->text() == "00:00:04.133"; }, 3000))
      << w_->stxTimeStamp->text().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Rear()->ShownFrame().PtsUs() == w_->cameras->Front()->ShownFrame().PtsUs(); }, 3000));
  w_->trkBar->setFocus();
  Press(Qt::Key_S, Qt::NoModifier, "s");
  const QString stem = stills.path() + "/20240531_123404.133";
  ASSERT_TRUE(QFile::exists(stem + "_FRONT.png")) << w_->lblMessage->text().toStdString();
  ASSERT_TRUE(QFile::exists(stem + "_REAR.png"));
  EXPECT_TRUE(w_->lblMessage->text().contains(stills.path())) << w_->lblMessage->text().toStdString();

  for (const char* side : {"_FRONT.png", "_REAR.png"}) {
    SCOPED_TRACE(side);
    const QImage png(stem + side);
    EXPECT_EQ(png.size(), QString(side) == "_FRONT.png" ? QSize(640, 360) : QSize(320, 180));
    EXPECT_EQ(png.text("Clip"), clip);
    EXPECT_EQ(png.text("Position"), "00:00:04.133");
    EXPECT_EQ(png.text("Camera time"), "2024/05/31 12:34:04.133");
    EXPECT_TRUE(png.text("GPS time").endsWith(" UTC")) << png.text("GPS time").toStdString();
    EXPECT_NEAR(png.text("Latitude").toDouble(), WindowProbe::arrGPSDATA(*w_)[4].dwLat, 1e-6);
    EXPECT_NEAR(png.text("Longitude").toDouble(), WindowProbe::arrGPSDATA(*w_)[4].dwLon, 1e-6);
    EXPECT_EQ(png.text("Speed"), QString::number(WindowProbe::arrGPSDATA(*w_)[4].usSpeed) + " km/h");
  }

  // A folder that is not there: said in the status line, nothing written.
  ASSERT_TRUE(ini.WriteString("IMGSAVE", "DIR", (stills.path() + "/gone").toStdString()));
  Press(Qt::Key_S, Qt::NoModifier, "s");
  EXPECT_TRUE(w_->lblMessage->text().startsWith("Could not save in")) << w_->lblMessage->text().toStdString();
}

TEST_F(Keys, SnapshotPixelsAreThePictureOnScreenAsFfmpegDecodesIt) {
  QTemporaryDir stills, card;
  brivan::settings::IniFile ini(w_->SettingsPath().toStdString());
  ASSERT_TRUE(ini.WriteString("IMGSAVE", "DIR", stills.path().toStdString()));
  const QString clip = NumberedCameraClip(card.path());
  OpenFolder(card.path() + "/");
  // Picture 17: five after the keyframe at 12.
  w_->prSeekBoth(17 * 1000000 / 30 + 1000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->stxTimeStamp->text() == PictureTime(17); }, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return PanelNumber(w_->pnlRear, true) == 17; }, 3000));
  w_->trkBar->setFocus();
  Press(Qt::Key_S, Qt::NoModifier, "s");
  const QString stem = stills.path() + "/20240531_123404.566";
  for (const auto& [side, stream] : {std::pair{"_FRONT.png", 0}, std::pair{"_REAR.png", 2}}) {
    SCOPED_TRACE(side);
    const QImage png = QImage(stem + side).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(png.size(), QSize(64, 36));
    std::vector<uint32_t> ours(64 * 36);
    for (int y = 0; y < 36; ++y) std::copy_n(reinterpret_cast<const uint32_t*>(png.constScanLine(y)), 64, ours.begin() + y * 64);
    const auto at = mt::ReferencePicture(clip.toStdString(), stream, 17 / 30.0 + 0.001, 64, 36);
    const auto key = mt::ReferencePicture(clip.toStdString(), stream, 12 / 30.0 + 0.001, 64, 36);
    const auto next = mt::ReferencePicture(clip.toStdString(), stream, 18 / 30.0 + 0.001, 64, 36);
    EXPECT_LT(mt::PictureDistance(ours, at), 1.5);
    EXPECT_GT(mt::PictureDistance(ours, key), 10.0);
    EXPECT_GT(mt::PictureDistance(ours, next), 2.0);
  }
}

TEST_F(Keys, KeysCardOpensInTheLanguageAndClosesByEscOrClick) {
  OpenFolder(BRIVAN_TESTCARD_DIR "/");
  w_->trkBar->setFocus();
  struct Case {
    void (TfrmMain::*language)();
    const char* title;
  };
  const Case cases[] = {{&TfrmMain::mnuEngClick, "Keys and mouse"},
                        {&TfrmMain::mnuJapClick, "キーとマウス"},
                        {&TfrmMain::mnuKorClick, "키와 마우스"}};
  for (const Case& c : cases) {
    (w_.get()->*c.language)();
    Press(Qt::Key_F1);
    ASSERT_TRUE(w_->KeysCardShown());
    QWidget* card = w_->clientArea()->findChild<QWidget*>("keysCard");
    ASSERT_NE(card, nullptr);
    bool titled = false;
    for (QLabel* l : card->findChildren<QLabel*>()) titled = titled || l->text() == QString::fromUtf8(c.title);
    EXPECT_TRUE(titled) << c.title;
    // Over the window, whole.
    EXPECT_TRUE(w_->clientArea()->rect().contains(card->geometry()));
    // Other keys do nothing while it shows; Esc closes it and only that.
    Press(Qt::Key_Right);
    EXPECT_EQ(w_->cameras->Front()->CurrentPos(), 0);
    Press(Qt::Key_Escape);
    EXPECT_FALSE(w_->KeysCardShown());
    // "?" opens it, a click closes it.
    Press(Qt::Key_Question, Qt::ShiftModifier, "?");
    ASSERT_TRUE(w_->KeysCardShown());
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(card->width() / 2, card->height() / 2));
    EXPECT_FALSE(w_->KeysCardShown());
  }
}

TEST_F(Keys, TheClosedKeysCardLeavesNoTraceOnThePictures) {
  OpenFolder(BRIVAN_TESTCARD_DIR "/");
  w_->trkBar->setFocus();
  // The pictures as the screen shows them (not as the panels would paint
  // themselves now): the paused pictures must come back whole.
  const auto onScreen = [&](QWidget* panel) {
    const QPoint at = panel->mapToGlobal(QPoint(0, 0));
    return w_->screen()->grabWindow(0, at.x(), at.y(), panel->width(), panel->height()).toImage();
  };
  QTest::qWait(200);
  const QImage front = onScreen(w_->pnlFront), rear = onScreen(w_->pnlRear);
  Press(Qt::Key_F1);
  ASSERT_TRUE(w_->KeysCardShown());
  ASSERT_TRUE(QTest::qWaitFor([&] { return onScreen(w_->pnlFront) != front; }, 3000)) << "the card shows";
  Press(Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen(w_->pnlFront) == front && onScreen(w_->pnlRear) == rear; }, 2000));
}

TEST_F(Keys, TitleBarClockShowsCameraAndGpsTimeAndCoversNothing) {
  OpenFolder(BRIVAN_TESTCARD_DIR "/");
  w_->prSeekBoth(3250000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->lblClock->text().startsWith("2024/05/31 12:34:03.2"); }, 3000))
      << w_->lblClock->text().toStdString();
  const QStringList lines = w_->lblClock->text().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].startsWith("GPS ") && lines[1].endsWith(" UTC")) << lines[1].toStdString();
  // The text fits its label, inside the title bar, and no other control of
  // the bar overlaps it (a long path ends before it).
  w_->prShowClipPath(QString(200, 'x'));
  const QRect clock = w_->lblClock->geometry();
  EXPECT_LE(w_->lblClock->sizeHint().width(), clock.width());
  EXPECT_TRUE(w_->pnlTaskBar->rect().contains(clock));
  for (QWidget* other : w_->pnlTaskBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == w_->lblClock || !other->isVisible()) continue;
    EXPECT_FALSE(other->geometry().intersects(clock)) << other->objectName().toStdString();
  }
  // Stop: no picture, no time.
  w_->btnStop->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->lblClock->text().isEmpty(); }, 3000));
}
