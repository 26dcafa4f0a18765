// The outcome of an export or still job from its exit, its output and its files.
#include "export/export_result.h"

#include <QRegularExpression>

#include "export/console_job.h"
#include "export/ffmpeg_output.h"
#include "export/job_output.h"

namespace brivan::exporting {

namespace {

// The tool's words as the user should read them: the "file:" the paths were
// given with is ours, and so are the temporary names.
QString UsersWords(QString reason, const TJobOutput* output) {
  static const QRegularExpression kFileMark(QStringLiteral("(^| )file:"));
  reason.replace(kFileMark, QStringLiteral("\\1"));
  if (output) reason.replace(output->WritePath(), output->Target());
  return reason;
}

}  // namespace

bool ToolSucceeded(const TRunConsoleAndCaptureThread& job) {
  return job.Succeeded() && !job.isInterruptionRequested() && WriteFailure(job.AllData).isEmpty();
}

TExportResult ExportResultOf(const TRunConsoleAndCaptureThread& job, const TJobOutput* output) {
  TExportResult result;
  if (!job.Started()) {
    result.reason = job.CommandLine + QLatin1String(": ") + job.ErrorText();
    return result;
  }
  if (!job.Succeeded()) {
    result.reason = LastErrorLine(job.AllData);
    if (result.reason.isEmpty()) result.reason = QStringLiteral("exit code %1").arg(job.ExitCode());
    result.reason = UsersWords(result.reason, output);
    return result;
  }
  if (const QString failure = WriteFailure(job.AllData); !failure.isEmpty()) {
    result.reason = UsersWords(failure, output);
    return result;
  }
  if (!output) {
    result.kind = TExportResult::TKind::Saved;
    return result;
  }
  switch (output->Outcome()) {
    case TJobOutput::TOutcome::Kept:
      result.kind = TExportResult::TKind::Saved;
      break;
    case TJobOutput::TOutcome::NothingWritten:
      result.kind = TExportResult::TKind::NothingWritten;
      break;
    case TJobOutput::TOutcome::NotKept:
      result.reason = output->Error();
      break;
    case TJobOutput::TOutcome::Pending:
    case TJobOutput::TOutcome::HandedOver:
    case TJobOutput::TOutcome::Removed:
      // Only a stopped job gets here; it is told nothing.
      result.reason = QStringLiteral("exit code %1").arg(job.ExitCode());
      break;
  }
  return result;
}

}  // namespace brivan::exporting
