// The two players driven through the real window on the sample card: opening,
// transport, keyboard, speed, volume, mute, stop, navigation and the
// automatic step from clip to clip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <functional>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "playback/camera_pair.h"
#include "shown_window.h"

#include "media/ff_player.h"
#include "modal_watch.h"
#include "numbered_clip.h"
#include "support/media_test_util.h"
#include "settings/ini_file.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/panels.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
namespace media = brivan::media;
namespace mt = brivan::media::test;
namespace glyph = brivan::widgets::glyph;

namespace {

// Clips of the short-clip card copied into `dir`'s Normal folder, their times
// ten seconds apart in the order given (the list's order).
template <size_t N>
bool CopyShortClips(const QString& dir, const char* const (&clips)[N]) {
  QDir().mkpath(dir + "/Normal");
  int i = 0;
  for (const char* clip : clips) {
    QFile f(dir + "/Normal/" + clip);
    if (!QFile::copy(QString(BRIVAN_SHORTCARD_DIR "/Normal/") + clip, f.fileName()) || !f.open(QIODevice::ReadWrite) ||
        !f.setFileTime(QDateTime::fromSecsSinceEpoch(1717158896 + 10 * i++), QFileDevice::FileModificationTime))
      return false;
  }
  return true;
}

class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = ShownEnglishWindow(exe_);
  }
  void TearDown() override {
    w_->cameras->Stop(true);
  }
  // Lists the card and waits until the first clip's open reports arrived.
  void OpenCard(const QString& root) {
    ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, root));
  }
  // The seek bar's thumb as the style draws it.
  QRect Thumb() const {
    QSlider* bar = w_->trkBar;
    const QStyleOptionSlider opt = brivan::widgets::SliderOptionOf(bar);
    return bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar);
  }
  // The pixel of the groove at `share` of the thumb's travel, and the time
  // there: the thumb's centre goes from the groove's start (half a thumb in)
  // to its end (half a thumb short), as the style draws it.
  std::pair<int, int64_t> GroovePlace(double share) const {
    const auto [first, span] = ThumbTravel();
    const int along = static_cast<int>(std::lround(share * span));
    return {first + along, WindowProbe::FDuration(*w_) * along / span};
  }
  // The time of the groove's pixel `x`.
  int64_t TimeAt(int x) const {
    const auto [first, span] = ThumbTravel();
    return WindowProbe::FDuration(*w_) * std::clamp(x - first, 0, span) / span;
  }
  // Where the thumb's centre starts, and how far it travels.
  std::pair<int, int> ThumbTravel() const {
    QSlider* bar = w_->trkBar;
    const QStyleOptionSlider opt = brivan::widgets::SliderOptionOf(bar);
    const QRect groove = bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, bar);
    const int thumb = Thumb().width();
    return {groove.x() + (thumb - 1) / 2, groove.width() - thumb};
  }
  // Where the bar's position sends the players.
  int64_t BarTargetUs() const {
    return WindowProbe::FDuration(*w_) * w_->trkBar->value() / w_->trkBar->maximum();
  }
  // Both players show the picture at the target (paused) or play on from it.
  bool BothNear(int64_t targetUs, int64_t aheadUs) const {
    for (media::TFFPlayer* p : {w_->cameras->Front(), w_->cameras->Rear()}) {
      const int64_t pos = p->CurrentPos();
      if (pos < targetUs - 100000 || pos > targetUs + aheadUs) return false;
    }
    return true;
  }
  int RowOf(const QString& name) const {
    for (int row = 1; row < w_->GridRowCount(); ++row)
      if (w_->GridCell(brivan::catalogue::kColName, row) == name) return row;
    return 0;
  }
  QTemporaryDir exe_;
  ModalWatch modal_;
  std::unique_ptr<TfrmMain> w_;
};

}  // namespace

TEST_F(Playback, OpeningGivesBothPlayersTheirStreamsPaused) {
  OpenCard(BRIVAN_TESTCARD_DIR "/");
  EXPECT_EQ(WindowProbe::gstrFrontFile(*w_), w_->GridCell(brivan::catalogue::kColPath, 1));
  EXPECT_EQ(WindowProbe::gintCurrentRow(*w_), 1);
  EXPECT_EQ(w_->VideoStreamCount(), 2);
  EXPECT_EQ(w_->cameras->Front()->VideoStreamIndex(), 0);
  EXPECT_EQ(w_->cameras->Front()->AudioStreamIndex(), 1);
  EXPECT_EQ(w_->cameras->Rear()->VideoStreamIndex(), 2);
  EXPECT_TRUE(w_->cameras->Rear()->Mute());
  EXPECT_EQ(w_->cameras->Rear()->SyncType(), media::stExternal);
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPause);
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psPause);
  EXPECT_EQ(WindowProbe::FDuration(*w_), 10000000);
  EXPECT_EQ(w_->lblDuration->text(), "00:10");
  EXPECT_EQ(w_->btnPlay->imageIndex(), glyph::kPlay);  // paused: the button offers play
  EXPECT_TRUE(w_->btnPlay->isChecked());
  EXPECT_TRUE(w_->pnlButtonRear->isEnabled());
  EXPECT_FALSE(WindowProbe::arrGPSDATA(*w_).empty());
  EXPECT_EQ(w_->lblDirFile->text(), WindowProbe::gstrFrontFile(*w_));
}

TEST_F(Playback, TransportKeysSpeedVolumeMuteAndStop) {
  OpenCard(BRIVAN_TESTCARD_DIR "/");
  // Play: the button toggles both players and then offers pause.
  w_->btnPlay->click();
  EXPECT_EQ(w_->btnPlay->imageIndex(), glyph::kPause);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->CurrentPos() > 300000; }, 5000));
  // Space pauses both, whatever has the focus.
  w_->grdFilesTV->setFocus();
  QTest::keyClick(w_->grdFilesTV, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->PlayState() == media::psPause; }, 3000));
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psPause);

  // The keyboard on the seek bar seeks both at once.
  w_->trkBar->setFocus();
  w_->trkBar->setValue(w_->trkBar->maximum() / 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::llabs(w_->cameras->Front()->CurrentPos() - 5000000) < 200000; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::llabs(w_->cameras->Rear()->CurrentPos() - 5000000) < 200000; }, 5000));

  // The speed by the mouse, a step per click on its groove; the figure
  // beside the bar follows.
  EXPECT_EQ(w_->lblSpeed->text(), QString::fromUtf8("1.0\u00d7"));
  struct Step {
    bool right;  // the click's side of the groove
    double speed;
    const char* figure;
  } steps[] = {{true, 1.3, "1.3\u00d7"},  {true, 1.7, "1.7\u00d7"},  {true, 2.0, "2.0\u00d7"},
               {true, 2.0, "2.0\u00d7"},  {false, 1.7, "1.7\u00d7"}, {false, 1.3, "1.3\u00d7"},
               {false, 1.0, "1.0\u00d7"}, {false, 0.7, "0.7\u00d7"}, {false, 0.3, "0.3\u00d7"},
               {false, 0.1, "0.1\u00d7"}, {false, 0.1, "0.1\u00d7"}, {true, 0.3, "0.3\u00d7"}};
  QSlider* speed = w_->trkSpeed;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.figure);
    QTest::mouseClick(speed, Qt::LeftButton, {}, QPoint(s.right ? speed->width() - 2 : 2, speed->height() / 2));
    EXPECT_EQ(w_->lblSpeed->text(), QString::fromUtf8(s.figure));
    EXPECT_DOUBLE_EQ(w_->cameras->Front()->PlaybackSpeed(), s.speed);
    EXPECT_DOUBLE_EQ(w_->cameras->Rear()->PlaybackSpeed(), s.speed);
    EXPECT_EQ(w_->cameras->Front()->SyncType(), media::stExternal);
    EXPECT_EQ(w_->cameras->Rear()->SyncType(), media::stExternal);
  }
  // Beside its bar, whole, clear of the language button.
  const QRect figure = w_->lblSpeed->geometry();
  EXPECT_GE(figure.left(), speed->geometry().right());
  EXPECT_LT(figure.right(), w_->btnLanguage->geometry().left());
  EXPECT_LE(w_->lblSpeed->sizeHint().width(), figure.width());
  EXPECT_TRUE(w_->lblSpeed->isVisible());
  speed->setValue(0);

  w_->trkVolume->setValue(100);
  EXPECT_EQ(w_->cameras->Front()->AudioVolume(), 100);
  EXPECT_EQ(brivan::settings::IniFile(w_->SettingsPath().toStdString()).ReadInteger("USER", "VOLUME", 0), 100);

  w_->btnSound->click();
  EXPECT_EQ(w_->btnSound->imageIndex(), glyph::kMuted);
  EXPECT_TRUE(w_->cameras->Front()->Mute());
  w_->btnSound->click();
  EXPECT_EQ(w_->btnSound->imageIndex(), glyph::kSound);
  EXPECT_FALSE(w_->cameras->Front()->Mute());

  w_->cameras->Front()->SetVideoFilters("hflip");
  w_->cameras->Rear()->SetVideoFilters("hflip");
  QTest::keyClick(w_->grdFilesTV, Qt::Key_Escape);
  EXPECT_TRUE(w_->cameras->Front()->VideoFilters().isEmpty());
  EXPECT_TRUE(w_->cameras->Rear()->VideoFilters().isEmpty());

  w_->btnStop->click();
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psStop);
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psStop);
  EXPECT_TRUE(w_->lblDirFile->text().isEmpty());
  EXPECT_EQ(w_->lblDuration->text(), "00:00");
  EXPECT_EQ(w_->lblTimeStamp->text(), "00:00");
  EXPECT_EQ(w_->btnPlay->imageIndex(), glyph::kPlay);
  EXPECT_EQ(w_->trkBar->value(), 0);
  // Play after stop opens the selected clip again and plays it.
  w_->btnPlay->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->PlayState() == media::psPlay; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->CurrentPos() > 200000; }, 5000));
  EXPECT_EQ(w_->btnPlay->imageIndex(), glyph::kPause);
}

TEST_F(Playback, NextAndPreviousStopAtTheListsEnds) {
  OpenCard(BRIVAN_TESTCARD_DIR "/");
  w_->btnPlayBackward->click();  // row 1: nothing happens
  EXPECT_EQ(WindowProbe::gintCurrentRow(*w_), 1);
  w_->btnNextFrame->click();
  EXPECT_EQ(WindowProbe::gintCurrentRow(*w_), 2);
  EXPECT_EQ(WindowProbe::gstrFrontFile(*w_), w_->GridCell(brivan::catalogue::kColPath, 2));
  const int last = w_->GridRowCount() - 1;
  w_->GridSelectRow(last);
  w_->grdFilesTVDblClick();
  EXPECT_EQ(WindowProbe::gintCurrentRow(*w_), last);
  const QString lastFile = WindowProbe::gstrFrontFile(*w_);
  w_->btnNextFrame->click();  // last row: nothing happens
  EXPECT_EQ(WindowProbe::gstrFrontFile(*w_), lastFile);
  w_->btnPlayBackward->click();
  EXPECT_EQ(WindowProbe::gintCurrentRow(*w_), last - 1);
}

TEST_F(Playback, FrontOnlyMovAndVanishedClips) {
  OpenCard(BRIVAN_TESTCARD_DIR "/");
  // The parked clip without its rear camera: the rear stays stopped.
  w_->GridSelectRow(RowOf("PARK240531_124220.AVI"));
  WindowProbe::FDuration(*w_) = 0;
  w_->grdFilesTVDblClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::FDuration(*w_) > 0; }, 5000));
  EXPECT_EQ(w_->VideoStreamCount(), 1);
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psStop);
  EXPECT_FALSE(w_->pnlButtonRear->isEnabled());
  EXPECT_TRUE(w_->btnPlay->isChecked());

  // A MOV clip: the rear player shows its second picture and follows the front.
  w_->GridSelectRow(RowOf("MANU240531_123440.MOV"));
  WindowProbe::FDuration(*w_) = 0;
  w_->grdFilesTVDblClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::FDuration(*w_) > 0; }, 5000));
  EXPECT_EQ(w_->VideoStreamCount(), 2);
  EXPECT_EQ(w_->cameras->Front()->VideoStreamIndex(), 0);
  EXPECT_EQ(w_->cameras->Rear()->VideoStreamIndex(), 2);
  EXPECT_TRUE(w_->pnlButtonRear->isEnabled());
  EXPECT_FALSE(WindowProbe::arrGPSDATA(*w_).empty());

  // A clip deleted after listing: text 160, and what plays goes on.
  QTemporaryDir card;
  QDir().mkpath(card.path() + "/Normal");
  ASSERT_TRUE(QFile::copy(BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123400.AVI", card.path() + "/Normal/FILE1.AVI"));
  w_->prUseFolderSource(card.path() + "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::gstrFrontFile(*w_).endsWith("FILE1.AVI"); }, 5000));
  QFile::remove(card.path() + "/Normal/FILE1.AVI");
  const int before = modal_.texts().size();
  w_->grdFilesTVDblClick();
  EXPECT_EQ(modal_.texts().mid(before), QStringList({"Selected file does not exists."}));
}

TEST_F(Playback, ClipsFollowOneAnotherToTheLastRow) {
  QTemporaryDir card;
  const char* clips[] = {"FILE240531_123400.AVI", "FILE240531_123402.AVI", "FILE240531_123410.AVI"};
  ASSERT_TRUE(CopyShortClips(card.path(), clips));
  OpenCard(card.path() + "/");
  ASSERT_EQ(w_->GridRowCount(), 4);
  w_->btnPlay->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::gintCurrentRow(*w_) == 3; }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->PlayState() == media::psStop; }, 20000));
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psStop);
  EXPECT_EQ(WindowProbe::gstrFrontFile(*w_), card.path() + "/Normal/" + clips[2]);
  EXPECT_EQ(w_->btnPlay->imageIndex(), glyph::kPlay);
  EXPECT_FALSE(w_->tmPlay->isActive());
  // Space does what the play button does: the last clip plays again.
  QTest::keyClick(w_->grdFilesTV, Qt::Key_Space);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->PlayState() == media::psPlay; }, 5000));
  EXPECT_EQ(WindowProbe::gintCurrentRow(*w_), 3);
  EXPECT_EQ(w_->btnPlay->imageIndex(), glyph::kPause);
}

TEST_F(Playback, AClipGoneBeforeItsTurnLeavesNothingOfTheOneBefore) {
  QTemporaryDir card;
  const char* clips[] = {"FILE240531_123400.AVI", "FILE240531_123402.AVI"};
  ASSERT_TRUE(CopyShortClips(card.path(), clips));
  OpenCard(card.path() + "/");
  w_->btnPlay->click();
  ASSERT_TRUE(QFile::remove(card.path() + "/Normal/" + clips[1]));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->GridSelectedRow() == 2 && !w_->tmPlay->isActive() &&
                                           w_->cameras->Front()->PlayState() == media::psStop; }, 20000));
  // The missing clip's row is selected: the panels, the time and the title
  // bar no longer show the clip before it.
  EXPECT_TRUE(w_->lblDirFile->text().isEmpty()) << w_->lblDirFile->text().toStdString();
  EXPECT_EQ(w_->lblTimeStamp->text(), "00:00");
  EXPECT_TRUE(w_->lblStatus->text().contains("FILE240531_123402.AVI")) << w_->lblStatus->text().toStdString();
  const QImage front = w_->pnlFront->grab().toImage();
  EXPECT_LT(qGray(front.pixel(front.width() / 2, front.height() / 2)), 8);
}

TEST_F(Playback, EveryUserChangeOfTheSeekBarSeeksBothPlayers) {
  OpenCard(BRIVAN_TESTCARD_DIR "/");
  QSlider* bar = w_->trkBar;
  ASSERT_EQ(w_->cameras->Front()->PlayState(), media::psPause);
  const int y = bar->height() / 2;

  // Paused: a drag seeks once the thumb is let go, not while it is held.
  QTest::mousePress(bar, Qt::LeftButton, {}, Thumb().center());
  QTest::mouseMove(bar, QPoint(bar->width() / 2, y));
  QTest::qWait(300);
  EXPECT_GT(bar->value(), bar->maximum() / 4);
  EXPECT_LT(w_->cameras->Front()->CurrentPos(), 100000);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, y));
  int64_t target = BarTargetUs();
  EXPECT_TRUE(QTest::qWaitFor([&] { return BothNear(target, 0); }, 5000)) << target;

  // A click on the groove, the wheel and the keys, one after the other. A
  // click goes to the time of its pixel; the others to the bar's position.
  int64_t clickedUs = -1;
  struct UserChange {
    const char* what;
    std::function<void()> act;
  } changes[] = {
      {"groove click right of the thumb: to that place",
       [&] {
         clickedUs = TimeAt(Thumb().right() + 40);
         QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(Thumb().right() + 40, y));
       }},
      {"groove click left of the thumb: to that place",
       [&] {
         clickedUs = TimeAt(Thumb().left() - 40);
         QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(Thumb().left() - 40, y));
       }},
      {"wheel",
       [&] {
         const QPoint at = Thumb().center();
         QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(), QPoint(0, -1200), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
         QApplication::sendEvent(bar, &wheel);
       }},
      {"PageUp", [&] { QTest::keyClick(bar, Qt::Key_PageUp); }},
      {"PageDown", [&] { QTest::keyClick(bar, Qt::Key_PageDown); }},
      {"Home", [&] { QTest::keyClick(bar, Qt::Key_Home); }},
  };
  bar->setFocus();
  for (const UserChange& change : changes) {
    const int before = bar->value();
    clickedUs = -1;
    change.act();
    ASSERT_NE(bar->value(), before) << change.what;
    // The keys keep their page.
    if (QString(change.what).startsWith("Page")) {
      EXPECT_EQ(std::abs(bar->value() - before), bar->pageStep()) << change.what;
    }
    target = clickedUs >= 0 ? clickedUs : BarTargetUs();
    EXPECT_TRUE(QTest::qWaitFor([&] { return BothNear(target, 0); }, 5000)) << change.what << " " << target;
  }

  // Playing: a drag and a click on the groove seek too.
  ASSERT_EQ(bar->value(), 0);
  QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->CurrentPos() > 1000000; }, 5000));
  QTest::mousePress(bar, Qt::LeftButton, {}, Thumb().center());
  QTest::mouseMove(bar, QPoint(bar->width() * 3 / 4, y));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, y));
  target = BarTargetUs();
  EXPECT_TRUE(QTest::qWaitFor([&] { return BothNear(target, 1500000); }, 5000)) << target;
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPlay);
  // A click left of the thumb: both players go back in time, which playing
  // on (or the step to the next clip) never does.
  const QString clip = WindowProbe::gstrFrontFile(*w_);
  const int64_t frontBefore = w_->cameras->Front()->CurrentPos(), rearBefore = w_->cameras->Rear()->CurrentPos();
  const int back = Thumb().left() - 40;
  target = TimeAt(back);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(back, y));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return BothNear(target, 1500000) && w_->cameras->Front()->CurrentPos() < frontBefore - 200000 &&
               w_->cameras->Rear()->CurrentPos() < rearBefore - 200000;
      },
      5000))
      << target << " " << frontBefore;
  EXPECT_EQ(WindowProbe::gstrFrontFile(*w_), clip);
}

TEST_F(Playback, PlayButtonSaysWhatItsNextPressDoesAfterSpace) {
  OpenCard(BRIVAN_TESTCARD_DIR "/");
  ASSERT_EQ(w_->btnPlay->imageIndex(), glyph::kPlay);
  QTest::keyClick(w_->grdFilesTV, Qt::Key_Space);
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPlay);
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psPlay);
  EXPECT_EQ(w_->btnPlay->imageIndex(), glyph::kPause);
  // The button then does what it shows: pause.
  QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPause);
  EXPECT_EQ(w_->btnPlay->imageIndex(), glyph::kPlay);
  QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPlay);
  QTest::keyClick(w_->grdFilesTV, Qt::Key_Space);
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPause);
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psPause);
  EXPECT_EQ(w_->btnPlay->imageIndex(), glyph::kPlay);
}

namespace {

// A panel as the user sees it, at the reference pictures' size.
std::vector<uint32_t> PanelPicture(QWidget* panel, int w, int h) {
  const QImage shown = panel->grab().toImage().scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB32);
  std::vector<uint32_t> out;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(shown.constScanLine(y));
    out.insert(out.end(), row, row + w);
  }
  return out;
}

}  // namespace

TEST_F(Playback, MovClipShowsItsRearCameraInTheRearPanel) {
  namespace mt = brivan::media::test;
  const std::string mov = BRIVAN_TESTCARD_DIR "/Manual/MANU240531_123440.MOV";
  constexpr int kW = 96, kH = 54;
  const std::vector<uint32_t> front = mt::ReferencePicture(mov, 0, 0.0, kW, kH);
  const std::vector<uint32_t> rear = mt::ReferencePicture(mov, 2, 0.0, kW, kH);
  ASSERT_GT(mt::PictureDistance(front, rear), 20.0);  // two different scenes

  OpenCard(BRIVAN_TESTCARD_DIR "/");
  w_->GridSelectRow(RowOf("MANU240531_123440.MOV"));
  WindowProbe::FDuration(*w_) = 0;
  w_->grdFilesTVDblClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::FDuration(*w_) > 0; }, 5000));
  // Both panels show the first picture of their own camera.
  double rearToRear = 0, rearToFront = 0;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const std::vector<uint32_t> shown = PanelPicture(w_->pnlRear, kW, kH);
        rearToRear = mt::PictureDistance(shown, rear);
        rearToFront = mt::PictureDistance(shown, front);
        return rearToRear < 12.0 && rearToFront > 20.0;
      },
      5000))
      << rearToRear << " " << rearToFront;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return mt::PictureDistance(PanelPicture(w_->pnlFront, kW, kH), front) < 12.0; }, 5000));

  // A MOV with the front camera alone: the rear panel stays black and its
  // buttons are off, as for a front-only AVI.
  QTemporaryDir folder;
  const std::string single = (folder.path() + "/MANU240531_123440.MOV").toStdString();
  ASSERT_TRUE(mt::RunFfmpeg({"-v", "error", "-i", mov, "-map", "0:0", "-map", "0:1", "-c", "copy", single}));
  WindowProbe::FDuration(*w_) = 0;
  w_->prUseFileSource(QString::fromStdString(single));
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::FDuration(*w_) > 0; }, 5000));
  EXPECT_EQ(w_->VideoStreamCount(), 1);
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psStop);
  EXPECT_FALSE(w_->pnlButtonRear->isEnabled());
  const std::vector<uint32_t> black(kW * kH, 0xff000000u);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return mt::PictureDistance(PanelPicture(w_->pnlFront, kW, kH), front) < 12.0; }, 5000));
  EXPECT_LT(mt::PictureDistance(PanelPicture(w_->pnlRear, kW, kH), black), 2.0);
}

// A left click on the groove goes to the clicked place, paused or playing:
// the picture numbers on screen are within one picture of the place's time,
// and the pointer's tooltip tells that time and the camera's clock there.
TEST_F(Playback, AGrooveClickGoesToTheClickedPictureAndTheTooltipTellsItsTime) {
  QTemporaryDir card;
  NumberedCameraClip(card.path());
  OpenCard(card.path() + "/");
  ASSERT_EQ(WindowProbe::FDuration(*w_), 2000000);
  QSlider* bar = w_->trkBar;
  const int y = bar->height() / 2;
  const auto showsPlace = [&](int64_t placeUs, const char* what) {
    const double picture = placeUs * 30 / 1e6;  // the clicked place in pictures
    int front = -1, rear = -1;
    const bool near = QTest::qWaitFor(
        [&] {
          front = PanelNumber(w_->pnlFront, false);
          rear = PanelNumber(w_->pnlRear, true);
          return std::abs(front - picture) <= 1 && std::abs(rear - picture) <= 1;
        },
        3000);
    EXPECT_TRUE(near) << what << ": place " << picture << ", front " << front << ", rear " << rear;
    for (const auto camera : {brivan::playback::Camera::kFront, brivan::playback::Camera::kRear})
      EXPECT_NEAR(static_cast<double>(w_->cameras->ShownFrame(camera).PtsUs()), static_cast<double>(placeUs),
                  mt::kFrameUs + 1)
          << what;
  };

  // Paused, from wherever the thumb stands, in both directions.
  for (const double share : {0.1, 0.9, 0.5}) {
    const auto [x, placeUs] = GroovePlace(share);
    SCOPED_TRACE(share);
    // Within a pixel's worth of the share of the clip.
    EXPECT_NEAR(static_cast<double>(placeUs), share * 2000000, 2000000.0 / (bar->width() - Thumb().width()) + 1);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, y));
    showsPlace(placeUs, "paused");
    EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPause);
    // The thumb stands over the place (or over the picture's time, once
    // the players have told it: up to a picture before).
    const double pictureWidth = (bar->width() - Thumb().width()) * mt::kFrameUs / 2000000.0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(Thumb().center().x() - (x - pictureWidth / 2)) <= pictureWidth / 2 + 2; }, 2000))
        << Thumb().center().x() << " " << x;
  }

  // The tooltip under the pointer: the time there and the camera's clock
  // (the clip's name says 12:34:04).
  for (const auto& [share, text] : {std::pair{0.5, "00:00:01.000\n2024/05/31 12:34:05.000"},
                                    std::pair{0.25, "00:00:00.500\n2024/05/31 12:34:04.500"}}) {
    const auto [x, placeUs] = GroovePlace(share);
    QTest::mouseMove(bar, QPoint(x, y));
    const int64_t ms = placeUs / 1000;
    const QString expected = QString::asprintf("00:00:%02lld.%03lld\n2024/05/31 12:34:%02lld.%03lld",
                                               static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000),
                                               static_cast<long long>(4 + ms / 1000), static_cast<long long>(ms % 1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::text() == expected; }, 2000))
        << QToolTip::text().toStdString() << " / " << expected.toStdString();
    if (std::abs(placeUs - static_cast<int64_t>(share * 2000000)) < 1000) {
      EXPECT_EQ(QToolTip::text(), QString(text));
    }
  }

  // Playing: to the place, and on from there.
  QTest::keyClick(w_->grdFilesTV, Qt::Key_Space);
  ASSERT_EQ(w_->cameras->Front()->PlayState(), media::psPlay);
  const auto [x, placeUs] = GroovePlace(0.1);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, y));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const int64_t at = w_->cameras->Front()->CurrentPos();
        return at >= placeUs - mt::kFrameUs && at < placeUs + 600000;
      },
      3000))
      << w_->cameras->Front()->CurrentPos();
  QTest::keyClick(w_->grdFilesTV, Qt::Key_Space);
  ASSERT_EQ(w_->cameras->Front()->PlayState(), media::psPause);
  // A click while paused after playing lands exactly again.
  const auto [x2, place2Us] = GroovePlace(0.9);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x2, y));
  showsPlace(place2Us, "paused after playing");
}
