// The job keeper: `brivan-cli job` runs one export, still or evidence job
// for the window, between the window and the tool. While the window is open it
// passes the tool's output through and leaves the result to the window; told
// to keep the job (SIGUSR1) it lets go of the window, finishes the job alone
// and leaves a report for the window's next start. Whoever ends, nothing is
// left running without a parent: the keeper ends with the window's job
// thread unless it was told to keep the job, and the tool ends with the
// keeper.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace brivan::exporting {

enum class TKeptKind {
  File,      // an exported clip: a temporary file put in place at the end
  Stills,    // numbered pictures: a temporary folder emptied into the chosen one
  Evidence,  // a package or a drive: brivan-cli evidence and trips --export put it in place themselves
};

struct TKeeperJob {
  TKeptKind kind = TKeptKind::File;
  QString target;      // the file, the still folder or the package folder the user gets
  QString writePath;   // File and Stills: the temporary name the tool writes to
  QString reportFile;  // where the result goes when the window has gone
  qint64 parentPid = 0;  // the window's process; 0: none to watch
  QString program;       // the tool and its arguments
  QStringList arguments;
};

// What the keeper writes on its output, on a line of its own, once it has
// taken the job over; nothing of the job reaches the window after it.
inline constexpr char kKeeperTookOverLine[] = "brivan-job: kept";

// The signal that tells a keeper to take its job over.
int KeepSignal();

// brivan-cli's arguments (from "job" on) for `job`, and back. Parse fails with
// a one-line reason.
QStringList KeeperArguments(const TKeeperJob& job);
bool ParseKeeperArguments(const QStringList& args, TKeeperJob* job, QString* error);

// The keeper's whole run; returns its exit code: the tool's (128 + the signal
// when a signal ended it), 127 when the tool could not be started.
int RunKeeper(const TKeeperJob& job);

// True when `output` (a job's whole output) holds the keeper's line.
bool KeeperTookOver(const QByteArray& output);

// What a kept job came to.
struct TKeptJobReport {
  enum class TResult { Saved, Failed, Cancelled };
  TKeptKind kind = TKeptKind::File;
  TResult result = TResult::Failed;
  QString target;
  QString detail;  // Failed: the reason
};

// Written whole or not at all (a temporary name renamed into place).
bool WriteKeptJobReport(const QString& file, const TKeptJobReport& report);
// Reads every report in `folder`, oldest first, and removes them.
QList<TKeptJobReport> TakeKeptJobReports(const QString& folder);
// A fresh report file name in `folder`.
QString NewKeptJobReportFile(const QString& folder);

// The mark in the hidden name a drive is made under, beside or inside the
// folder it goes to (".TRIP_….drive-…", ".drive-…").
inline constexpr char kDriveHiddenMark[] = ".drive-";

// Removes what an evidence package left under its hidden name beside
// `target` when it was stopped by force.
void RemoveEvidenceLeftovers(const QString& target);
// Removes what a drive's export stopped by force left under its hidden
// names beside or inside `target`.
void RemoveDriveLeftovers(const QString& target);

}  // namespace brivan::exporting
