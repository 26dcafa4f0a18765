// The media source dialog behind "Select media": a card drive, a single clip
// file or a folder. Made on first use and reused; it follows drives coming
// and going from then on, shown or not.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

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

class TfrmMediaSelect : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmMediaSelect(QWidget* parent = nullptr);

  // What the dialog asks of the window that shows it; the window sets them
  // before the first showing.
  // The text of an id in the current language; nothing when no language applies.
  std::function<std::optional<QString>(int)> textOf;
  // Shows text `id` in the standard message box.
  std::function<void(int id)> showMessageId;
  // Full path of the settings file.
  std::function<QString()> settingsPath;
  // Writes one text key of the settings file; false (after a message) on failure.
  std::function<bool(const char* section, const char* key, const QString& value)> writeSetting;
  // The drive the window remembers as its source root, and a new one for it.
  std::function<QString()> rememberedDrive;
  std::function<void(const QString& drive)> rememberDrive;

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
  QString TextOf(int id) const;  // empty when no language applies
};

}  // namespace brivan::app
