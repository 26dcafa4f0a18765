// Reading a job's output line by line: the keeper's word and the rising percent.
#include "export/job_progress.h"

#include "export/job_keeper.h"

namespace brivan::exporting {

TJobProgress::TJobProgress(const QString& tool)
    : pattern_(QRegularExpression::escape(tool) + QStringLiteral(": (\\d+)%")) {}

void TJobProgress::Reset() {
  pending_.clear();
  percent_ = -1;
  kept_ = false;
}

int TJobProgress::Take(const QByteArray& data) {
  if (kept_) return -1;
  pending_ += data;
  const qsizetype end = pending_.lastIndexOf('\n');
  if (end < 0) return -1;
  const QByteArray whole = pending_.left(end);
  pending_.remove(0, end + 1);
  int latest = -1;
  for (const QByteArray& raw : whole.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line == kKeeperTookOverLine) {
      // Whatever comes after it is the keeper's, not the window's.
      kept_ = true;
      pending_.clear();
      return -1;
    }
    for (auto it = pattern_.globalMatch(QString::fromUtf8(line)); it.hasNext();) latest = it.next().captured(1).toInt();
  }
  if (latest <= percent_) return -1;
  percent_ = latest;
  return percent_;
}

}  // namespace brivan::exporting
