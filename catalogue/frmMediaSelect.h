// The media source dialog behind "Select media": a card drive, a single clip
// file or a folder. Made on first use and reused; it follows drives coming
// and going from then on, shown or not.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace brivan::catalogue {
class DriveWatch;
}
namespace brivan::widgets {
class GlowButton;
class OfficeRadioButton;
class Panel;
}  // namespace brivan::widgets

namespace brivan::app {

class TfrmMain;

class TfrmMediaSelect : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmMediaSelect(TfrmMain* owner);

  bool bResult = false;  // the user confirmed a valid choice

  widgets::Panel* pnlTaskBar = nullptr;
  widgets::GlowButton* btnClose = nullptr;
  widgets::OfficeRadioButton* rdoDisk = nullptr;
  widgets::OfficeRadioButton* rdoOpenFile = nullptr;
  widgets::OfficeRadioButton* rdoOpenFolder = nullptr;
  QComboBox* cboDrive = nullptr;
  QLineEdit* edtOpenFile = nullptr;
  QLineEdit* edtOpenFolder = nullptr;
  widgets::GlowButton* btnOpenFile = nullptr;
  widgets::GlowButton* btnOpenFolder = nullptr;
  widgets::GlowButton* btnOK = nullptr;
  widgets::GlowButton* btnCancel = nullptr;
  catalogue::DriveWatch* LMDShellNotify = nullptr;

  void prApplyLang();
  void FormShow();
  void rdoDiskClick();
  void rdoOpenFileClick();
  void rdoOpenFolderClick();
  void btnOpenFileClick();
  void btnOpenFolderClick();
  void btnOKClick();
  void btnCancelClick();
  void LMDShellNotifyDriveAdd(const QString& path);
  void LMDShellNotifyDriveRemove(const QString& path);
  void LMDShellNotifyMediaInsert(const QString& path);
  void LMDShellNotifyMediaRemove(const QString& path);
  bool prIsDriveReady(const QString& drive) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int FindDrive(const QString& path) const;  // index in cboDrive, ignoring case; -1 when absent
  void EnableForChoice();

  TfrmMain* owner_;
};

}  // namespace brivan::app
