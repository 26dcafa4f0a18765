// A camera that records front and rear to MP4 files of their own, through
// the real window: the pair is one row; a double click plays both files in
// the two panels, the rear (whose file began a second later) on the front's
// moment after a click on the seek bar and after steps both ways; a rear
// file that holds no picture says so and leaves the front playing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "i18n/text_ids.h"
#include "media/ff_player.h"
#include "modal_watch.h"
#include "numbered_clip.h"
#include "playback/camera_pair.h"
#include "settings/ini_file.h"
#include "shown_window.h"
#include "support/media_test_util.h"
#include "user_input.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/panels.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
namespace media = brivan::media;

namespace {

// One camera's MP4 file whose pictures carry their number as NumberedCameraClip's
// do (front grey 40 + 3n, rear 220 - 3n), 60 pictures at 30 a second, a
// keyframe every 12; the front with sound.
void NumberedCameraFile(const QString& path, bool rear, const char* codec = "libx264") {
  const std::string lum = rear ? "220-3*N" : "40+3*N";
  std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                                   "color=black:s=64x36:r=30:d=2,format=yuv420p,geq=lum='" + lum + "':cb=128:cr=128"};
  if (!rear) args.insert(args.end(), {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-map", "0:v", "-map", "1:a", "-c:a", "aac"});
  args.insert(args.end(), {"-t", "2", "-c:v", codec, "-qp", "0", "-g", "12", "-bf", "0", "-pix_fmt", "yuv420p"});
  if (std::string(codec) == "libx265") args.insert(args.end(), {"-x265-params", "log-level=error:lossless=1"});
  args.insert(args.end(), {path.toStdString()});
  ASSERT_TRUE(media::test::RunFfmpeg(args)) << path.toStdString();
}

class Pairs : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = ShownEnglishWindow(exe_);
    w_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w_.get()));
  }
  void TearDown() override { w_->cameras->Stop(true); }
  // Double clicks list row `row` (1..n) where the user sees it.
  void DoubleClickRow(int row) {
    QTableView* list = w_->grdFilesTV;
    DoubleClick(list->viewport(), list->visualRect(w_->grdFilesModel->index(row - 1, 1)).center());
  }
  bool Shows(int front, int rear) {
    return QTest::qWaitFor([&] {
      return PanelNumber(w_->pnlFront, false) == front && PanelNumber(w_->pnlRear, true) == rear;
    }, 3000);
  }
  QTemporaryDir exe_;
  ModalWatch modal_;
  std::unique_ptr<TfrmMain> w_;
};

}  // namespace

TEST_F(Pairs, APairIsOneRowAndPlaysInBothPanelsOnTheFrontsMoment) {
  QTemporaryDir card;
  ASSERT_TRUE(QDir(card.path()).mkpath("Normal"));
  const QString dir = card.path() + "/Normal/";
  // The rear's file began a second after the front's.
  NumberedCameraFile(dir + "2024_0531_123404_F.MP4", false);
  NumberedCameraFile(dir + "2024_0531_123405_R.MP4", true);
  // Another front-and-rear clip, of the same second (H.265), listed first by its file time.
  NumberedCameraFile(dir + "20240531_123300_NF.mp4", false, "libx265");
  NumberedCameraFile(dir + "20240531_123300_NR.mp4", true, "libx265");
  const QDateTime early = QDateTime::currentDateTime().addSecs(-600);
  for (const char* name : {"20240531_123300_NF.mp4", "20240531_123300_NR.mp4"}) {
    QFile f(dir + name);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(early, QFileDevice::FileModificationTime));
  }
  ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, card.path() + "/"));
  // Two rows, each a pair, named after its front.
  ASSERT_EQ(w_->grdFilesModel->rowCount(), 2);
  EXPECT_EQ(w_->grdFilesModel->Cell(0, brivan::catalogue::kColName), "20240531_123300_NF.mp4");
  EXPECT_EQ(w_->grdFilesModel->Cell(1, brivan::catalogue::kColName), "2024_0531_123404_F.MP4");
  EXPECT_EQ(w_->grdFilesModel->Cell(0, brivan::catalogue::kColType), "Normal");
  // The H.265 pair opened first: both panels on picture 0.
  EXPECT_TRUE(Shows(0, 0)) << PanelNumber(w_->pnlFront, false) << " / " << PanelNumber(w_->pnlRear, true);

  DoubleClickRow(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Source().rear.file == dir + "2024_0531_123405_R.MP4"; }, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return PanelNumber(w_->pnlFront, false) == 0; }, 3000));
  // Before the rear began: its first picture stands.
  EXPECT_TRUE(Shows(0, 0));

  // A click three quarters along the seek bar: front picture n, rear n - 30.
  QWidget* bar = w_->trkBar;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
  int front = -1;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    front = PanelNumber(w_->pnlFront, false);
    return front >= 31 && PanelNumber(w_->pnlRear, true) == front - 30;
  }, 3000)) << PanelNumber(w_->pnlFront, false) << " / " << PanelNumber(w_->pnlRear, true);

  // Steps both ways, over the keyframe at 36 or 48: the rear stays a second behind.
  w_->trkBar->setFocus();
  int expected = front;
  for (const int step : {+1, +1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}) {
    expected += step;
    SCOPED_TRACE(expected);
    if (step > 0)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Period, Qt::NoModifier);
    else
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::NoModifier);
    ASSERT_TRUE(Shows(expected, expected - 30)) << PanelNumber(w_->pnlFront, false) << " / "
                                                << PanelNumber(w_->pnlRear, true);
    // The camera's clock of the front's picture, from the name's time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w_->lblClock->text().startsWith(CameraClock(expected)); }, 1000))
        << w_->lblClock->text().toStdString();
  }
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPause);
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psPause);

  // Playing from a click on the bar, the rear follows the front's clock a
  // second behind: what both panels show while it plays stays within a
  // picture or two of that.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 5, bar->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const int f = PanelNumber(w_->pnlFront, false);
    return f >= 31 && PanelNumber(w_->pnlRear, true) == f - 30;
  }, 3000));
  w_->trkBar->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::NoModifier);
  ASSERT_EQ(w_->cameras->Front()->PlayState(), media::psPlay);
  int looks = 0, apart = 0;
  QElapsedTimer playing;
  playing.start();
  while (playing.elapsed() < 500) {
    QTest::qWait(40);
    const int f = PanelNumber(w_->pnlFront, false), r = PanelNumber(w_->pnlRear, true);
    if (f < 31 || f >= 59) continue;
    ++looks;
    if (std::abs(r - (f - 30)) > 2) ++apart;
  }
  EXPECT_GT(looks, 3);
  EXPECT_EQ(apart, 0) << "of " << looks;
}

TEST_F(Pairs, ARearWithoutPictureSaysSoAndTheFrontPlays) {
  QTemporaryDir card;
  const QString dir = card.path() + "/";
  NumberedCameraFile(dir + "20240531_123400_NF.mp4", false);
  {
    QFile rear(dir + "20240531_123400_NR.mp4");
    ASSERT_TRUE(rear.open(QIODevice::WriteOnly));
    rear.write("this is no video at all\n");
  }
  ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, dir));
  ASSERT_EQ(w_->grdFilesModel->rowCount(), 1);
  // The opening said why the rear panel stays black, once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !modal_.texts().isEmpty(); }, 3000));
  EXPECT_TRUE(modal_.texts().join("\n").contains(w_->TextOf(brivan::i18n::kTextPairRearNoPicture)))
      << modal_.texts().join("\n").toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelNumber(w_->pnlFront, false) == 0; }, 3000));
  EXPECT_EQ(PanelNumber(w_->pnlRear, true), -1);
  w_->btnPlay->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelNumber(w_->pnlFront, false) > 10; }, 3000));
}

TEST_F(Pairs, TheNextPairOfTheTripTakesOverInBothPanels) {
  QTemporaryDir card;
  ASSERT_TRUE(QDir(card.path()).mkpath("Normal"));
  const QString dir = card.path() + "/Normal/";
  // Two clips of one drive, each a front and a rear file.
  for (const char* name : {"20240531_123400_NF.mp4", "20240531_123402_NF.mp4"}) NumberedCameraFile(dir + name, false);
  for (const char* name : {"20240531_123400_NR.mp4", "20240531_123402_NR.mp4"}) NumberedCameraFile(dir + name, true);
  // The list in recording order: the file times the camera would leave.
  const QDateTime now = QDateTime::currentDateTime();
  for (const char* name : {"20240531_123400_NF.mp4", "20240531_123400_NR.mp4", "20240531_123402_NF.mp4",
                           "20240531_123402_NR.mp4"}) {
    QFile f(dir + name);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(now.addSecs(QString(name).contains("123400") ? -100 : -50),
                              QFileDevice::FileModificationTime));
  }
  {
    brivan::settings::IniFile ini(w_->SettingsPath().toStdString());
    ASSERT_TRUE(ini.WriteString("CONF", "TRIPGAP", "1"));
  }
  ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, card.path() + "/"));
  ASSERT_EQ(w_->grdFilesModel->rowCount(), 2);
  const QString first = w_->GridSource(1).front.file;
  const brivan::source::ClipSource second = w_->GridSource(2);
  ASSERT_EQ(first, dir + "20240531_123400_NF.mp4");
  ASSERT_EQ(second.rear.file, dir + "20240531_123402_NR.mp4");
  QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
  // The next pair is opened ahead in both players while the first plays, and takes over.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->NextReady() && w_->cameras->Rear()->NextReady(); }, 5000));
  EXPECT_EQ(w_->cameras->Front()->NextFile(), second.front.file);
  EXPECT_EQ(w_->cameras->Rear()->NextFile(), second.rear.file);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->FileName() == second.front.file; }, 10000));
  EXPECT_EQ(WindowProbe::handoverCount(*w_), 1);
  EXPECT_EQ(w_->cameras->Rear()->FileName(), second.rear.file);
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psPlay);
  EXPECT_EQ(w_->GridSelectedRow(), 2);
  // Both panels show the new pair's pictures, on one moment.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const int f = PanelNumber(w_->pnlFront, false), r = PanelNumber(w_->pnlRear, true);
    return f > 5 && std::abs(f - r) <= 2;
  }, 3000)) << PanelNumber(w_->pnlFront, false) << " / " << PanelNumber(w_->pnlRear, true);
}

// Playing on straight after steps back: the rear leaves the picture it was
// stepped to and runs beside the front within a picture or two, for a clip
// holding both cameras and for a pair of files alike.
TEST_F(Pairs, PlayingOnAfterStepsBackMovesBothPanels) {
  for (const bool twoFiles : {false, true}) {
    SCOPED_TRACE(twoFiles ? "two files" : "one file");
    QTemporaryDir card;
    const QString dir = card.path() + "/";
    if (twoFiles) {
      NumberedCameraFile(dir + "20240531_123404_NF.mp4", false);
      NumberedCameraFile(dir + "20240531_123404_NR.mp4", true);
    } else {
      NumberedCameraClip(card.path());
    }
    ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, dir));
    ASSERT_TRUE(Shows(0, 0));
    QWidget* bar = w_->trkBar;
    int front = -1;
    // Back over the keyframe at 12.
    constexpr int kBack = 14;
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(round);
      // From the first picture each round, so that a click that has not
      // landed yet cannot pass for one that has.
      bar->setFocus();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::NoModifier);
      ASSERT_TRUE(Shows(0, 0));
      QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 2 / 5, bar->height() / 2));
      // The same click lands on the same picture each round.
      ASSERT_TRUE(QTest::qWaitFor([&] {
        const int f = PanelNumber(w_->pnlFront, false);
        if (front < 0 && f >= 18 && f < 40 && PanelNumber(w_->pnlRear, true) == f) front = f;
        return front >= 0 && f == front && PanelNumber(w_->pnlRear, true) == front;
      }, 3000)) << PanelNumber(w_->pnlFront, false) << " / " << PanelNumber(w_->pnlRear, true);
      bar->setFocus();
      for (int i = 0; i < kBack; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::NoModifier);
        ASSERT_TRUE(Shows(front - i - 1, front - i - 1))
            << PanelNumber(w_->pnlFront, false) << " / " << PanelNumber(w_->pnlRear, true);
      }
      const int stepped = front - kBack;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::NoModifier);
      // Both panels move on from there together: the rear never shows a
      // picture of before the steps, nor stands while the front plays.
      QString apart;
      QElapsedTimer playing;
      playing.start();
      int f = stepped, r = stepped;
      while (playing.elapsed() < 400) {
        QTest::qWait(15);
        f = PanelNumber(w_->pnlFront, false);
        r = PanelNumber(w_->pnlRear, true);
        if (std::abs(f - r) > 3) apart += QString(" %1/%2").arg(f).arg(r);
      }
      EXPECT_TRUE(apart.isEmpty()) << "from " << stepped << ":" << apart.toStdString();
      EXPECT_GT(f, stepped + 3);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::NoModifier);
      ASSERT_TRUE(QTest::qWaitFor([&] {
        return w_->cameras->Front()->PauseTaken() && w_->cameras->Rear()->PauseTaken();
      }, 1000));
    }
  }
}

// Another camera's MP4 clips with no GPS file beside them need exiftool for
// their GPS: without it the first opening says so in a box, and the status
// line says it of each such clip, while the pictures play.
TEST_F(Pairs, WithoutExifToolTheOpeningSaysWhyThereIsNoGps) {
  QTemporaryDir card;
  const QString dir = card.path() + "/";
  for (const char* stem : {"20240531_123400_N", "20240531_123500_N"}) {
    NumberedCameraFile(dir + stem + "F.mp4", false);
    NumberedCameraFile(dir + stem + "R.mp4", true);
  }
  // A PATH without exiftool, from before the program first looks for it.
  QTemporaryDir emptyBin;
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", emptyBin.path().toLocal8Bit());
  const bool listed = ListFolderAndOpenFirstClip(*w_, dir);
  qputenv("PATH", path);
  ASSERT_TRUE(listed);
  ASSERT_EQ(w_->grdFilesModel->rowCount(), 2);
  const QString missing = w_->TextOf(brivan::i18n::kTextExifToolMissing);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !modal_.texts().isEmpty(); }, 3000));
  EXPECT_EQ(modal_.texts(), QStringList{missing});
  EXPECT_TRUE(w_->lblStatus->text().contains(missing)) << w_->lblStatus->text().toStdString();
  EXPECT_TRUE(w_->lblStatus->text().startsWith("20240531_123400_NF.mp4: "));
  EXPECT_TRUE(Shows(0, 0));

  // The next clip: no second box, the status line says it of that clip.
  DoubleClickRow(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->lblStatus->text().startsWith("20240531_123500_NF.mp4: "); }, 3000))
      << w_->lblStatus->text().toStdString();
  EXPECT_TRUE(w_->lblStatus->text().contains(missing));
  QTest::qWait(100);
  EXPECT_EQ(modal_.texts().size(), 1);
  w_->btnPlay->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelNumber(w_->pnlFront, false) > 10; }, 3000));
}

namespace {

// The number a snapshot's picture carries in its middle (as PanelNumber reads a panel).
int SnapshotNumber(const QString& png, bool rear) {
  const QImage img(png);
  if (img.isNull()) return -2;
  const double y = qGreen(img.pixel(img.width() / 2, img.height() / 2)) * 219.0 / 255.0 + 16.0;
  return static_cast<int>(std::lround(rear ? (220.0 - y) / 3.0 : (y - 40.0) / 3.0));
}

QStringList Stills(const QString& dir, const char* camera) {
  return QDir(dir).entryList({QString("*_") + camera + ".png"}, QDir::Files, QDir::Name);
}

}  // namespace

// A snapshot of a pair holds each camera's own picture of the moment (the
// rear's file began a second later: its picture 30 pictures earlier); a lone
// rear recording plays on the rear panel, the front panel black, and its
// snapshot is the rear's alone.
TEST_F(Pairs, SnapshotsHoldEachCamerasOwnPictureAndALoneRearIsTheRears) {
  QTemporaryDir card, stills;
  const QString dir = card.path() + "/";
  NumberedCameraFile(dir + "20240531_123404_NF.mp4", false);
  NumberedCameraFile(dir + "20240531_123405_NR.mp4", true);
  NumberedCameraFile(dir + "20240531_123600_NR.mp4", true);
  {
    brivan::settings::IniFile ini(w_->SettingsPath().toStdString());
    ASSERT_TRUE(ini.WriteString("IMGSAVE", "DIR", stills.path().toStdString()));
  }
  ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, dir));
  ASSERT_EQ(w_->grdFilesModel->rowCount(), 2);
  const int pairRow = w_->GridSource(1).rearAlone ? 2 : 1, loneRow = 3 - pairRow;
  ASSERT_TRUE(w_->GridSource(loneRow).rearAlone);
  EXPECT_EQ(w_->GridSource(pairRow).rear.file, dir + "20240531_123405_NR.mp4");

  DoubleClickRow(pairRow);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Source().rear.file == dir + "20240531_123405_NR.mp4"; }, 3000));
  QWidget* bar = w_->trkBar;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
  int front = -1;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    front = PanelNumber(w_->pnlFront, false);
    return front >= 31 && PanelNumber(w_->pnlRear, true) == front - 30;
  }, 3000));
  bar->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::NoModifier);
  ASSERT_EQ(Stills(stills.path(), "FRONT").size(), 1) << w_->lblMessage->text().toStdString();
  ASSERT_EQ(Stills(stills.path(), "REAR").size(), 1);
  EXPECT_EQ(SnapshotNumber(stills.path() + "/" + Stills(stills.path(), "FRONT")[0], false), front);
  EXPECT_EQ(SnapshotNumber(stills.path() + "/" + Stills(stills.path(), "REAR")[0], true), front - 30);

  // The lone rear: on the rear panel, playing there; the front panel black.
  DoubleClickRow(loneRow);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Source().rearAlone; }, 3000));
  EXPECT_TRUE(Shows(-1, 0)) << PanelNumber(w_->pnlFront, false) << " / " << PanelNumber(w_->pnlRear, true);
  EXPECT_TRUE(w_->pnlButtonRear->isEnabled());
  EXPECT_FALSE(w_->pnlButtonFront->isEnabled());
  bar->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::NoModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return PanelNumber(w_->pnlRear, true) > 10; }, 3000));
  EXPECT_EQ(PanelNumber(w_->pnlFront, false), -1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::NoModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->PauseTaken(); }, 1000));
  const int rear = PanelNumber(w_->pnlRear, true);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::NoModifier);
  ASSERT_EQ(Stills(stills.path(), "REAR").size(), 2) << w_->lblMessage->text().toStdString();
  EXPECT_EQ(Stills(stills.path(), "FRONT").size(), 1) << "no front picture to save";
  QString lone;
  for (const QString& name : Stills(stills.path(), "REAR"))
    if (name.startsWith("20240531_1236")) lone = name;
  ASSERT_FALSE(lone.isEmpty()) << Stills(stills.path(), "REAR").join(' ').toStdString();
  EXPECT_EQ(SnapshotNumber(stills.path() + "/" + lone, true), rear);
}
