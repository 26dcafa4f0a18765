// The main window's jobs as it closes: with export, still or evidence jobs
// running it asks whether to wait for them, cancel them or keep them running
// after the window closes (in brivan-cli job, which finishes them alone), and
// at the next start the status line says what came of the kept ones.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <thread>

#include "app/frmMain.h"
#include "export/console_job.h"
#include "export/job_keeper.h"
#include "export/job_state.h"
#include "i18n/text_ids.h"

namespace brivan::app {

using exporting::TRunConsoleAndCaptureThread;

namespace {

// How long the window waits for its keepers to say they took their jobs.
constexpr int kHandOverWaitMs = 3000;

}  // namespace

int TfrmMain::OpenJobsCount() const {
  int n = 0;
  for (TRunConsoleAndCaptureThread* job : SimpleThreadList) {
    const TExportJobState* state = TExportJobState::Of(job);
    if (!state || !state->kept) ++n;
  }
  if (fEvidenceJob && !fEvidenceProgress.Kept()) ++n;
  if (fDriveJob && !fDriveProgress.Kept()) ++n;
  if (fRepairJob) ++n;  // no keeper runs a repair: it is waited for or cancelled
  return n;
}

QString TfrmMain::prJobKeeperTool() const {
  if (!JobTool.isEmpty()) return JobTool;
  const QFileInfo beside(QCoreApplication::applicationDirPath() + QLatin1String("/brivan-cli"));
  return beside.isFile() && beside.isExecutable() ? beside.absoluteFilePath() : QString();
}

std::pair<QString, QStringList> TfrmMain::prUnderKeeper(exporting::TKeptKind kind, const QString& target,
                                                        const QString& writePath, const QString& tool,
                                                        const QStringList& arguments) const {
  const QString keeper = prJobKeeperTool();
  if (keeper.isEmpty()) return {tool, arguments};
  exporting::TKeeperJob kept;
  kept.kind = kind;
  kept.target = target;
  kept.writePath = writePath;
  kept.reportFile = exporting::NewKeptJobReportFile(KeptJobReportFolder());
  kept.parentPid = QCoreApplication::applicationPid();
  kept.program = tool;
  kept.arguments = arguments;
  return {keeper, exporting::KeeperArguments(kept)};
}

TRunConsoleAndCaptureThread* TfrmMain::prStartFolderJob(const QString& target, const QString& tool,
                                                        const QStringList& arguments,
                                                        std::function<void(TRunConsoleAndCaptureThread*)> onDone,
                                                        std::function<void(const QByteArray&)> onOutput) {
  const auto [program, programArguments] =
      prUnderKeeper(exporting::TKeptKind::Evidence, target, QString(), tool, arguments);
  return new TRunConsoleAndCaptureThread(
      0, program, programArguments,
      [onDone = std::move(onDone)](TRunConsoleAndCaptureThread* job, const int) { onDone(job); },
      [onOutput = std::move(onOutput)](TRunConsoleAndCaptureThread*, const int, QByteArray data) { onOutput(data); },
      [](TRunConsoleAndCaptureThread*, const int, QByteArray) {}, this);
}

QString TfrmMain::KeptJobReportFolder() const {
  // Beside the settings: the one place of the user's that the program writes.
  return QFileInfo(SettingsPath()).absolutePath() + QLatin1String("/jobs");
}

bool TfrmMain::prJobsAllowClose() {
  const int running = OpenJobsCount();
  if (running == 0) return true;
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("boxJobsRunning"));
  box.setIcon(QMessageBox::Question);
  box.setWindowTitle(windowTitle());
  box.setText(TextOf(i18n::kTextJobsRunning).arg(running));
  const auto add = [&box, this](const char* name, int textId, QMessageBox::ButtonRole role) {
    QPushButton* b = box.addButton(TextOf(textId), role);
    b->setObjectName(QLatin1String(name));
    return b;
  };
  QPushButton* wait = add("btnJobsWait", i18n::kTextJobsWait, QMessageBox::AcceptRole);
  QPushButton* cancel = add("btnJobsCancel", i18n::kTextJobsCancel, QMessageBox::DestructiveRole);
  QPushButton* keep = add("btnJobsKeep", i18n::kTextJobsKeep, QMessageBox::ActionRole);
  QPushButton* back = add("btnJobsDontClose", i18n::kTextJobsDontClose, QMessageBox::RejectRole);
  box.setDefaultButton(wait);
  box.setEscapeButton(back);
  box.exec();
  const QAbstractButton* answer = box.clickedButton();
  if (answer == wait) {
    jobsClosing_ = TJobsClosing::Waiting;
  } else if (answer == cancel) {
    prCancelJobs();
  } else if (answer == keep) {
    if (prKeepJobs()) return true;
    // A job no keeper runs is waited for.
    jobsClosing_ = TJobsClosing::Waiting;
  } else {
    return false;
  }
  // The jobs may have ended while the question was open.
  if (OpenJobsCount() == 0) return true;
  prShowStatusText(TextOf(i18n::kTextJobsClosing));
  return false;
}

void TfrmMain::prCancelJobs() {
  jobsClosing_ = TJobsClosing::Cancelling;
  QList<qint64> processes;
  const auto stop = [&processes](TRunConsoleAndCaptureThread* job) {
    if (job->ProcessId() > 0)
      processes << job->ProcessId();
    else
      job->requestInterruption();  // not started yet: it stops as soon as it has
  };
  for (TRunConsoleAndCaptureThread* job : SimpleThreadList) {
    const TExportJobState* state = TExportJobState::Of(job);
    if (!state || !state->kept) stop(job);
  }
  if (fEvidenceJob && !fEvidenceProgress.Kept()) {
    fEvidenceCancelled = true;
    stop(fEvidenceJob);
  }
  if (fDriveJob && !fDriveProgress.Kept()) {
    fDriveCancelled = true;
    stop(fDriveJob);
  }
  if (fRepairJob) {
    fRepairCancelled = true;
    stop(fRepairJob);
  }
  // Each stop waits for its process a while; the window does not.
  std::thread([processes] {
    for (const qint64 pid : processes) exporting::InterruptThenTerminate(pid, 3000);
  }).detach();
}

bool TfrmMain::prKeepJobs() {
  // The keeper answers on the job's output; a job that ends first is simply
  // done.
  QList<QPointer<TRunConsoleAndCaptureThread>> told;
  for (TRunConsoleAndCaptureThread* job : SimpleThreadList) {
    const TExportJobState* state = TExportJobState::Of(job);
    if (state && state->underKeeper && !state->kept && exporting::SignalJobProcess(job->ProcessId(), exporting::KeepSignal()))
      told << job;
  }
  if (fEvidenceJob && !fEvidenceProgress.Kept() && !prJobKeeperTool().isEmpty() &&
      exporting::SignalJobProcess(fEvidenceJob->ProcessId(), exporting::KeepSignal()))
    told << fEvidenceJob;
  if (fDriveJob && !fDriveProgress.Kept() && !prJobKeeperTool().isEmpty() &&
      exporting::SignalJobProcess(fDriveJob->ProcessId(), exporting::KeepSignal()))
    told << fDriveJob;
  const auto answered = [&told, this] {
    for (const QPointer<TRunConsoleAndCaptureThread>& job : told) {
      if (!job) continue;  // ended
      if (job == fEvidenceJob) {
        if (!fEvidenceProgress.Kept()) return false;
      } else if (job == fDriveJob) {
        if (!fDriveProgress.Kept()) return false;
      } else if (const TExportJobState* state = TExportJobState::Of(job); state && !state->kept) {
        return false;
      }
    }
    return true;
  };
  QElapsedTimer waited;
  waited.start();
  while (!answered() && waited.elapsed() < kHandOverWaitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return OpenJobsCount() == 0;
}

void TfrmMain::prJobEnded() {
  if (jobsClosing_ == TJobsClosing::None || OpenJobsCount() > 0) return;
  // Closed from the event loop, once the job's own callback has returned.
  QTimer::singleShot(0, this, [this] {
    if (OpenJobsCount() == 0) close();
  });
}

void TfrmMain::prShowKeptJobReports() {
  QStringList lines;
  for (const exporting::TKeptJobReport& r : exporting::TakeKeptJobReports(KeptJobReportFolder())) {
    const QString target = QDir::toNativeSeparators(r.target);
    switch (r.result) {
      case exporting::TKeptJobReport::TResult::Saved:
        lines << TextOf(i18n::kTextKeptJobSaved).arg(target);
        break;
      case exporting::TKeptJobReport::TResult::Cancelled:
        lines << TextOf(i18n::kTextKeptJobFailed).arg(target, QStringLiteral("cancelled"));
        break;
      case exporting::TKeptJobReport::TResult::Failed:
        lines << TextOf(i18n::kTextKeptJobFailed).arg(target, r.detail);
        break;
    }
  }
  if (!lines.isEmpty()) prShowStatusText(lines.join(QLatin1Char('\n')));
}

}  // namespace brivan::app
