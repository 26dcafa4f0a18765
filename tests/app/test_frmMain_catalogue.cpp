// The clip list in the window: sources, category filters, sorting, the media
// source dialog and the drives it follows.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <QFontMetrics>

#include <QStyle>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <unistd.h>

#include "support/card_tree.h"
#include "app/frmMain.h"
#include "playback/camera_pair.h"
#include "shown_window.h"
#include "user_input.h"
#include "catalogue/clip_list_model.h"
#include "catalogue/drive_watch.h"
#include "catalogue/frmMediaSelect.h"
#include "media/ff_player.h"
#include "modal_watch.h"
#include "qt_print.h"
#include "settings/ini_file.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/panels.h"
#include "window_probe.h"

using brivan::app::TfrmMain;

namespace {

class ClipList : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = ShownEnglishWindow(exe_);
    // A card: times out of name order so the date sort shows.
    card_.File("Normal/FILE2.AVI", 1536, 2000);
    card_.File("Normal/FILE1.AVI", 2048, 1000);
    card_.File("Normal/FILE9.MOV", 10, 500);  // hidden by the AVI clips
    card_.File("Emergency/EMER1.AVI", 4096, 1500);
    card_.File("Manual/MANU1.MOV", 100, 3000);
    card_.File("Parking/FILE_IN_PARKING.AVI", 100, 4000);
    card_.File("OWN.AVI", 100, 100);
  }
  QStringList Column(int column) const {
    QStringList out;
    for (int row = 1; row < w_->GridRowCount(); ++row) out << w_->GridCell(column, row);
    return out;
  }
  QTemporaryDir exe_;
  CardTree card_;
  // The fake clips are empty files: opening one answers with the reader's
  // message, which this closes.
  ModalWatch modal_;
  std::unique_ptr<TfrmMain> w_;
};

}  // namespace

TEST_F(ClipList, FolderSourceListsSubFoldersAndItsOwnClipsByDate) {
  w_->prUseFolderSource(card_.root());
  EXPECT_EQ(Column(1), QStringList({"OWN.AVI", "FILE1.AVI", "EMER1.AVI", "FILE2.AVI", "MANU1.MOV", "FILE_IN_PARKING.AVI"}));
  EXPECT_EQ(Column(0), QStringList({"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(Column(4), QStringList({"", "Normal", "Emergency", "Normal", "Manual", "Normal"}));
  EXPECT_EQ(w_->GridCell(brivan::catalogue::kColSize, 4), "2 k");  // 1536 bytes
  EXPECT_EQ(w_->GridCell(brivan::catalogue::kColPath, 2), card_.root() + "Normal/FILE1.AVI");
  EXPECT_EQ(w_->GridSelectedRow(), 1);
  EXPECT_EQ(WindowProbe::gstrSelectedRadioButton(*w_), "ALL");
  EXPECT_TRUE(w_->chkAll->isChecked());
  EXPECT_EQ(w_->SourceRoot(), card_.root());
}

TEST_F(ClipList, EveryColumnShowsItsTextsWholeAtTheWindowsSize) {
  // The camera's names of each kind, 160 MB each (sparse files), as a card holds them.
  QTemporaryDir card;
  for (const char* name : {"Normal/FILE240531_123400.AVI", "Emergency/EMER240531_123420.AVI",
                           "Manual/MANU240531_123440.MOV", "Parking/PARK240531_124220.AVI"}) {
    const QString path = card.path() + "/" + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(160LL * 1024 * 1024));
  }
  w_->prUseFolderSource(card.path() + "/");
  ASSERT_EQ(w_->GridRowCount(), 5);
  QTableView* list = w_->grdFilesTV;
  const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
  // Selected rows are drawn in bold 11 px.
  QFont selected = list->font();
  selected.setPixelSize(11);
  selected.setBold(true);
  namespace cat = brivan::catalogue;
  for (void (TfrmMain::*language)() : {&TfrmMain::mnuEngClick, &TfrmMain::mnuJapClick, &TfrmMain::mnuKorClick}) {
    (w_.get()->*language)();
    int total = 0;
    for (int column = 0; column < cat::kColumnCount; ++column) total += list->isColumnHidden(column) ? 0 : list->columnWidth(column);
    // Beside the scroll bar a longer list shows.
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    EXPECT_LE(total + scrollBar, list->width() - 2 * list->frameWidth());
    for (int row = 1; row < w_->GridRowCount(); ++row)
      for (int column : {cat::kColNumber, cat::kColName, cat::kColDate, cat::kColSize, cat::kColType, cat::kColTrip, cat::kColEvents}) {
        const QString text = column == cat::kColEvents ? QString(QChar(cat::kEventsDot)) : w_->GridCell(column, row);
        const int need = std::max(QFontMetrics(list->font()).horizontalAdvance(text), QFontMetrics(selected).horizontalAdvance(text));
        EXPECT_LE(need + margin, list->columnWidth(column)) << text.toStdString() << " in column " << column;
      }
  }
}

TEST_F(ClipList, CategoryFiltersListTheirFolderAndIgnoreASecondClick) {
  w_->prRememberDrive(card_.root());
  w_->chkEvent->click();
  EXPECT_EQ(Column(1), QStringList({"EMER1.AVI"}));
  EXPECT_EQ(WindowProbe::gstrSelectedRadioButton(*w_), "EVENT");
  card_.File("Emergency/EMER2.AVI", 1, 1600);
  w_->chkEvent->click();  // already selected: not even a refresh
  EXPECT_EQ(Column(1), QStringList({"EMER1.AVI"}));
  w_->chkAll->click();
  EXPECT_EQ(Column(1), QStringList({"FILE1.AVI", "EMER1.AVI", "EMER2.AVI", "FILE2.AVI", "MANU1.MOV", "FILE_IN_PARKING.AVI"}));
  w_->chkParking->click();
  EXPECT_EQ(Column(1), QStringList({"FILE_IN_PARKING.AVI"}));
}

TEST_F(ClipList, NothingFoundLeavesOneEmptyRowNumberedOne) {
  QTemporaryDir empty;
  w_->prUseFolderSource(empty.path() + "/");
  EXPECT_EQ(w_->GridRowCount(), 2);
  EXPECT_EQ(w_->GridCell(brivan::catalogue::kColNumber, 1), "1");
  EXPECT_EQ(w_->GridCell(brivan::catalogue::kColName, 1), "");
  w_->prRememberDrive(empty.path() + "/");
  w_->chkManual->click();
  EXPECT_EQ(w_->GridRowCount(), 2);
}

TEST_F(ClipList, SingleFileIsOneUnnumberedRowAndKeepsTheFilter) {
  w_->prRememberDrive(card_.root());
  w_->chkNormal->click();
  w_->prUseFileSource("  " + card_.root() + "Emergency/EMER1.AVI  ");
  EXPECT_EQ(w_->GridRowCount(), 2);
  EXPECT_EQ(w_->GridCell(brivan::catalogue::kColNumber, 1), "");
  EXPECT_EQ(w_->GridCell(brivan::catalogue::kColName, 1), "EMER1.AVI");
  EXPECT_EQ(WindowProbe::gstrFileSource(*w_), "GRID");  // the opening that follows the choice takes it over
  EXPECT_EQ(WindowProbe::gstrSelectedRadioButton(*w_), "NORMAL");
  EXPECT_EQ(w_->SourceRoot(), card_.root() + "Emergency/");
  EXPECT_EQ(w_->lblDirFile->text(), card_.root() + "Emergency/EMER1.AVI");
  // Another filter now lists that category under the file's own folder.
  card_.File("Emergency/Manual/MANU7.AVI", 1, 10);
  w_->chkManual->click();
  EXPECT_EQ(Column(1), QStringList({"MANU7.AVI"}));

  const int before = modal_.texts().size();
  w_->prUseFileSource(card_.root() + "gone.AVI");
  EXPECT_EQ(modal_.texts().mid(before), QStringList({"Selected file does not exists."}));
}

TEST_F(ClipList, HeaderClickSortsAndRenumbers) {
  w_->prRememberDrive(card_.root());
  w_->chkNormal->click();
  EXPECT_EQ(Column(1), QStringList({"FILE1.AVI", "FILE2.AVI"}));
  QHeaderView* header = w_->grdFilesTV->horizontalHeader();
  ClickHeader(header, 3);  // size, ascending
  EXPECT_EQ(Column(1), QStringList({"FILE2.AVI", "FILE1.AVI"}));
  EXPECT_EQ(Column(0), QStringList({"1", "2"}));
  ClickHeader(header, 3);  // again: descending
  EXPECT_EQ(Column(1), QStringList({"FILE1.AVI", "FILE2.AVI"}));
}

TEST_F(ClipList, EveryHeaderClickChangesTheOrderAndTheClipsKeepTheirSelection) {
  w_->prUseFolderSource(card_.root());  // in date order; the first clip is opened
  ASSERT_EQ(Column(1), QStringList({"OWN.AVI", "FILE1.AVI", "EMER1.AVI", "FILE2.AVI", "MANU1.MOV", "FILE_IN_PARKING.AVI"}));
  ASSERT_EQ(WindowProbe::gintCurrentRow(*w_), 1);
  // The user selects EMER1 with the mouse.
  QTableView* list = w_->grdFilesTV;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(w_->grdFilesModel->index(2, 1)).center());
  ASSERT_EQ(w_->GridCell(brivan::catalogue::kColName, w_->GridSelectedRow()), "EMER1.AVI");

  const struct {
    int column;
    QStringList names;
  } clicks[] = {
      // The list is by date: the first click on the date reverses it.
      {2, {"FILE_IN_PARKING.AVI", "MANU1.MOV", "FILE2.AVI", "EMER1.AVI", "FILE1.AVI", "OWN.AVI"}},
      {2, {"OWN.AVI", "FILE1.AVI", "EMER1.AVI", "FILE2.AVI", "MANU1.MOV", "FILE_IN_PARKING.AVI"}},
      // The numbers always run from the top: each click reverses.
      {0, {"FILE_IN_PARKING.AVI", "MANU1.MOV", "FILE2.AVI", "EMER1.AVI", "FILE1.AVI", "OWN.AVI"}},
      {0, {"OWN.AVI", "FILE1.AVI", "EMER1.AVI", "FILE2.AVI", "MANU1.MOV", "FILE_IN_PARKING.AVI"}},
      // Another column sorts ascending first; clips of one size keep their order.
      {3, {"OWN.AVI", "MANU1.MOV", "FILE_IN_PARKING.AVI", "FILE2.AVI", "FILE1.AVI", "EMER1.AVI"}},
      {3, {"EMER1.AVI", "FILE1.AVI", "FILE2.AVI", "OWN.AVI", "MANU1.MOV", "FILE_IN_PARKING.AVI"}},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.column);
    const QStringList before = Column(1);
    ClickHeader(list->horizontalHeader(), c.column);
    EXPECT_NE(Column(1), before);
    EXPECT_EQ(Column(1), c.names);
    EXPECT_EQ(Column(0), QStringList({"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(w_->GridCell(brivan::catalogue::kColName, w_->GridSelectedRow()), "EMER1.AVI");
    EXPECT_EQ(w_->GridCell(brivan::catalogue::kColName, WindowProbe::gintCurrentRow(*w_)), "OWN.AVI");  // the clip in hand
  }
}

TEST(ClipListOnCard, FilterClickStopsThePlayersAndTheNextClipComesFromTheNewList) {
  QTemporaryDir exe;
  ModalWatch modal;
  auto w = ShownEnglishWindow(exe);
  QWidget* client = w->clientArea();
  w->prUseFolderSource(BRIVAN_TESTCARD_DIR "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::FDuration(*w) > 0; }, 5000));
  // Row 4 of all clips is the third normal clip; the normal list has four.
  const int row = 4;
  ASSERT_EQ(w->GridCell(brivan::catalogue::kColName, row), "FILE240531_123430.avi");
  QTableView* list = w->grdFilesTV;
  DoubleClick(list->viewport(), list->visualRect(w->grdFilesModel->index(row - 1, 1)).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::gintCurrentRow(*w) == row; }, 5000));
  ClickAt(client, CentreIn(client, w->btnPlay));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->cameras->Front()->PlayState() == brivan::media::psPlay; }, 5000));

  EXPECT_EQ(ClickAt(client, CentreIn(client, w->chkNormal)), w->chkNormal);
  EXPECT_EQ(w->cameras->Front()->PlayState(), brivan::media::psStop);
  EXPECT_EQ(w->cameras->Rear()->PlayState(), brivan::media::psStop);
  ASSERT_EQ(w->GridRowCount(), 5);
  EXPECT_EQ(w->GridSelectedRow(), 1);
  EXPECT_EQ(WindowProbe::gintCurrentRow(*w), 1);
  QTest::qWait(700);  // a step to the next clip would have come by now
  EXPECT_EQ(w->cameras->Front()->PlayState(), brivan::media::psStop);

  // "Next file" steps from the selected row of the new list.
  ClickAt(client, CentreIn(client, w->btnNextFrame));
  EXPECT_TRUE(QTest::qWaitFor([&] { return WindowProbe::gintCurrentRow(*w) == 2; }, 5000));
  EXPECT_EQ(WindowProbe::gstrFrontFile(*w), w->GridCell(brivan::catalogue::kColPath, 2));
  EXPECT_TRUE(WindowProbe::gstrFrontFile(*w).endsWith("Normal/FILE240531_123410.AVI"));
  w->cameras->Stop(true);
}

TEST_F(ClipList, LanguageSwitchRetranslatesTenThousandRows) {
  std::vector<brivan::catalogue::ClipRow> rows;
  for (int i = 0; i < 10000; ++i)
    rows.push_back(brivan::catalogue::MakeClipRow({QString("EMER%1.AVI").arg(i), "/x", 1, i}, {}, "Emergency"));
  w_->grdFilesModel->SetRows(std::move(rows));
  w_->mnuKorClick();
  EXPECT_EQ(w_->GridCell(brivan::catalogue::kColType, 10000), QString::fromUtf8("상황발생"));
}

TEST_F(ClipList, MediaDialogEnablingChecksAndCancel) {
  brivan::settings::IniFile(w_->SettingsPath().toStdString()).WriteString("SDDRIVE", "DEFAULT", "/remembered/");
  auto* dialog = w_->prMediaSelect();
  ModalWatch& watch = modal_;

  // Cancel: the root is the remembered drive again, whatever was chosen before.
  w_->prRememberDrive(card_.root());
  QTimer::singleShot(0, dialog, [dialog] { dialog->btnCancel->click(); });
  w_->btnOpenFolderClick();
  EXPECT_FALSE(dialog->bResult);
  EXPECT_EQ(w_->SourceRoot(), "/remembered/");
  EXPECT_TRUE(dialog->rdoDisk->isChecked());
  EXPECT_TRUE(dialog->cboDrive->isEnabled());
  EXPECT_FALSE(dialog->edtOpenFile->isEnabled());
  EXPECT_EQ(dialog->pnlTaskBar->caption(), "Select media");

  // File chosen but missing: text 160, no result, dialog closed.
  QTimer::singleShot(0, dialog, [dialog] {
    dialog->rdoOpenFile->click();
    dialog->edtOpenFile->setText("/no/such/clip.AVI");
    dialog->btnOK->click();
  });
  w_->btnOpenFolderClick();
  EXPECT_FALSE(dialog->bResult);
  EXPECT_EQ(watch.texts(), QStringList({"Selected file does not exists."}));
  EXPECT_TRUE(dialog->edtOpenFile->isEnabled());
  EXPECT_TRUE(dialog->btnOpenFile->isEnabled());
  EXPECT_FALSE(dialog->cboDrive->isEnabled());
  EXPECT_FALSE(dialog->edtOpenFolder->isEnabled());

  // Folder chosen: listed, and the choice persists to the next showing.
  QTimer::singleShot(0, dialog, [dialog, this] {
    dialog->rdoOpenFolder->click();
    dialog->edtOpenFolder->setText(card_.root());
    dialog->btnOK->click();
  });
  w_->btnOpenFolderClick();
  EXPECT_TRUE(dialog->bResult);
  EXPECT_EQ(w_->GridRowCount(), 7);
  EXPECT_TRUE(dialog->rdoOpenFolder->isChecked());
  EXPECT_EQ(dialog->edtOpenFolder->text(), card_.root());
}

TEST_F(ClipList, MediaDialogSpeaksTheWindowsLanguageAndRemembersItsDrive) {
  brivan::settings::IniFile(w_->SettingsPath().toStdString()).WriteString("SDDRIVE", "DEFAULT", "/kept/");
  w_->mnuKorClick();
  auto* dialog = w_->prMediaSelect();
  EXPECT_EQ(dialog, w_->prMediaSelect());  // made once, then reused
  QTimer::singleShot(0, dialog, [dialog] { dialog->btnCancel->click(); });
  w_->btnOpenFolderClick();
  EXPECT_EQ(dialog->pnlTaskBar->caption(), QString::fromUtf8("미디어 선택"));
  EXPECT_EQ(dialog->rdoOpenFolder->text(), QString::fromUtf8("폴더"));
  EXPECT_EQ(w_->SourceRoot(), "/kept/");  // the window took the remembered drive through its routine
}

TEST_F(ClipList, DriveNotificationsKeepTheListAndTheRememberedDrive) {
  auto* dialog = w_->prMediaSelect();
  const QString a = card_.root() + "Normal/", b = card_.root() + "Manual/";
  dialog->LMDShellNotifyMediaInsert(a);  // a card in a known reader: listed, not remembered
  EXPECT_EQ(dialog->cboDrive->currentText(), a);
  EXPECT_NE(w_->SourceRoot(), a);
  dialog->LMDShellNotifyDriveAdd(b);  // a new drive: listed, selected and remembered
  EXPECT_EQ(dialog->cboDrive->currentText(), b);
  EXPECT_EQ(w_->SourceRoot(), b);
  EXPECT_EQ(QString::fromStdString(
                brivan::settings::IniFile(w_->SettingsPath().toStdString()).ReadString("SDDRIVE", "DEFAULT", "")),
            b);
  dialog->LMDShellNotifyDriveRemove(b.toUpper());  // compared without regard to case
  EXPECT_EQ(dialog->cboDrive->findText(b), -1);
  EXPECT_EQ(w_->SourceRoot(), b);  // a removal leaves the root alone
  dialog->LMDShellNotifyDriveAdd("/no/such/drive/");  // not ready: ignored
  EXPECT_EQ(dialog->cboDrive->findText("/no/such/drive/"), -1);
}

TEST(DriveWatch, MemoryFileSystemIsListedButNotAddedAndItsUnmountIsReported) {
  brivan::catalogue::DriveWatch watch;
  QSignalSpy added(&watch, &brivan::catalogue::DriveWatch::driveAdded);
  QSignalSpy removed(&watch, &brivan::catalogue::DriveWatch::driveRemoved);
  const std::string point = "/mnt/brivan-test-" + std::to_string(::getpid());
  QDir().mkpath(QString::fromStdString(point));
  if (std::system(("mount -t tmpfs brivancard '" + point + "' 2>/dev/null").c_str()) != 0) {
    QDir().rmdir(QString::fromStdString(point));
    GTEST_SKIP() << "this machine does not let tests mount a volume";
  }
  const QString root = QString::fromStdString(point) + "/";
  // A memory file system is listed once the watcher has seen it, but it is no
  // removable drive: it must not replace the user's source.
  QElapsedTimer seen;
  seen.start();
  while (!watch.Drives().contains(root) && seen.elapsed() < 10000) QTest::qWait(20);
  EXPECT_TRUE(watch.Drives().contains(root));
  EXPECT_EQ(added.count(), 0);
  std::system(("umount '" + point + "'").c_str());
  EXPECT_TRUE(removed.wait(3000) || removed.count() > 0);
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.at(0).at(0).toString(), root);
  QDir().rmdir(QString::fromStdString(point));
}
