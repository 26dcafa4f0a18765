// The console job runner: one command-line program run in the background,
// everything it writes to standard output and standard error captured through
// one pipe, and three callbacks delivered on the thread that started the job.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>

namespace brivan::exporting {

class TRunConsoleAndCaptureThread;

// The sending job and the number its starter gave it come first in every callback.
using TSpecificInstanceThreadComplete =
    std::function<void(TRunConsoleAndCaptureThread* Sender, const int InternalNumber)>;
using TSpecificInstanceThreadData =
    std::function<void(TRunConsoleAndCaptureThread* Sender, const int InternalNumber, QByteArray Data)>;
// The started process and one child of it (0 while none has been seen).
using TSpecificInstanceThreadPIDs =
    std::function<void(TRunConsoleAndCaptureThread* Sender, qint64 ParentPID, qint64 ChildPID)>;
// Runs on the job's own thread once the program has ended (or never ran),
// before the whole-output and completion callbacks: the place to put the
// program's files in place or away, without the window.
using TSpecificInstanceThreadFinish = std::function<void(TRunConsoleAndCaptureThread* Sender)>;

// One job. It owns itself: it is deleted on the starting thread once its body
// has ended, so whoever starts it keeps at most a non-owning pointer, and only
// until the completion callback.
//
// Callbacks run on the thread that created the job, which must run an event
// loop (the main thread): the per-read output callback zero or more times,
// then the whole-output callback at most once (not after a termination
// request, not when nothing was captured), then the completion callback
// exactly once. The job thread waits for each of these three to return. The
// process-id callback is posted without waiting.
class TRunConsoleAndCaptureThread final : public QThread {
  Q_OBJECT

 public:
  // Starts the job at once. `CommandLine_` is the program (a path, or a name
  // looked up on PATH) and `Parameters_` its arguments, each handed over as it
  // is: no shell ever sees them. An empty program runs nothing and the job
  // only completes. When `receiver` is given the callbacks belong to it and
  // are skipped once it has been destroyed; `FinishEvent_` runs all the same.
  TRunConsoleAndCaptureThread(int InternalNumber_, QString CommandLine_, QStringList Parameters_,
                              TSpecificInstanceThreadComplete SpecificInstanceThreadComplete_,
                              TSpecificInstanceThreadData CurrentDataEvent_, TSpecificInstanceThreadData AllDataEvent_,
                              QObject* receiver = nullptr, TSpecificInstanceThreadPIDs ProcessIdsEvent_ = {},
                              TSpecificInstanceThreadFinish FinishEvent_ = {});
  ~TRunConsoleAndCaptureThread() override;

  const int InternalNumber;
  const QString CommandLine;
  const QStringList Parameters;

  // Owned by the job thread; read them inside a callback (the job waits then).
  QByteArray Data;     // the latest read, after the "\r\r" clean-up
  QByteArray AllData;  // every Data so far, in order

  // The outcome; settled before the whole-output and completion callbacks.
  bool Started() const { return started_; }
  // The program's exit status; 128 + the signal when a signal ended it; -1
  // when it never ran.
  int ExitCode() const { return exitCode_; }
  bool Succeeded() const { return started_ && exitCode_ == 0; }
  // Why the program did not run ("Can not create a pipe for STDOUT!", or the
  // system's reason, e.g. "No such file or directory"); empty when it ran.
  QString ErrorText() const { return errorText_; }
  // The started process, 0 before it started; readable from any thread.
  qint64 ProcessId() const { return processId_.load(); }

 protected:
  void run() override;

 private:
  // Runs `call` on the starting thread; waits for it unless `wait` is false.
  void RunOnStarter(std::function<void()> call, bool wait);
  void Deliver(const QByteArray& bytes);
  bool CaptureUntilExit(qint64 pid, int readFd, int& status);

  // Set before the thread starts, then only called (on the starting thread).
  TSpecificInstanceThreadComplete fSpecificInstanceThreadComplete;
  TSpecificInstanceThreadData fCurrentDataEvent;
  TSpecificInstanceThreadData fAllDataEvent;
  TSpecificInstanceThreadPIDs fProcessIdsEvent;
  TSpecificInstanceThreadFinish fFinishEvent;  // job thread only
  const bool hasReceiver_;
  QPointer<QObject> receiver_;  // starting thread only

  // Job thread; written before the callbacks that read them, which run while
  // the job waits.
  bool started_ = false;
  int exitCode_ = -1;
  QString errorText_;
  std::atomic<qint64> processId_{0};  // any thread
};

// The per-read clean-up: every pair of carriage returns becomes one, scanning
// left to right without overlap ("\r\r\r" becomes "\r\r").
QByteArray CollapseDoubleCarriageReturns(const QByteArray& bytes);

// The process ids of the children of `pid`, in the order the system lists them.
QList<qint64> FindChildPIDs(qint64 pid);

// True when `pid` is the process of a job that is still running (not yet
// reaped), or a child of one.
bool IsJobProcess(qint64 pid);

// Stops a job's process or a child of one: an interrupt (SIGINT, to its
// process group when it leads one), then, if it is still there after
// `graceMs`, termination (SIGKILL). Any other process id (0, negative, one
// that belongs to no running job, one that ended and may have been reused) is
// refused and false returned.
bool InterruptThenTerminate(qint64 pid, int graceMs = 500);

// Sends `sig` to a running job's own process only (never its group, whose
// tool would take it too). False for any process that is not a running job's.
bool SignalJobProcess(qint64 pid, int sig);

}  // namespace brivan::exporting
