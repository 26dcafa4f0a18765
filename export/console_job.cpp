// The console job runner on Linux: posix_spawn with an argument list (never a
// shell), one pipe for standard output and standard error, a capture loop that
// reads only what the pipe holds, and the exit status kept.
#include "export/console_job.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/file_names.h"

extern char** environ;

namespace brivan::exporting {

namespace {

// The processes of running jobs that have not been reaped yet. While a pid is
// in here it cannot be reused by another process, so signalling it is safe;
// reaping and signalling both happen under the lock.
struct JobProcesses {
  QMutex lock;
  QSet<qint64> live;
};

// Never destroyed: a job may still be running while the program exits.
JobProcesses& Registry() {
  static auto* registry = new JobProcesses;
  return *registry;
}

QByteArray ReadSmallFile(const QByteArray& path) {
  QByteArray out;
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fd);
  return out;
}

struct ProcStat {
  bool found = false;
  char state = 0;
  qint64 ppid = 0;
};

// /proc/<pid>/stat: "pid (name) S ppid ..."; the name may hold spaces and
// parentheses, so the fields are counted from the last ')'.
ProcStat ReadProcStat(qint64 pid) {
  ProcStat st;
  const QByteArray text = ReadSmallFile("/proc/" + QByteArray::number(pid) + "/stat");
  const qsizetype close = text.lastIndexOf(')');
  if (close < 0) return st;
  const QList<QByteArray> fields = text.mid(close + 1).trimmed().split(' ');
  if (fields.size() < 2 || fields[0].isEmpty()) return st;
  st.found = true;
  st.state = fields[0][0];
  st.ppid = fields[1].toLongLong();
  return st;
}

bool IsJobProcessLocked(qint64 pid) {
  const JobProcesses& r = Registry();
  if (r.live.contains(pid)) return true;
  const ProcStat st = ReadProcStat(pid);
  return st.found && r.live.contains(st.ppid);
}

// A zombie has ended; it only waits for its parent to collect it.
bool HasEnded(qint64 pid) {
  const ProcStat st = ReadProcStat(pid);
  return !st.found || st.state == 'Z' || st.state == 'X';
}

// Signals a process's group when it leads one (every job's process does),
// else the process alone. Called with the registry locked.
void SignalProcessOrGroup(pid_t pid, int sig) {
  if (::getpgid(pid) == pid)
    ::kill(-pid, sig);
  else
    ::kill(pid, sig);
}

// Collects the process when it has ended. `block` waits for the end first
// (without collecting, so the pid stays ours until the lock is held).
bool ReapIfEnded(pid_t pid, int& status, bool block) {
  if (block) {
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
  }
  QMutexLocker lock(&Registry().lock);
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid || (r < 0 && errno == ECHILD)) {
    Registry().live.remove(pid);
    return true;
  }
  return false;
}

QString SystemErrorText(int err) {
  char buf[256];
  // GNU strerror_r: returns the text, which may or may not be in buf.
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return QString::fromLocal8Bit(text);
}

// Starts `program` with `args` in a process group of its own (so an interrupt
// reaches it and whatever it starts, and a terminal's Ctrl+C does not), with
// standard input from /dev/null and standard output and error into
// `writeFd`. Returns 0 or the errno of the failure.
int Spawn(const QString& program, const QStringList& args, int writeFd, pid_t& pid) {
  std::vector<QByteArray> bytes;
  bytes.reserve(args.size() + 1);
  bytes.push_back(platform::FileNameBytes(program));
  for (const QString& a : args) bytes.push_back(platform::FileNameBytes(a));
  std::vector<char*> argv;
  for (QByteArray& b : bytes) argv.push_back(b.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeFd, 1);
  posix_spawn_file_actions_adddup2(&actions, writeFd, 2);
#ifdef __GLIBC__
#if __GLIBC_PREREQ(2, 34)
  // No other descriptor of this program leaks into the tool.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
#endif

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The keep signal stays blocked into the new program: a job's keeper takes
  // it once it listens (a signal sent while it starts waits for it instead of
  // ending it), and any other tool never gets it.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGUSR1);
  posix_spawnattr_setsigmask(&attr, &mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const int err = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return err;
}

}  // namespace

QByteArray CollapseDoubleCarriageReturns(const QByteArray& bytes) {
  QByteArray out;
  out.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    out.append(bytes[i]);
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\r') ++i;
  }
  return out;
}

QList<qint64> FindChildPIDs(qint64 pid) {
  QList<qint64> children;
  if (pid <= 0) return children;
  const QByteArray dir = "/proc/" + QByteArray::number(pid);
  // The kernel's own list of the main thread's children, when it keeps one.
  if (::access((dir + "/task/" + QByteArray::number(pid) + "/children").constData(), R_OK) == 0) {
    for (const QByteArray& word : ReadSmallFile(dir + "/task/" + QByteArray::number(pid) + "/children").split(' ')) {
      bool ok = false;
      const qint64 child = word.trimmed().toLongLong(&ok);
      if (ok && child > 0) children << child;
    }
    return children;
  }
  // Otherwise every process's parent, one by one.
  if (DIR* procs = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(procs)) {
      bool ok = false;
      const qint64 other = QByteArray(entry->d_name).toLongLong(&ok);
      if (!ok || other <= 0) continue;
      const ProcStat st = ReadProcStat(other);
      if (st.found && st.ppid == pid) children << other;
    }
    ::closedir(procs);
  }
  return children;
}

bool IsJobProcess(qint64 pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  QMutexLocker lock(&Registry().lock);
  return IsJobProcessLocked(pid);
}

bool InterruptThenTerminate(qint64 pid, int graceMs) {
  if (pid <= 0 || pid > INT_MAX) return false;
  {
    QMutexLocker lock(&Registry().lock);
    if (!IsJobProcessLocked(pid)) return false;
    SignalProcessOrGroup(static_cast<pid_t>(pid), SIGINT);
  }
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    {
      QMutexLocker lock(&Registry().lock);
      if (!IsJobProcessLocked(pid) || HasEnded(pid)) return true;
      if (waited.elapsed() >= graceMs) {
        SignalProcessOrGroup(static_cast<pid_t>(pid), SIGKILL);
        return true;
      }
    }
    QThread::msleep(10);
  }
}

bool SignalJobProcess(qint64 pid, int sig) {
  if (pid <= 0 || pid > INT_MAX) return false;
  QMutexLocker lock(&Registry().lock);
  if (!Registry().live.contains(pid) || HasEnded(pid)) return false;
  return ::kill(static_cast<pid_t>(pid), sig) == 0;
}

TRunConsoleAndCaptureThread::TRunConsoleAndCaptureThread(int InternalNumber_, QString CommandLine_,
                                                         QStringList Parameters_,
                                                         TSpecificInstanceThreadComplete SpecificInstanceThreadComplete_,
                                                         TSpecificInstanceThreadData CurrentDataEvent_,
                                                         TSpecificInstanceThreadData AllDataEvent_, QObject* receiver,
                                                         TSpecificInstanceThreadPIDs ProcessIdsEvent_,
                                                         TSpecificInstanceThreadFinish FinishEvent_)
    : InternalNumber(InternalNumber_),
      CommandLine(std::move(CommandLine_)),
      Parameters(std::move(Parameters_)),
      fSpecificInstanceThreadComplete(std::move(SpecificInstanceThreadComplete_)),
      fCurrentDataEvent(std::move(CurrentDataEvent_)),
      fAllDataEvent(std::move(AllDataEvent_)),
      fProcessIdsEvent(std::move(ProcessIdsEvent_)),
      fFinishEvent(std::move(FinishEvent_)),
      hasReceiver_(receiver != nullptr),
      receiver_(receiver) {
  // Deleted on the starting thread once the body has ended.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  start();
}

TRunConsoleAndCaptureThread::~TRunConsoleAndCaptureThread() = default;

void TRunConsoleAndCaptureThread::RunOnStarter(std::function<void()> call, bool wait) {
  auto guarded = [this, call = std::move(call)] {
    if (hasReceiver_ && !receiver_) return;  // its window has gone
    try {
      call();
    } catch (...) {
      // A callback's failure ends that callback, never the job.
    }
  };
  QMetaObject::invokeMethod(this, std::move(guarded), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void TRunConsoleAndCaptureThread::Deliver(const QByteArray& bytes) {
  Data = CollapseDoubleCarriageReturns(bytes);
  AllData += Data;
  if (!isInterruptionRequested() && fCurrentDataEvent)
    RunOnStarter([this, data = Data] { fCurrentDataEvent(this, InternalNumber, data); }, true);
}

bool TRunConsoleAndCaptureThread::CaptureUntilExit(qint64 pid, int readFd, int& status) {
  QElapsedTimer clock;
  clock.start();
  qint64 nextChildSearchMs = 100;
  bool childSeen = false;
  bool pipeClosed = false;
  for (;;) {
    if (isInterruptionRequested()) return false;
    // The end is checked before the pipe is read, so whatever the process
    // wrote before it ended is read in this same round.
    const bool ended = ReapIfEnded(static_cast<pid_t>(pid), status, false);
    for (;;) {
      int available = 0;
      if (::ioctl(readFd, FIONREAD, &available) != 0 || available <= 0) break;
      QByteArray buf(available, Qt::Uninitialized);
      const ssize_t got = ::read(readFd, buf.data(), static_cast<size_t>(available));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      buf.truncate(got);
      Deliver(buf);
      if (isInterruptionRequested()) return false;
    }
    if (ended) return true;

    // One child of the process, looked for while it runs and none was seen.
    if (!childSeen && clock.elapsed() >= nextChildSearchMs) {
      const QList<qint64> children = FindChildPIDs(pid);
      if (!children.isEmpty()) {
        childSeen = true;
        if (fProcessIdsEvent) {
          const qint64 child = children.last();
          RunOnStarter([this, pid, child] { fProcessIdsEvent(this, pid, child); }, false);
        }
      }
      nextChildSearchMs = clock.elapsed() + 100;
    }

    if (pipeClosed) {
      // Every writer has closed the pipe; only the end is left to see.
      QThread::msleep(1);
      continue;
    }
    pollfd p{readFd, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0 && !(p.revents & POLLIN) && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
      pipeClosed = true;
  }
}

void TRunConsoleAndCaptureThread::run() {
  int fds[2] = {-1, -1};
  pid_t pid = 0;
  bool reaped = true;
  int status = -1;  // stays -1 when the end could not be collected
  try {
    if (CommandLine.isEmpty()) {
      errorText_ = QStringLiteral("No program to run");
    } else if (::pipe2(fds, O_CLOEXEC) != 0) {
      errorText_ = QStringLiteral("Can not create a pipe for STDOUT!");
    } else {
      const int err = Spawn(CommandLine, Parameters, fds[1], pid);
      ::close(fds[1]);  // the tool holds its own copies now
      fds[1] = -1;
      if (err != 0) {
        errorText_ = SystemErrorText(err);
      } else {
        {
          QMutexLocker lock(&Registry().lock);
          Registry().live.insert(pid);
        }
        reaped = false;
        started_ = true;
        processId_ = pid;
        if (fProcessIdsEvent) {
          const qint64 parent = pid;
          RunOnStarter([this, parent] { fProcessIdsEvent(this, parent, 0); }, false);
        }
        reaped = CaptureUntilExit(pid, fds[0], status);
      }
    }
  } catch (...) {
    // Absorbed: the completion below still follows.
  }
  if (!reaped) {
    // A termination request (or a failure in the capture): the process and
    // its group end now.
    {
      QMutexLocker lock(&Registry().lock);
      SignalProcessOrGroup(pid, SIGKILL);
    }
    ReapIfEnded(pid, status, true);
  }
  if (started_ && status != -1) {
    if (WIFEXITED(status))
      exitCode_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      exitCode_ = 128 + WTERMSIG(status);
  }
  for (int& fd : fds)
    if (fd >= 0) ::close(fd);

  if (fFinishEvent) {
    try {
      fFinishEvent(this);
    } catch (...) {
      // Absorbed like any failure of the body.
    }
  }

  if (!isInterruptionRequested() && !AllData.isEmpty() && fAllDataEvent)
    RunOnStarter([this] { fAllDataEvent(this, InternalNumber, AllData); }, true);
  if (fSpecificInstanceThreadComplete)
    RunOnStarter([this] { fSpecificInstanceThreadComplete(this, InternalNumber); }, true);
}

}  // namespace brivan::exporting
