// The repaired copy of a cut clip, asked for in the clip list's menu: a save
// dialog proposing "<name> repaired.AVI" beside the clip (in the user's
// videos folder when the card cannot be written), `brivan-cli repair` in a
// background job with its progress in lblMessage, and a box saying what came
// of it.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>

#include "app/frmMain.h"
#include "export/console_job.h"
#include "export/export_commands.h"
#include "i18n/text_ids.h"
#include "platform/file_names.h"
#include "platform/user_places.h"
#include "widgets/image_box.h"

namespace brivan::app {

using exporting::TRunConsoleAndCaptureThread;

namespace {

// The percent of the last whole "repair: NN%" line brivan-cli printed; -1: none.
int LastRepairPercent(const QByteArray& lines) {
  static const QRegularExpression kPercent(QStringLiteral("(?:^|\\n)repair: (\\d+)%"));
  int percent = -1;
  for (auto it = kPercent.globalMatch(QString::fromUtf8(lines)); it.hasNext();) percent = it.next().captured(1).toInt();
  return percent;
}

// What brivan-cli said went wrong, without its own name in front.
QString RepairReason(const QByteArray& output, int exitCode) {
  static const QLatin1String kPrefix("brivan-cli repair: ");
  QString reason;
  for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (line.startsWith(kPrefix)) reason = line.mid(kPrefix.size()).trimmed();
  return reason.isEmpty() ? QStringLiteral("exit code %1").arg(exitCode) : reason;
}

// The name proposed for the copy of `clip`: "<name> repaired.<ext>", numbered
// when that is taken.
QString RepairCopyProposal(const QString& clip, const QString& videosFolder) {
  const QFileInfo info(clip);
  // A card is often write-protected: the clip's folder only when this user
  // can write there.
  const bool writable =
      ::faccessat(AT_FDCWD, platform::FileNameBytes(info.absolutePath()).constData(), W_OK, AT_EACCESS) == 0;
  const QString folder = writable ? info.absolutePath() : videosFolder;
  const QString base = QDir(folder).filePath(info.completeBaseName() + QLatin1String(" repaired"));
  const QString dotSuffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  QString name = base + dotSuffix;
  for (int n = 2; platform::PathExists(name); ++n) name = base + QStringLiteral(" %1").arg(n) + dotSuffix;
  return name;
}

}  // namespace

QString TfrmMain::prRepairCopyDialog(const QString& proposedFile) {
  const QFileInfo proposed(proposedFile);
  QFileDialog dialog(this, TextOf(i18n::kTextRepairCopySaveAs), proposed.absolutePath());
  dialog.setObjectName(QStringLiteral("dlgRepairCopy"));
  // Qt's own dialog, a child of this window: the same on every desktop, and
  // above the window even without a window manager.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // brivan-cli never writes over a file; a name taken is said after.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({QStringLiteral("AVI (*.avi *.AVI)"), QStringLiteral("* (*)")});
  dialog.setDefaultSuffix(proposed.suffix());
  dialog.selectFile(proposed.fileName());
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

void TfrmMain::prRepairCopy(const QString& path) {
  if (fRepairJob) return;
  const QString proposed =
      RepairCopyProposal(path, QFile::decodeName(QByteArray::fromStdString(platform::UserVideosFolder())));
  const QString out = prRepairCopyDialog(proposed);
  if (out.isEmpty()) return;
  fRepairTarget = out;
  fRepairClipName = QFileInfo(path).fileName();
  fRepairCancelled = false;
  fRepairPercent = -1;
  fRepairLine.clear();
  QString tool = RepairTool;
  if (tool.isEmpty()) {
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1String("/brivan-cli");
    tool = QFileInfo(beside).isExecutable() ? beside : QStringLiteral("brivan-cli");
  }
  // An argument list, no shell: the clip's and the copy's names reach
  // brivan-cli as they are. It never writes over the original or any file.
  const QStringList args = {QStringLiteral("repair"), QStringLiteral("--progress"), QStringLiteral("--"), path, out};
  prShowJobStatus(TextOf(i18n::kTextRepairing).arg(fRepairClipName, QStringLiteral("0")));
  lblMessage->setToolTip(exporting::CommandText(tool, args));
  fRepairJob = new TRunConsoleAndCaptureThread(
      0, tool, args, [this](TRunConsoleAndCaptureThread* job, const int) { prRepairDone(job); },
      [this](TRunConsoleAndCaptureThread*, const int, QByteArray data) { prRepairOutput(data); },
      [](TRunConsoleAndCaptureThread*, const int, QByteArray) {}, this);
}

void TfrmMain::prRepairOutput(const QByteArray& data) {
  // Whole lines only: a read may end inside one.
  fRepairLine += data;
  const qsizetype end = fRepairLine.lastIndexOf('\n');
  if (end < 0) return;
  const int percent = LastRepairPercent(fRepairLine.left(end + 1));
  fRepairAll += fRepairLine.left(end + 1);
  fRepairLine.remove(0, end + 1);
  if (percent <= fRepairPercent) return;
  fRepairPercent = percent;
  prShowJobStatus(TextOf(i18n::kTextRepairing).arg(fRepairClipName, QString::number(percent)));
}

void TfrmMain::prRepairDone(TRunConsoleAndCaptureThread* job) {
  fRepairJob = nullptr;
  const QByteArray output = fRepairAll + fRepairLine;
  fRepairAll.clear();
  fRepairLine.clear();
  prShowJobStatus(QString());
  lblMessage->setToolTip(QString());
  if (fRepairCancelled || jobsClosing_ == TJobsClosing::Cancelling) {
    // A brivan-cli stopped by a signal leaves its hidden copy beside the target.
    if (job && job->ProcessId() > 0) {
      const QFileInfo target(fRepairTarget);
      QFile::remove(target.absolutePath() + QLatin1String("/.") + target.fileName() +
                    QStringLiteral(".repair-%1").arg(job->ProcessId()));
    }
    prJobEnded();
    return;
  }
  if (!job) {
    prSayRepair(i18n::kTextRepairFailed, QString());
  } else if (job->Succeeded()) {
    if (jobsClosing_ == TJobsClosing::None) prSayRepair(i18n::kTextRepairDone, QDir::toNativeSeparators(fRepairTarget));
  } else if (!job->Started()) {
    prSayRepair(i18n::kTextRepairFailed, job->CommandLine + QLatin1String(": ") + job->ErrorText());
  } else {
    prSayRepair(job->ExitCode() == 3 ? i18n::kTextRepairNothing : i18n::kTextRepairFailed,
                RepairReason(output, job->ExitCode()));
  }
  prJobEnded();
}

void TfrmMain::prSayRepair(int textId, const QString& detail) {
  const QString text = TextOf(textId);  // nothing in a language that is none of the three
  if (!text.isEmpty()) widgets::ShowMessage(text.arg(detail));
}

}  // namespace brivan::app
