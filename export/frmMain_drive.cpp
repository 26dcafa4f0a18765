// The main window's drive export: the clicked clip's whole trip saved into a
// new folder by `brivan-cli trips --export` in a background job (its joined
// front and rear videos, its track files, on request its side-by-side
// video), the progress in lblMessage, and the entries of the clip list's
// context menu. The folder last chosen is kept as [DRIVE] DIR.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

#include "app/frmMain.h"
#include "catalogue/trip_runner.h"
#include "export/console_job.h"
#include "export/drive_export.h"
#include "export/export_commands.h"
#include "export/job_keeper.h"
#include "i18n/text_ids.h"
#include "i18n/text_tables.h"
#include "settings/ini_file.h"
#include "widgets/image_box.h"

namespace brivan::app {

using exporting::TRunConsoleAndCaptureThread;

namespace {

// The reason brivan-cli gave, without its own name in front.
QString DriveReasonOf(const QByteArray& output, int exitCode) {
  QString reason;
  for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("brivan-cli trips: "))) reason = line.mid(18).trimmed();
  return reason.isEmpty() ? QStringLiteral("exit code %1").arg(exitCode) : reason;
}

// A new folder in `parent` named after the trip's start, numbered when taken.
QString FreshDriveFolder(const QString& parent, const catalogue::Trip& trip) {
  const QString base = QDir(parent).filePath(exporting::DriveFileStem(trip));
  QString name = base;
  for (int n = 2; QFileInfo::exists(name); ++n) name = base + QStringLiteral(" %1").arg(n);
  return name;
}

}  // namespace

void TfrmMain::prFilesMenuDrive(const QString& path) {
  fFilesMenuTrip = 0;
  if (tripListing_) {
    if (const auto it = tripListing_->clipOfPath.constFind(path); it != tripListing_->clipOfPath.constEnd())
      fFilesMenuTrip = tripListing_->clips[*it].trip;
  }
  if (!mnuFiles) return;
  if (!mnuFilesExportDrive) {
    const auto add = [this](const char* name, int textId) {
      QAction* action = mnuFiles->addAction(TextOf(textId));
      action->setObjectName(QLatin1String(name));
      action->setProperty("textId", textId);
      return action;
    };
    mnuFiles->addSeparator();
    mnuFilesExportDrive = add("mnuFilesExportDrive", i18n::kTextExportDrive);
    mnuFilesExportDriveComposite = add("mnuFilesExportDriveComposite", i18n::kTextExportDriveComposite);
    mnuFilesCancelDrive = add("mnuFilesCancelDrive", i18n::kTextCancelDriveExport);
    // The actions fire inside the menu's exec, while fFilesMenuTrip names the clicked clip's trip.
    connect(mnuFilesExportDrive, &QAction::triggered, this, [this] { prExportDrive(fFilesMenuTrip); });
    connect(mnuFilesExportDriveComposite, &QAction::triggered, this, [this] { prExportDrive(fFilesMenuTrip, true); });
    connect(mnuFilesCancelDrive, &QAction::triggered, this, &TfrmMain::prCancelDriveExport);
  }
  // Until the grouping is done the clip has no trip to export.
  mnuFilesExportDrive->setEnabled(fFilesMenuTrip > 0 && !DriveExportRunning());
  mnuFilesExportDriveComposite->setEnabled(mnuFilesExportDrive->isEnabled());
  mnuFilesCancelDrive->setVisible(DriveExportRunning());
}

QString TfrmMain::prDriveFolderDialog(const QString& proposedFolder) {
  QFileDialog dialog(this, TextOf(i18n::kTextExportDrive), proposedFolder);
  dialog.setObjectName(QStringLiteral("dlgExportDrive"));
  // Qt's own dialog, a child of this window: the same on every desktop, and
  // above the window even without a window manager.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

void TfrmMain::prExportDrive(int trip, bool composite) {
  if (DriveExportRunning() || !tripListing_ || trip < 1 || static_cast<size_t>(trip) > tripListing_->trips.size())
    return;
  // A copy: a new grouping may replace the listing while the dialog is open.
  const std::shared_ptr<const catalogue::TripListing> listing = tripListing_;
  const catalogue::Trip& chosen = listing->trips[static_cast<size_t>(trip - 1)];
  QString proposed = QDir::homePath();
  if (QFileInfo::exists(SettingsPath())) {
    const settings::IniFile ini(SettingsPath().toStdString());
    proposed = QString::fromStdString(ini.ReadString("DRIVE", "DIR", proposed.toStdString()));
  }
  const QString parent = prDriveFolderDialog(proposed);
  if (parent.isEmpty() || DriveExportRunning()) return;
  if (!WriteSettingString("DRIVE", "DIR", parent)) return;
  fDriveTarget = FreshDriveFolder(parent, chosen);
  fDriveCancelled = false;
  fDriveProgress.Reset();
  QString tool = DriveTool;
  if (tool.isEmpty()) {
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1String("/brivan-cli");
    tool = QFileInfo(beside).isExecutable() ? beside : QStringLiteral("brivan-cli");
  }
  // The trip's own clips with the gap they were grouped with: brivan-cli
  // finds exactly this trip in them, as trip 1. An argument list, no shell.
  QStringList args = {QStringLiteral("trips"), QStringLiteral("--gap"), QString::number(std::max(tripGapSeconds_, 0)),
                      QStringLiteral("--export"), QStringLiteral("1"), fDriveTarget, QStringLiteral("--progress")};
  if (composite) args << QStringLiteral("--composite");
  // A camera that writes front and rear apart: both files, which brivan-cli pairs again.
  for (size_t i : chosen.clips) {
    const catalogue::ClipFile& file = listing->clips[i].file;
    args << QStringLiteral("--file") << file.path;
    if (file.separateCameras && !file.rearPath.isEmpty()) args << QStringLiteral("--file") << file.rearPath;
  }
  prShowJobStatus(TextOf(i18n::kTextExportingDrive));
  lblMessage->setToolTip(exporting::CommandText(tool, args));
  // Under the job keeper when there is one: brivan-cli puts the folder in
  // place itself, as it does an evidence package.
  fDriveJob = prStartFolderJob(
      fDriveTarget, tool, args, [this](TRunConsoleAndCaptureThread* job) { prDriveDone(job); },
      [this](const QByteArray& data) { prDriveOutput(data); });
}

void TfrmMain::prDriveOutput(const QByteArray& data) {
  // "drive: NN%" lines (--progress), until the keeper takes the job over.
  const int percent = fDriveProgress.Take(data);
  if (percent < 0) return;
  prShowJobStatus(TextOf(i18n::kTextExportingDrive) + QStringLiteral(" %1%").arg(percent));
}

void TfrmMain::prDriveDone(TRunConsoleAndCaptureThread* job) {
  fDriveJob = nullptr;
  // Kept: the keeper finished it and reports at the next start.
  if (fDriveProgress.Kept()) return;
  lblMessage->clear();
  lblMessage->setToolTip(QString());
  if (fDriveCancelled || jobsClosing_ == TJobsClosing::Cancelling) {
    // brivan-cli removes its hidden folder when told to stop; one that had
    // to be killed leaves it, removed here.
    exporting::RemoveDriveLeftovers(fDriveTarget);
    prJobEnded();
    return;
  }
  if (job && job->Succeeded()) {
    if (jobsClosing_ == TJobsClosing::None) {
      QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                      TextOf(i18n::kTextDriveSaved).arg(QDir::toNativeSeparators(fDriveTarget)), QMessageBox::Ok, this);
      QPushButton* open = box.addButton(TextOf(i18n::kTextOpenFolder), QMessageBox::ActionRole);
      open->setObjectName(QStringLiteral("btnOpenDriveFolder"));
      box.exec();
      if (box.clickedButton() == open && OpenFolderUrl) OpenFolderUrl(QUrl::fromLocalFile(fDriveTarget));
    }
    prJobEnded();
    return;
  }
  exporting::RemoveDriveLeftovers(fDriveTarget);
  const QString reason = !job ? QString()
                         : job->Started() ? DriveReasonOf(job->AllData, job->ExitCode())
                                          : job->CommandLine + QLatin1String(": ") + job->ErrorText();
  widgets::ShowMessage(TextOf(i18n::kTextSaveFailed) + QLatin1Char('\n') + reason);
  prJobEnded();
}

void TfrmMain::prCancelDriveExport() {
  if (!fDriveJob) return;
  fDriveCancelled = true;
  exporting::InterruptThenTerminate(fDriveJob->ProcessId(), 3000);
}

}  // namespace brivan::app
