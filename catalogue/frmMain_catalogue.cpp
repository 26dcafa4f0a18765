// The main window's clip list: choosing a source, listing it by category,
// sorting and numbering, and handing the first clip to the opening.
#include <QComboBox>
#include <algorithm>
#include <QFileInfo>
#include <QLineEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QShortcut>
#include <QTableView>
#include <QThread>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "catalogue/clip_pairs.h"
#include "catalogue/clip_scan.h"
#include "catalogue/frmMediaSelect.h"
#include "catalogue/responsive.h"
#include "i18n/text_ids.h"
#include "i18n/text_tables.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/panels.h"
#include "platform/file_names.h"
#include "telemetry/exiftool_reader.h"
#include "telemetry/readers.h"

namespace brivan::app {

using catalogue::ClipFile;
using catalogue::ClipListModel;

QString TfrmMain::prVideoTypeText(const QString& fileName) const {
  const int id = catalogue::VideoTypeTextId(fileName);
  return id ? TextOf(id) : QString();
}

void TfrmMain::prConnectCatalogue() {
  connect(btnOpenFolder, &GlowButton::clicked, this, &TfrmMain::btnOpenFolderClick);
  connect(chkAll, &QAbstractButton::clicked, this, &TfrmMain::chkAllClick);
  connect(chkNormal, &QAbstractButton::clicked, this, &TfrmMain::chkNormalClick);
  connect(chkEvent, &QAbstractButton::clicked, this, &TfrmMain::chkEventClick);
  connect(chkManual, &QAbstractButton::clicked, this, &TfrmMain::chkManualClick);
  connect(chkParking, &QAbstractButton::clicked, this, &TfrmMain::chkParkingClick);
  connect(grdFilesTV, &QAbstractItemView::doubleClicked, this, [this] { grdFilesTVDblClick(); });
  connect(grdFilesTV->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmMain::grdFilesTVClickSort);
  // Enter on the list opens the selected clip, as a double click does.
  auto* openKey = new QShortcut(QKeySequence(Qt::Key_Return), grdFilesTV, nullptr, nullptr, Qt::WidgetShortcut);
  connect(openKey, &QShortcut::activated, this, &TfrmMain::grdFilesTVDblClick);
  auto* openKeyPad = new QShortcut(QKeySequence(Qt::Key_Enter), grdFilesTV, nullptr, nullptr, Qt::WidgetShortcut);
  connect(openKeyPad, &QShortcut::activated, this, &TfrmMain::grdFilesTVDblClick);
}

void TfrmMain::prInitFileGrid() {
  grdFilesModel->Clear();
  grdFilesModel->SetHeader(catalogue::kColNumber, QString());
  const QStringList headers = i18n::GridHeaders(CurrentLang());
  for (int column = 0; column < headers.size(); ++column) grdFilesModel->SetHeader(column, headers[column]);
  grdFilesModel->SetHeader(catalogue::kColPath, QString());
  if (const QString trip = TextOf(i18n::kTextTripColumn); !trip.isEmpty())
    grdFilesModel->SetHeader(catalogue::kColTrip, trip);
  if (const QString events = TextOf(i18n::kTextEventsColumn); !events.isEmpty())
    grdFilesModel->SetHeader(catalogue::kColEvents, events);
  for (int column = 0; column < catalogue::kColumnCount; ++column)
    grdFilesTV->setColumnWidth(column, catalogue::kColumnWidths[column]);
  grdFilesTV->setColumnHidden(catalogue::kColPath, true);
}

void TfrmMain::prRelabelFileGrid() {
  const QStringList headers = i18n::GridHeaders(CurrentLang());
  for (int column = 1; column <= 4; ++column) grdFilesModel->SetHeader(column, headers[column]);
  if (const QString trip = TextOf(i18n::kTextTripColumn); !trip.isEmpty())
    grdFilesModel->SetHeader(catalogue::kColTrip, trip);
  if (const QString events = TextOf(i18n::kTextEventsColumn); !events.isEmpty())
    grdFilesModel->SetHeader(catalogue::kColEvents, events);
  grdFilesModel->RetranslateTypes([this](int id) { return id ? TextOf(id) : QString(); });
  prRelabelTripRows();
}

void TfrmMain::prAppendClips(const std::vector<ClipFile>& files) {
  // Another camera's MP4 clips have their GPS read by exiftool: Perl loads
  // now, beside the list, and the first clip's opening does not wait for it.
  if (std::any_of(files.begin(), files.end(), [](const ClipFile& f) {
        return telemetry::TelemetryKindOf(platform::FileNameBytes(f.path).toStdString()) == telemetry::ClipKind::kMp4;
      }))
    telemetry::ExifToolSession::Shared().Warm();
  const catalogue::ListFormats formats = catalogue::SystemListFormats();
  grdFilesModel->AppendRows(
      catalogue::MakeClipRows(files, formats, [this](int id) { return id ? TextOf(id) : QString(); }));
  GridSelectRow(1);
}

void TfrmMain::prFillFileGrid(const QString& folder, bool append) {
  if (!QFileInfo(folder).isDir()) return;
  if (!append) prInitFileGrid();
  prAppendClips(catalogue::RunResponsive([folder] {
    std::vector<ClipFile> files;
    catalogue::ListFolderClips(folder, files);
    return files;
  }));
}

void TfrmMain::prScanSubFolders(const QString& folder) {
  prAppendClips(catalogue::RunResponsive([folder] { return catalogue::ScanSubFolders(folder); }));
}

void TfrmMain::prNumberRows() {
  grdFilesModel->SortByDateAndNumber();
  // The list is in date order now, whatever header was clicked before.
  sortColumn_ = catalogue::kColDate;
  grdFilesTV->horizontalHeader()->setSortIndicator(sortColumn_, grdFilesModel->SortOrder());
}

int TfrmMain::GridRowCount() const { return grdFilesModel->rowCount() + 1; }

int TfrmMain::GridSelectedRow() const {
  const QModelIndexList rows = grdFilesTV->selectionModel()->selectedRows();
  return rows.isEmpty() ? 0 : rows.front().row() + 1;
}

void TfrmMain::GridSelectRow(int row) {
  if (row < 1 || row >= GridRowCount()) return;
  const QModelIndex index = grdFilesModel->index(row - 1, catalogue::kColName);
  grdFilesTV->selectionModel()->setCurrentIndex(index,
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  grdFilesTV->scrollTo(index);
}

QString TfrmMain::GridCell(int column, int row) const {
  if (row == 0) return grdFilesModel->Header(column);
  return grdFilesModel->Cell(row - 1, column);
}

bool TfrmMain::GridRowHoldsClip(int row) const {
  return row >= 1 && !GridCell(catalogue::kColName, row).isEmpty();
}

const source::ClipSource& TfrmMain::GridSource(int row) const { return grdFilesModel->Source(row - 1); }

void TfrmMain::prCategoryClick(const QString& code) {
  if (gstrSelectedRadioButton == code) return;
  // The clip in hand may not be in the new list, and its row number would
  // mean another clip there: it stops as the Stop button stops it, and no
  // step to a next clip of the old list is left pending.
  btnStopClick();
  prCancelPendingStep();
  prInitFileGrid();
  const QString root = gstrSDDriveLetter;
  prAppendClips(catalogue::RunResponsive([root, code] { return catalogue::ScanCategory(root, code); }));
  prNumberRows();
  GridSelectRow(1);
  prMoveCurrentRow(GridSelectedRow());
  gstrSelectedRadioButton = code;
}

void TfrmMain::chkAllClick() { prCategoryClick("ALL"); }
void TfrmMain::chkNormalClick() { prCategoryClick("NORMAL"); }
void TfrmMain::chkEventClick() { prCategoryClick("EVENT"); }
void TfrmMain::chkManualClick() { prCategoryClick("MANUAL"); }
void TfrmMain::chkParkingClick() { prCategoryClick("PARKING"); }

Qt::SortOrder TfrmMain::prClickedSortOrder(int column) const {
  // A click on the column the list is sorted by reverses it; on another
  // column it sorts ascending. A click always changes the order when it can:
  // the numbers run 1..n from the top, so the "No." column is always
  // ascending, and a column whose ascending order the list already has
  // goes descending.
  Qt::SortOrder order = column == sortColumn_ && grdFilesModel->SortOrder() == Qt::AscendingOrder
                            ? Qt::DescendingOrder
                            : Qt::AscendingOrder;
  if (grdFilesModel->IsSortedBy(column, order))
    order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  return order;
}

void TfrmMain::grdFilesTVClickSort(int column) {
  if (column < 0 || column >= catalogue::kColumnCount) return;
  // The selection and the clip in hand follow their clips, not their row numbers.
  const QString selectedPath = GridCell(catalogue::kColPath, GridSelectedRow());
  prSortFileGrid(column, prClickedSortOrder(column));
  if (const int row = grdFilesModel->RowOfPath(selectedPath); row >= 0) GridSelectRow(row + 1);
}

void TfrmMain::prSortFileGrid(int column, Qt::SortOrder order) {
  const QString currentPath = GridCell(catalogue::kColPath, CurrentRow());
  sortColumn_ = column;
  grdFilesModel->SortByColumn(column, order);
  grdFilesTV->horizontalHeader()->setSortIndicator(column, order);
  if (const int row = grdFilesModel->RowOfPath(currentPath); row >= 0) prMoveCurrentRow(row + 1);
}

void TfrmMain::prOpenFirstRow(bool wait50ms) {
  if (GridRowCount() < 2 || GridCell(catalogue::kColName, 1).isEmpty()) return;
  GridSelectRow(1);
  if (wait50ms) QThread::msleep(50);
  grdFilesTVDblClick();
}

void TfrmMain::prUseDiskSource(const QString& drive) {
  gstrSDDriveLetter = drive;
  pnlDriveLetter->setCaption(drive);
  pnlDriveLetter->setToolTip(drive);
  if (!chkAll->isChecked()) {
    chkAll->setChecked(true);
    chkAllClick();
    gstrSelectedRadioButton = "ALL";
  } else {
    prInitFileGrid();
    prAppendClips(catalogue::RunResponsive([drive] { return catalogue::ScanCategory(drive, "ALL"); }));
    // The list is All now: a click on All (back from the Trips view) keeps
    // its rows, their order and the clip in hand.
    gstrSelectedRadioButton = "ALL";
  }
  prNumberRows();
  prOpenFirstRow(true);
}

void TfrmMain::prUseFileSource(const QString& fileName) {
  prNoteFileSource("OPEN_DIALOG");
  pnlDriveLetter->setCaption(QString());
  pnlDriveLetter->setToolTip(QString());
  const QString name = fileName.trimmed();
  prShowClipPath(name);
  if (name.isEmpty()) return;
  gstrSDDriveLetter = catalogue::WithTrailingSlash(QFileInfo(name).path());
  prInitFileGrid();
  ClipFile file;
  if (!catalogue::StatClip(name, file)) {
    // The size of a file that cannot be read is the first thing to fail: the
    // row shows its name and the clip is not opened.
    grdFilesModel->SetCell(0, catalogue::kColName, name.mid(name.lastIndexOf('/') + 1));
    ShowMessageId(i18n::kTextFileMissing);
    return;
  }
  // One camera's file opens with the other camera's file recorded with it.
  file = catalogue::PairedClipOf(file);
  const int typeId = catalogue::VideoTypeTextId(file);
  catalogue::ClipRow row = catalogue::MakeClipRow(file, catalogue::SystemListFormats(), typeId ? TextOf(typeId) : QString());
  grdFilesModel->SetRows({row});
  GridSelectRow(1);
  QThread::msleep(50);
  grdFilesTVDblClick();
}

void TfrmMain::prUseFolderSource(const QString& folderText) {
  pnlDriveLetter->setCaption(QString());
  pnlDriveLetter->setToolTip(QString());
  const QString folder = folderText.trimmed();
  prInitFileGrid();
  gstrSDDriveLetter = folder;
  {
    QSignalBlocker block(chkAll);
    chkAll->setChecked(true);
  }
  gstrSelectedRadioButton = "ALL";
  prScanSubFolders(folder);
  prNumberRows();
  prOpenFirstRow(false);
}

void TfrmMain::prRememberDrive(const QString& drive) { gstrSDDriveLetter = drive; }

int TfrmMain::prDropVanishedClips() {
  return grdFilesModel->DropRows(
      [](const catalogue::ClipRow& row) { return !platform::PathExists(row.source.Path()); });
}

TfrmMediaSelect* TfrmMain::prMediaSelect() {
  if (frmMediaSelect) return frmMediaSelect;
  frmMediaSelect = new TfrmMediaSelect(this);
  frmMediaSelect->textOf = [this](int id) { return TextIfApplied(id); };
  frmMediaSelect->showMessageId = [this](int id) { ShowMessageId(id); };
  frmMediaSelect->settingsPath = [this] { return SettingsPath(); };
  frmMediaSelect->writeSetting = [this](const char* section, const char* key, const QString& value) {
    return WriteSettingString(section, key, value);
  };
  frmMediaSelect->rememberedDrive = [this] { return gstrSDDriveLetter; };
  frmMediaSelect->rememberDrive = [this](const QString& drive) { prRememberDrive(drive); };
  return frmMediaSelect;
}

void TfrmMain::btnOpenFolderClick() {
  prMediaSelect()->exec();
  if (!frmMediaSelect->bResult) return;
  if (frmMediaSelect->rdoDisk->isChecked())
    prUseDiskSource(frmMediaSelect->cboDrive->currentText());
  else if (frmMediaSelect->rdoOpenFile->isChecked())
    prUseFileSource(frmMediaSelect->edtOpenFile->text());
  else if (frmMediaSelect->rdoOpenFolder->isChecked())
    prUseFolderSource(frmMediaSelect->edtOpenFolder->text());
}

}  // namespace brivan::app
