// What the window reads from a background job's output while it runs: the
// keeper's word that it took the job over, and the tool's "NAME: NN%" lines
// (`brivan-cli evidence --progress`, `brivan-cli trips --export --progress`).
// A read from the pipe may end in the middle of a line, so only whole lines
// count; the tool never counts back, so the percent shown only rises.
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace brivan::exporting {

class TJobProgress {
 public:
  // `tool` is the word before the percent: "evidence", "drive".
  explicit TJobProgress(const QString& tool);

  // A new job: nothing read, no percent, not kept.
  void Reset();
  // One piece of the job's output as it came. Answers the percent to show
  // now when it rose, -1 otherwise (nothing new, a line not yet whole, or the
  // job kept: nothing of it counts after the keeper's word).
  int Take(const QByteArray& data);

  // The keeper has taken the job over; it finishes without the window.
  bool Kept() const { return kept_; }
  // The highest percent read so far (-1: none yet).
  int Percent() const { return percent_; }

 private:
  // All fields belong to the thread that owns the job (the window's).
  QRegularExpression pattern_;
  QByteArray pending_;  // the output's last line while it is not whole yet
  int percent_ = -1;
  bool kept_ = false;
};

}  // namespace brivan::exporting
