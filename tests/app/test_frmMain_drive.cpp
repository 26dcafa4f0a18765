// A drive exported from the clip list as the user does it: a right click on
// a clip, "Export drive…" in the menu, a folder chosen in the folder dialog;
// the job runs in the background with its percent in the status line and ends
// with the message naming the folder, whose videos hold every picture of the
// clip's drive. Cancelled from the same menu, it leaves nothing. A drive of a
// camera that writes front and rear to MP4 files of their own comes out as
// an MP4 front and an MP4 rear, copied as H.265.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "catalogue/trip_rows_model.h"
#include "playback/camera_pair.h"
#include "shown_window.h"
#include "support/media_test_util.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"

using brivan::app::TfrmMain;
namespace cat = brivan::catalogue;

namespace {

const QString kCard = QStringLiteral(BRIVAN_TESTCARD_DIR "/");

// One camera's 3 s H.265 file (the front with sound), as such a camera writes it.
void CameraFile(const QString& path, bool rear) {
  std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=3"};
  if (!rear) args.insert(args.end(), {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-map", "0:v", "-map", "1:a", "-c:a", "aac"});
  args.insert(args.end(), {"-t", "3", "-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p",
                           path.toStdString()});
  ASSERT_TRUE(brivan::media::test::RunFfmpeg(args)) << path.toStdString();
}

QString StreamCodec(const QString& file, const char* stream) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                      "file:" + file});
  return p.waitForFinished(30000) ? QString::fromUtf8(p.readAllStandardOutput().trimmed()) : QString();
}

int Pictures(const QString& file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                      "stream=nb_read_frames", "-of", "csv=p=0", "file:" + file});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return -1;
  return p.readAllStandardOutput().trimmed().toInt();
}

class DriveMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo(kCard + "Normal").isDir()) GTEST_SKIP() << "no sample card";
    QDir().mkpath(exe_.path() + "/env");
    QFile ini(exe_.path() + "/env/conf.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[DRIVE]\nDIR=" + QFile::encodeName(out_.path()) + "\n");
    ini.close();
    w_ = ShownEnglishWindow(exe_);
    w_->DriveTool = QStringLiteral(BRIVAN_CLI);
    w_->JobTool = QStringLiteral(BRIVAN_CLI);  // under the keeper, as in the installed program
    w_->prUseDiskSource(kCard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->TripsRunning() && RowOf("FILE240531_123410.AVI") > 0 &&
                                             !w_->GridCell(cat::kColTrip, RowOf("FILE240531_123410.AVI")).isEmpty(); },
                                30000));
    // The folder dialog and the message box answered; the status line noted
    // as it changes.
    watch_.setInterval(10);
    QObject::connect(&watch_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        // It opens in the folder chosen last ([DRIVE] DIR); "Choose" takes it.
        if (!dialogs_.contains(dialog->objectName())) dialogs_ << dialog->objectName();
        opened_ = dialog->directory().absolutePath();
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        QPushButton* choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (choose && choose->isEnabled()) QTest::mouseClick(choose, Qt::LeftButton);
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes_ << box->text();
        box->accept();
      }
      const QString text = w_->lblMessage->text();
      if (!text.isEmpty() && (progress_.isEmpty() || progress_.last() != text)) progress_ << text;
    });
    watch_.start();
  }
  void TearDown() override {
    if (!w_) return;
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w_->DriveExportRunning(); }, 120000));
    w_->cameras->Stop(true);
  }
  int RowOf(const QString& name) const {
    for (int row = 1; row < w_->GridRowCount(); ++row)
      if (w_->GridCell(cat::kColName, row) == name) return row;
    return 0;
  }
  // Right-clicks the row of `clip` and clicks the entry named `action` in the
  // menu that opens there; false when it is missing or disabled.
  bool ChooseInList(const QString& clip, const char* action) {
    bool chosen = false;
    QTimer::singleShot(0, [&] {
      if (!QTest::qWaitFor([this] { return w_->mnuFiles->isVisible(); }, 5000)) return;
      QAction* a = w_->mnuFiles->findChild<QAction*>(action);
      if (!a || !a->isEnabled() || !a->isVisible()) {
        w_->mnuFiles->close();
        return;
      }
      chosen = true;
      QTest::mouseClick(w_->mnuFiles, Qt::LeftButton, {}, w_->mnuFiles->actionGeometry(a).center());
    });
    const QRect cell = w_->grdFilesTV->visualRect(w_->grdFilesModel->index(RowOf(clip) - 1, cat::kColName));
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(), w_->grdFilesTV->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(w_->grdFilesTV->viewport(), &event);
    return chosen;
  }

  QTemporaryDir exe_, out_;
  std::unique_ptr<TfrmMain> w_;
  QTimer watch_;
  QString opened_;  // the folder the dialog opened in
  QStringList dialogs_, boxes_, progress_;
};

}  // namespace

// The second clip of the drive: the whole 7-clip drive is exported, Emergency
// and Manual clips with it, into a folder named after its start.
TEST_F(DriveMenu, ExportsTheClickedClipsDriveIntoTheChosenFolder) {
  ASSERT_TRUE(ChooseInList("FILE240531_123410.AVI", "mnuFilesExportDrive"));
  EXPECT_EQ(dialogs_.value(0), "dlgExportDrive");
  EXPECT_EQ(opened_, out_.path());
  ASSERT_TRUE(w_->DriveExportRunning() || !boxes_.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes_.isEmpty(); }, 120000));
  const QString target = out_.path() + "/TRIP_20240531_123400";
  EXPECT_EQ(boxes_, QStringList({"The drive is saved in\n" + QDir::toNativeSeparators(target)}));
  EXPECT_TRUE(progress_.contains("Exporting the drive…")) << progress_.join(" | ").toStdString();
  EXPECT_TRUE(w_->lblMessage->text().isEmpty());
  EXPECT_EQ(Pictures(target + "/TRIP_20240531_123400_front.avi"), 7 * 300);
  EXPECT_EQ(Pictures(target + "/TRIP_20240531_123400_rear.avi"), 7 * 300);
  for (const char* ext : {".gpx", ".kml", ".csv"})
    EXPECT_TRUE(QFileInfo(target + "/TRIP_20240531_123400" + ext).size() > 0) << ext;
  EXPECT_EQ(QDir(out_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"TRIP_20240531_123400"}));

  // Again into the same folder: a fresh folder beside the first.
  boxes_.clear();
  ASSERT_TRUE(ChooseInList("EMER240531_123420.AVI", "mnuFilesExportDrive"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes_.isEmpty(); }, 120000));
  EXPECT_TRUE(QFileInfo::exists(out_.path() + "/TRIP_20240531_123400 2/TRIP_20240531_123400_front.avi"));
}

// With the side-by-side video the job runs long enough to be cancelled from
// the list's menu in the middle: no message, and nothing in the folder.
TEST_F(DriveMenu, ACancelFromTheMenuLeavesNothing) {
  ASSERT_TRUE(ChooseInList("FILE240531_123400.AVI", "mnuFilesExportDriveComposite"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !progress_.filter(QRegularExpression("Exporting the drive… [1-9]\\d*%")).isEmpty(); },
                              60000))
      << progress_.join(" | ").toStdString();
  ASSERT_TRUE(w_->DriveExportRunning());
  // It works under a hidden name in the chosen folder.
  EXPECT_EQ(QDir(out_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(
                QRegularExpression("^\\.TRIP_20240531_123400\\.drive-\\d+$")).size(), 1);
  // The entries that would start a second export are off meanwhile.
  EXPECT_FALSE(ChooseInList("FILE240531_123400.AVI", "mnuFilesExportDrive"));
  ASSERT_TRUE(ChooseInList("FILE240531_123400.AVI", "mnuFilesCancelDrive"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !w_->DriveExportRunning(); }, 60000));
  QTest::qWait(100);
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(" | ").toStdString();
  EXPECT_TRUE(QDir(out_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(w_->lblMessage->text().isEmpty());
}

// Kept when the window closes: the keeper lets brivan-cli finish the drive
// alone, and the next start says so.
TEST_F(DriveMenu, KeptWhenTheWindowClosesItIsFinishedAndSaidAtTheNextStart) {
  ASSERT_TRUE(ChooseInList("PARK240531_123710.AVI", "mnuFilesExportDriveComposite"));
  ASSERT_TRUE(w_->DriveExportRunning());
  watch_.stop();  // the question on closing is answered here
  QString asked;
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    auto* keep = box ? box->findChild<QPushButton*>("btnJobsKeep") : nullptr;
    if (!keep) return;
    answer.stop();
    asked = box->text();
    QTest::mouseClick(keep, Qt::LeftButton);
  });
  answer.start();
  QTest::mouseClick(w_->btnClose, Qt::LeftButton);
  answer.stop();
  EXPECT_EQ(asked, "Jobs running: 1. Closing the window would end them.");
  EXPECT_FALSE(w_->isVisible());
  const QString target = out_.path() + "/TRIP_20240531_123710";
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(target + "/TRIP_20240531_123710_composite.mp4"); }, 120000));
  EXPECT_EQ(Pictures(target + "/TRIP_20240531_123710_front.avi"), 300);
  EXPECT_EQ(QDir(out_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"TRIP_20240531_123710"}));
  // The keeper writes its report once brivan-cli has ended.
  QTest::qWait(500);
  w_->cameras->Stop(true);
  w_.reset();
  w_ = ShownEnglishWindow(exe_);
  EXPECT_EQ(w_->lblMessage->text(), "Finished after the window closed: " + target);
}

// The Trips view's own menu on a trip row exports that trip.
TEST_F(DriveMenu, ATripRowsMenuExportsItsTrip) {
  QTest::mouseClick(static_cast<QWidget*>(w_->chkTrips), Qt::LeftButton, {}, QPoint(8, w_->chkTrips->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([this] { return w_->grdTripsTV->isVisible() && w_->grdTripsModel->rowCount() >= 2; }, 10000));
  const int row = w_->grdTripsModel->RowOfTrip(2);
  ASSERT_GE(row, 0);
  bool chosen = false;
  QTimer::singleShot(0, [&] {
    QMenu* menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
                         5000))
      return;
    QAction* a = menu->findChild<QAction*>("mnuTripsExportDrive");
    if (!a || !a->isEnabled()) {
      menu->close();
      return;
    }
    chosen = true;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
  });
  const QPoint at = w_->grdTripsTV->visualRect(w_->grdTripsModel->index(row, cat::kTripColStart)).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, w_->grdTripsTV->viewport()->mapToGlobal(at));
  QApplication::sendEvent(w_->grdTripsTV->viewport(), &event);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(dialogs_.value(0), "dlgExportDrive");
  ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes_.isEmpty(); }, 120000));
  const QString target = out_.path() + "/TRIP_20240531_123710";
  EXPECT_EQ(boxes_, QStringList({"The drive is saved in\n" + QDir::toNativeSeparators(target)}));
  EXPECT_EQ(Pictures(target + "/TRIP_20240531_123710_front.avi"), 300);
}

// A card of another camera's MP4 files, front and rear apart (the middle
// clip without a rear): the drive of the clicked pair comes out as MP4
// videos, the fronts' pictures in one, the rears' in the other, copied.
TEST_F(DriveMenu, APairCardsDriveIsJoinedPerCameraAsMp4) {
  QTemporaryDir card;
  ASSERT_TRUE(QDir(card.path()).mkpath("Normal"));
  const QString dir = card.path() + "/Normal/";
  for (const char* name : {"2024_0531_123400_F.MP4", "2024_0531_123403_F.MP4", "2024_0531_123406_F.MP4"})
    CameraFile(dir + name, false);
  for (const char* name : {"2024_0531_123401_R.MP4", "2024_0531_123407_R.MP4"}) CameraFile(dir + name, true);
  w_->prUseDiskSource(card.path() + "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->TripsRunning() && RowOf("2024_0531_123403_F.MP4") > 0 &&
                                           !w_->GridCell(cat::kColTrip, RowOf("2024_0531_123403_F.MP4")).isEmpty(); },
                              30000));
  ASSERT_EQ(w_->GridRowCount() - 1, 3);
  ASSERT_TRUE(ChooseInList("2024_0531_123406_F.MP4", "mnuFilesExportDrive"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes_.isEmpty(); }, 120000));
  const QString target = out_.path() + "/TRIP_20240531_123400";
  EXPECT_EQ(boxes_, QStringList({"The drive is saved in\n" + QDir::toNativeSeparators(target)}));
  const QString stem = target + "/TRIP_20240531_123400";
  EXPECT_EQ(Pictures(stem + "_front.mp4"), 3 * 30);
  EXPECT_EQ(Pictures(stem + "_rear.mp4"), 2 * 30);
  EXPECT_EQ(StreamCodec(stem + "_front.mp4", "v:0"), "hevc");
  EXPECT_EQ(StreamCodec(stem + "_rear.mp4", "v:0"), "hevc");
  EXPECT_EQ(StreamCodec(stem + "_front.mp4", "a:0"), "aac");
}
