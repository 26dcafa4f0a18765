// The media source dialog: the three choices, their enabling, the checks on
// OK, and the drive list kept up to date by the mount-table watch.
#include "catalogue/frmMediaSelect.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QShowEvent>

#include "catalogue/drive_watch.h"
#include "i18n/text_ids.h"
#include "i18n/text_tables.h"
#include "platform/drives.h"
#include "settings/ini_file.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/panels.h"

namespace brivan::app {

namespace {

// Where a Windows card reader would fall back to the system drive, Linux has its root.
constexpr const char* kDefaultDrive = "/";

// The dialog's font at a pixel size, taken from widgets::UiFont.
QFont TahomaPx(int px) { return widgets::UiFont(px); }

// Names a new widget, places it at fixed dialog coordinates and hands it back with its own type,
// so each control is made, named and placed in one expression.
template <class W>
W* Put(W* w, const char* name, int x, int y, int width, int height) {
  w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(x, y, width, height);
  return w;
}

// A grey button with white text; a nonzero `textId` is stored as a property so prApplyLang can
// relabel it, while the "..." buttons (given 0) get no such property and keep their text.
widgets::GlowButton* Button(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text,
                            int textId) {
  auto* b = Put(new widgets::GlowButton(parent), name, x, y, w, h);
  b->setText(text);
  b->setFaceColors(QColor(90, 90, 90), Qt::white);
  if (textId) b->setProperty("textId", textId);
  return b;
}

// Radio buttons share a fixed 75x20 size; the black-text rule is appended so whatever style the
// widget already carries stays.
widgets::OfficeRadioButton* Radio(QWidget* parent, const char* name, int x, int y, const QString& text, int textId) {
  auto* r = Put(new widgets::OfficeRadioButton(parent), name, x, y, 75, 20);
  r->setText(text);
  r->setStyleSheet(r->styleSheet() + QStringLiteral("QRadioButton { color: black; }"));
  r->setProperty("textId", textId);
  return r;
}

}  // namespace

// A frameless, modal, fixed-size dialog: every control is placed by absolute coordinates, so
// changing the size means moving the controls by hand.
TfrmMediaSelect::TfrmMediaSelect(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("frmMediaSelect");
  setModal(true);
  setFixedSize(478, 254);
  setFont(TahomaPx(11));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(240, 240, 240));  // the colour of button faces
  setPalette(pal);

  // The panel stands in for a title bar; its caption is relabelled through `textId` like the
  // buttons.
  pnlTaskBar = Put(new widgets::Panel(this), "pnlTaskBar", 0, 0, 478, 30);
  pnlTaskBar->setColor(QColor(91, 91, 91));
  pnlTaskBar->setCaption("Select media");
  pnlTaskBar->setProperty("textId", i18n::kTextSelectMedia);
  {
    QPalette p = pnlTaskBar->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    pnlTaskBar->setPalette(p);
  }
  // The close glyph is a child of the panel, and its click is wired to btnCancelClick below, so
  // closing means Cancel.
  btnClose = Put(new widgets::GlowButton(pnlTaskBar), "btnClose", 445, -1, 31, 29);
  btnClose->setImageIndex(widgets::glyph::kClose);
  btnClose->setHint("Close");
  btnClose->setFaceColors(QColor(91, 91, 91), Qt::white);

  rdoDisk = Radio(this, "rdoDisk", 32, 62, "Disk", i18n::kTextDisk);
  rdoOpenFile = Radio(this, "rdoOpenFile", 32, 102, "File", i18n::kTextFile);
  rdoOpenFolder = Radio(this, "rdoOpenFolder", 32, 142, "Folder", i18n::kTextFolder);
  // Disk starts checked; the edits' enabled state is only brought in line with this by
  // EnableForChoice when FormShow runs.
  rdoDisk->setChecked(true);

  // A volume root on Linux is a path, so the drive list is as wide as the edits.
  cboDrive = Put(new QComboBox(this), "cboDrive", 112, 60, 293, 22);
  cboDrive->setEditable(false);
  edtOpenFile = Put(new QLineEdit(this), "edtOpenFile", 112, 103, 293, 20);
  edtOpenFolder = Put(new QLineEdit(this), "edtOpenFolder", 112, 142, 293, 20);
  for (QLineEdit* e : {edtOpenFile, edtOpenFolder}) e->setFont(TahomaPx(12));
  btnOpenFile = Button(this, "btnOpenFile", 407, 101, 38, 23, "...", 0);
  btnOpenFolder = Button(this, "btnOpenFolder", 407, 140, 38, 23, "...", 0);
  btnOpenFile->setEnabled(false);
  btnOpenFolder->setEnabled(false);
  btnOK = Button(this, "btnOK", 259, 188, 90, 30, "OK", i18n::kTextOk);
  btnCancel = Button(this, "btnCancel", 355, 188, 90, 30, "Cancel", i18n::kTextCancel);

  connect(rdoDisk, &QAbstractButton::clicked, this, &TfrmMediaSelect::rdoDiskClick);
  connect(rdoOpenFile, &QAbstractButton::clicked, this, &TfrmMediaSelect::rdoOpenFileClick);
  connect(rdoOpenFolder, &QAbstractButton::clicked, this, &TfrmMediaSelect::rdoOpenFolderClick);
  connect(btnOpenFile, &QAbstractButton::clicked, this, &TfrmMediaSelect::btnOpenFileClick);
  connect(btnOpenFolder, &QAbstractButton::clicked, this, &TfrmMediaSelect::btnOpenFolderClick);
  connect(btnOK, &QAbstractButton::clicked, this, &TfrmMediaSelect::btnOKClick);
  connect(btnCancel, &QAbstractButton::clicked, this, &TfrmMediaSelect::btnCancelClick);
  connect(btnClose, &QAbstractButton::clicked, this, &TfrmMediaSelect::btnCancelClick);

  // The drive watch is made once with the dialog and its four signals stay connected whether or
  // not the dialog is shown, so cboDrive keeps changing between showings.
  LMDShellNotify = new catalogue::DriveWatch(this);
  connect(LMDShellNotify, &catalogue::DriveWatch::driveAdded, this, &TfrmMediaSelect::LMDShellNotifyDriveAdd);
  connect(LMDShellNotify, &catalogue::DriveWatch::driveRemoved, this, &TfrmMediaSelect::LMDShellNotifyDriveRemove);
  connect(LMDShellNotify, &catalogue::DriveWatch::mediaInserted, this, &TfrmMediaSelect::LMDShellNotifyMediaInsert);
  connect(LMDShellNotify, &catalogue::DriveWatch::mediaRemoved, this, &TfrmMediaSelect::LMDShellNotifyMediaRemove);
}

// Empty both when no text lookup is set and when the lookup has no text for `id`.
QString TfrmMediaSelect::TextOf(int id) const {
  if (!textOf) return QString();
  return textOf(id).value_or(QString());
}

// The select-media text serves as a probe: if the current language has none, no label changes.
// Otherwise every child with a `textId` of at least kFirstTextId gets that text, set in the way
// its type takes it (button, radio or panel caption); other types are skipped.
void TfrmMediaSelect::prApplyLang() {
  if (!textOf || !textOf(i18n::kTextSelectMedia)) return;  // an unknown language relabels nothing
  for (QObject* o : findChildren<QObject*>()) {
    const int id = o->property("textId").toInt();
    if (id < i18n::kFirstTextId) continue;
    const QString text = TextOf(id);
    if (auto* button = qobject_cast<widgets::GlowButton*>(o))
      button->setText(text);
    else if (auto* radio = qobject_cast<widgets::OfficeRadioButton*>(o))
      radio->setText(text);
    else if (auto* panel = qobject_cast<widgets::Panel*>(o))
      panel->setCaption(text);
  }
}

// Centred on the parent at each showing, then FormShow refreshes the contents before Qt shows the
// dialog.
void TfrmMediaSelect::showEvent(QShowEvent* event) {
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
  FormShow();
  QDialog::showEvent(event);
}

// bResult is reset so an earlier OK does not carry over. The combo is never cleared: drives are
// only added if ready and not already listed (matched ignoring case), so entries from earlier
// showings and from the watch stay. The remembered drive is selected when listed, else the first
// item, else none (-1).
void TfrmMediaSelect::FormShow() {
  bResult = false;
  prApplyLang();
  settings::IniFile ini(settingsPath().toStdString());
  // The remembered drive is refreshed from SDDRIVE/DEFAULT only when the settings file exists; "/"
  // is the value when the key is absent.
  if (ini.Exists()) rememberDrive(QString::fromStdString(ini.ReadString("SDDRIVE", "DEFAULT", kDefaultDrive)));
  for (const std::string& root : platform::ListLogicalDrives()) {
    const QString drive = QString::fromStdString(root);
    if (prIsDriveReady(drive) && FindDrive(drive) < 0) cboDrive->addItem(drive);
  }
  if (cboDrive->count() == 0) {
    cboDrive->setCurrentIndex(-1);
  } else {
    const int remembered = FindDrive(rememberedDrive());
    cboDrive->setCurrentIndex(remembered >= 0 ? remembered : 0);
  }
  EnableForChoice();
}

// Each choice enables only its own controls: Disk the drive list, File its edit and browse button,
// Folder likewise.
void TfrmMediaSelect::EnableForChoice() {
  cboDrive->setEnabled(rdoDisk->isChecked());
  edtOpenFile->setEnabled(rdoOpenFile->isChecked());
  btnOpenFile->setEnabled(rdoOpenFile->isChecked());
  edtOpenFolder->setEnabled(rdoOpenFolder->isChecked());
  btnOpenFolder->setEnabled(rdoOpenFolder->isChecked());
}

void TfrmMediaSelect::rdoDiskClick() { EnableForChoice(); }
void TfrmMediaSelect::rdoOpenFileClick() { EnableForChoice(); }
void TfrmMediaSelect::rdoOpenFolderClick() { EnableForChoice(); }

// Cancelling the file dialog returns an empty name, which leaves the edit as it was.
void TfrmMediaSelect::btnOpenFileClick() {
  const QString name = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("AVI Files (*.avi)"));
  if (!name.isEmpty()) edtOpenFile->setText(name);
}

void TfrmMediaSelect::btnOpenFolderClick() {
  const QString folder = QFileDialog::getExistingDirectory(this, QString(), QStringLiteral("/"));
  // A trailing slash is ensured, e.g. "/media/card" becomes "/media/card/", while "/" stays "/".
  if (!folder.isEmpty()) edtOpenFolder->setText(folder.endsWith('/') ? folder : folder + '/');
}

// Only the checked choice's path is tested, and an empty path passes. A path that names nothing of
// the right kind shows the missing-file message, and the dialog still closes, as Rejected. For
// example, File with "/tmp/a.avi" absent gives a message, bResult false and Rejected.
void TfrmMediaSelect::btnOKClick() {
  bResult = true;
  const QString file = edtOpenFile->text().trimmed();
  if (rdoOpenFile->isChecked() && !file.isEmpty() && !QFileInfo(file).isFile()) {
    showMessageId(i18n::kTextFileMissing);
    bResult = false;
  }
  const QString folder = edtOpenFolder->text().trimmed();
  if (rdoOpenFolder->isChecked() && !folder.isEmpty() && !QFileInfo(folder).isDir()) {
    showMessageId(i18n::kTextFileMissing);
    bResult = false;
  }
  done(bResult ? QDialog::Accepted : QDialog::Rejected);
}

void TfrmMediaSelect::btnCancelClick() {
  bResult = false;
  done(QDialog::Rejected);
}

bool TfrmMediaSelect::prIsDriveReady(const QString& drive) const {
  return platform::IsDriveReady(drive.toStdString());
}

// Linear search over the combo's texts, so duplicates differing only in case are treated as one
// drive.
int TfrmMediaSelect::FindDrive(const QString& path) const {
  for (int i = 0; i < cboDrive->count(); ++i)
    if (cboDrive->itemText(i).compare(path, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// A drive that is not ready is ignored; a new one is appended, and in both cases it becomes the
// selection.
void TfrmMediaSelect::LMDShellNotifyMediaInsert(const QString& path) {
  if (!prIsDriveReady(path)) return;
  int at = FindDrive(path);
  if (at < 0) {
    cboDrive->addItem(path);
    at = cboDrive->count() - 1;
  }
  cboDrive->setCurrentIndex(at);
}

// Besides listing and selecting the drive, it becomes the remembered drive, and it is written to
// SDDRIVE/DEFAULT only if the settings file already exists.
void TfrmMediaSelect::LMDShellNotifyDriveAdd(const QString& path) {
  if (!prIsDriveReady(path)) return;
  LMDShellNotifyMediaInsert(path);
  rememberDrive(path);
  settings::IniFile ini(settingsPath().toStdString());
  if (ini.Exists()) writeSetting("SDDRIVE", "DEFAULT", path);
}

// After any removal, even of an entry that was not selected, the selection goes back to the first
// item, or to none when the list is empty.
void TfrmMediaSelect::LMDShellNotifyMediaRemove(const QString& path) {
  const int at = FindDrive(path);
  if (at >= 0) cboDrive->removeItem(at);
  cboDrive->setCurrentIndex(cboDrive->count() > 0 ? 0 : -1);
}

// A drive going away is handled exactly as its media being removed.
void TfrmMediaSelect::LMDShellNotifyDriveRemove(const QString& path) { LMDShellNotifyMediaRemove(path); }

}  // namespace brivan::app
