// The job keeper on Linux: the tool started with fork and exec (its end bound
// to ours with PR_SET_PDEATHSIG), its output read through a pipe of our own,
// and every signal taken through a signalfd, so the one loop below sees the
// tool's output, its end and each request in the order they came.
#include "export/job_keeper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "export/ffmpeg_output.h"
#include "export/job_output.h"
#include "platform/file_names.h"

namespace brivan::exporting {

namespace {

// When a stop is passed on, the loop below sets killAt to now plus this grace; for example, a
// SIGINT at 0 ms with no SIGCHLD by 3000 ms brings SIGKILL.
constexpr int kStopGraceMs = 3000;  // from the stop request to SIGKILL of the tool
// The tail is cut back to its last kTailBytes only once it passes twice that size, so it always
// holds at least the last 128 KiB and is not copied on every read.
constexpr qsizetype kTailBytes = 128 * 1024;

// The word given after --kind and written as kind= in a report; KindOfWord maps it back. Any enum
// value outside the switch comes out as "file".
const char* KindWord(TKeptKind kind) {
  switch (kind) {
    case TKeptKind::File:
      return "file";
    case TKeptKind::Stills:
      return "stills";
    case TKeptKind::Evidence:
      return "evidence";
  }
  return "file";
}

// Tries each kind's word in turn, with case-sensitive matching. On no match it returns false and
// leaves *kind as it was.
bool KindOfWord(const QString& word, TKeptKind* kind) {
  for (TKeptKind k : {TKeptKind::File, TKeptKind::Stills, TKeptKind::Evidence}) {
    if (word == QLatin1String(KindWord(k))) {
      *kind = k;
      return true;
    }
  }
  return false;
}

// A value outside the switch is written as "failed", which is also a report's default result.
const char* ResultWord(TKeptJobReport::TResult r) {
  switch (r) {
    case TKeptJobReport::TResult::Saved:
      return "saved";
    case TKeptJobReport::TResult::Failed:
      return "failed";
    case TKeptJobReport::TResult::Cancelled:
      return "cancelled";
  }
  return "failed";
}

// Loops over partial writes and retries EINTR. Because SIGPIPE is ignored in the keeper, a reader
// that has gone shows up here as a failed write rather than ending the process.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the window has gone: the rest is dropped
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The reason brivan-cli evidence gave, on its last line of its own.
QString EvidenceReason(const QByteArray& output) {
  // The last matching line wins; 21 is the length of the prefix, space included. The result is
  // empty when no line matches, and a caller then falls back to the exit code.
  QString reason;
  for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("brivan-cli evidence: "))) reason = line.mid(21).trimmed();
  return reason;
}

// Follows the shell's convention: SIGKILL (9) gives 137. A status that is neither an exit nor a
// signal gives 1.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

// SIGUSR1 is one of the signals RunKeeper blocks and reads through its signalfd, so it arrives in
// the loop as a request.
int KeepSignal() { return SIGUSR1; }

// Options with no value (an empty write path or report file, or a parent pid of 0) are left out.
// The "--" lets the tool and its arguments pass as they are, even ones that begin with "--".
QStringList KeeperArguments(const TKeeperJob& job) {
  QStringList args = {QStringLiteral("job"), QStringLiteral("--kind"), QLatin1String(KindWord(job.kind)),
                      QStringLiteral("--target"), job.target};
  if (!job.writePath.isEmpty()) args << QStringLiteral("--write") << job.writePath;
  if (!job.reportFile.isEmpty()) args << QStringLiteral("--report") << job.reportFile;
  if (job.parentPid > 0) args << QStringLiteral("--parent") << QString::number(job.parentPid);
  args << QStringLiteral("--") << job.program << job.arguments;
  return args;
}

// Reads option and value pairs up to the first "--"; whatever follows it is the program and its
// arguments.
bool ParseKeeperArguments(const QStringList& args, TKeeperJob* job, QString* error) {
  // Built aside so that *job is written only on success.
  TKeeperJob j;
  bool kindGiven = false;
  qsizetype i = 0;
  for (; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--")) {
      ++i;
      break;
    }
    // An option in the last place has no value to take.
    if (i + 1 >= args.size()) {
      *error = a + QStringLiteral(" needs a value");
      return false;
    }
    // The value is taken as it stands, so "--target --" makes the target "--".
    const QString& v = args[++i];
    if (a == QLatin1String("--kind")) {
      if (!KindOfWord(v, &j.kind)) {
        *error = QStringLiteral("--kind is file, stills or evidence, not ") + v;
        return false;
      }
      kindGiven = true;
    } else if (a == QLatin1String("--target")) {
      j.target = v;
    } else if (a == QLatin1String("--write")) {
      j.writePath = v;
    } else if (a == QLatin1String("--report")) {
      j.reportFile = v;
    } else if (a == QLatin1String("--parent")) {
      bool ok = false;
      // Anything that is not a whole number above zero is refused.
      j.parentPid = v.toLongLong(&ok);
      if (!ok || j.parentPid <= 0) {
        *error = QStringLiteral("--parent needs a process id");
        return false;
      }
    } else {
      *error = QStringLiteral("unknown option ") + a;
      return false;
    }
  }
  if (!kindGiven || j.target.isEmpty()) {
    *error = QStringLiteral("--kind and --target are needed");
    return false;
  }
  // Evidence puts its result in place itself, so only File and Stills need a temporary name.
  if (j.kind != TKeptKind::Evidence && j.writePath.isEmpty()) {
    *error = QStringLiteral("--write is needed for a file or stills");
    return false;
  }
  // Reached when "--" was missing or was the last argument.
  if (i >= args.size()) {
    *error = QStringLiteral("no program after --");
    return false;
  }
  j.program = args[i];
  // The tool may have no arguments at all.
  j.arguments = args.mid(i + 1);
  *job = std::move(j);
  return true;
}

int RunKeeper(const TKeeperJob& job) {
  // Until the job is handed over, the keeper ends with the window's thread
  // that started it. A window that ended before this line is seen below.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Once the window's process has ended, the keeper is re-parented, so getppid no longer matches.
  // A parentPid of 0 turns this check off.
  const auto windowGone = [&job] { return job.parentPid > 0 && ::getppid() != job.parentPid; };

  // argv points into these buffers, so bytes is filled completely before argv is built and must
  // outlive execvp.
  std::vector<QByteArray> bytes;
  bytes.push_back(platform::FileNameBytes(job.program));
  for (const QString& a : job.arguments) bytes.push_back(platform::FileNameBytes(a));
  std::vector<char*> argv;
  for (QByteArray& b : bytes) argv.push_back(b.data());
  argv.push_back(nullptr);

  // Blocked before signalfd and before fork. A SIGCHLD from a tool that ends at once stays pending
  // and is read later, and SIGTERM or SIGUSR1 cannot end the keeper through their default action.
  sigset_t watched;
  sigemptyset(&watched);
  for (int sig : {SIGCHLD, SIGUSR1, SIGINT, SIGTERM, SIGHUP}) sigaddset(&watched, sig);
  ::sigprocmask(SIG_BLOCK, &watched, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a window that has gone is seen as EPIPE
  // Both descriptors are close-on-exec, so the tool inherits neither of them. The write end
  // reaches it only through dup2 onto 1 and 2, which clears that flag.
  const int signalFd = ::signalfd(-1, &watched, SFD_CLOEXEC);
  int out[2] = {-1, -1};
  // A setup failure gives the same 127 as a tool that could not be started.
  if (signalFd < 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    const QByteArray why = QByteArray("brivan-cli job: ") + std::strerror(errno) + "\n";
    WriteAll(2, why.constData(), static_cast<size_t>(why.size()));
    return 127;
  }
  // Taken before fork so that the child can tell whether the keeper died before its prctl took
  // effect.
  const pid_t self = ::getpid();
  // The tool's end is bound to ours: SIGTERM lets brivan-cli evidence remove
  // its unfinished folder; FFmpeg is stopped outright.
  const int toolDeathSignal = job.kind == TKeptKind::Evidence ? SIGTERM : SIGKILL;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, toolDeathSignal);
    // The keeper may have ended between fork and prctl; the child then has another parent already
    // and leaves instead of running unwatched.
    if (::getppid() != self) ::_exit(127);
    // If /dev/null cannot be opened, the tool keeps the keeper's stdin.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvp(argv[0], argv.data());
    // At this point fd 2 is the pipe, so the reason reaches the keeper's tail and the window.
    // _exit(127) then gives a keeper exit code of 127.
    const char* why = std::strerror(errno);
    WriteAll(2, argv[0], std::strlen(argv[0]));
    WriteAll(2, ": ", 2);
    WriteAll(2, why, std::strlen(why));
    WriteAll(2, "\n", 1);
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent closes its write end whatever fork did, so the pipe reports end of file once the
  // tool and its children close theirs.
  if (pid < 0) {
    const QByteArray why = QByteArray("brivan-cli job: ") + std::strerror(errno) + "\n";
    WriteAll(2, why.constData(), static_cast<size_t>(why.size()));
    return 127;
  }

  bool handedOver = false, stopped = false, ended = false, pipeOpen = true;
  int status = 0;
  QByteArray tail;  // the tool's last words, for the reason of a failure
  using Clock = std::chrono::steady_clock;
  // A zero time point means that no stop has been asked for; the code tests
  // time_since_epoch().count() for this.
  Clock::time_point killAt{};
  // The window may have ended before this check; the tool is then stopped at once under the same
  // grace.
  if (windowGone()) {
    stopped = true;
    ::kill(pid, SIGTERM);
    killAt = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
  }
  // With wait true it makes one read after poll has reported the pipe ready. With wait false it
  // drains what is already there, checking each time with a zero-timeout poll so that it never
  // blocks.
  const auto read = [&](bool wait) {
    char buf[65536];
    for (;;) {
      if (!wait) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return;
      }
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        pipeOpen = false;
        return;
      }
      tail.append(buf, n);
      // For example, the tail is cut back to 128 KiB once it reaches 256 KiB plus one byte.
      if (tail.size() > 2 * kTailBytes) tail = tail.right(kTailBytes);
      // After handover the output still feeds the tail, which gives the reason for the report.
      if (!handedOver) WriteAll(1, buf, static_cast<size_t>(n));
      if (wait) return;
    }
  };
  while (!ended) {
    // poll ignores a negative fd, so a closed pipe leaves only the signalfd in play.
    pollfd p[2] = {{signalFd, POLLIN, 0}, {pipeOpen ? out[0] : -1, POLLIN, 0}};
    int timeout = -1;
    // The timeout is whatever is left until killAt. Once killAt has passed, SIGKILL is sent and
    // the loop waits with no limit for SIGCHLD.
    if (stopped) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(killAt - Clock::now()).count();
      timeout = left > 0 ? static_cast<int>(left) : 0;
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        timeout = -1;
        stopped = false;  // nothing is left to escalate
      }
    }
    // A poll error other than EINTR ends the loop without a waitpid, so status stays 0.
    if (::poll(p, 2, timeout) < 0 && errno != EINTR) break;
    // Output is read before the signal is handled, so what the tool wrote ahead of its SIGCHLD is
    // kept.
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) read(true);
    if (!(p[0].revents & POLLIN)) continue;
    signalfd_siginfo info{};
    if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int sig = static_cast<int>(info.ssi_signo);
    if (sig == SIGCHLD) {
      // WNOHANG: a SIGCHLD whose waitpid does not return pid leaves the loop running.
      if (::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    } else if (sig == SIGUSR1) {
      // A repeated SIGUSR1 has no effect.
      if (!handedOver) {
        // Taken over: the window is told, then nothing more goes its way, and
        // its end no longer ends the job.
        const QByteArray line = QByteArray("\n") + kKeeperTookOverLine + "\n";
        // The leading newline puts the line on a line of its own even when the tool stopped in
        // mid-line, because KeeperTookOver looks for the line followed by '\n'.
        WriteAll(1, line.constData(), static_cast<size_t>(line.size()));
        // From here on, the keeper's own writes to 1 and 2 go to /dev/null rather than to a pipe
        // whose reader may be gone.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
          ::dup2(null, 1);
          ::dup2(null, 2);
          ::close(null);
        }
        ::prctl(PR_SET_PDEATHSIG, 0);
        handedOver = true;
      }
    } else if (!(handedOver && sig == SIGHUP)) {
      // A stop: the window's cancel (SIGINT), its end (SIGTERM), a hang-up.
      if (!killAt.time_since_epoch().count()) {
        ::kill(pid, sig == SIGHUP ? SIGTERM : sig);
        // Only the first stop is passed to the tool, as killAt is set from then on. SIGINT and
        // SIGTERM are passed on as they are, and SIGHUP as SIGTERM; after handover SIGHUP is
        // ignored.
        stopped = true;
        killAt = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
      }
    }
  }
  // What the tool wrote before it ended; a grandchild that holds the pipe
  // open is not waited for.
  if (pipeOpen) read(false);
  ::close(out[0]);
  ::close(signalFd);
  // This is also 0 when the loop left on a poll error.
  const int code = ExitCodeOf(status);
  const bool stopRequested = killAt.time_since_epoch().count() != 0;
  // While the window is still there and has not handed the job over, it reads the outcome from the
  // exit code and its own copy of the output; no report is written.
  if (!handedOver && !windowGone()) return code;  // the window finishes the job

  // The window has gone: the job is finished here.
  const bool succeeded = !stopRequested && code == 0 && (job.kind == TKeptKind::Evidence || WriteFailure(tail).isEmpty());
  // A stop request counts as a failure even with exit code 0. File and Stills must also show no
  // write failure in the tail.
  TKeptJobReport report;
  report.kind = job.kind;
  report.target = job.target;
  if (job.kind == TKeptKind::Evidence) {
    // Killed outright (nothing told it to stop), the tool left its hidden
    // folder: an evidence package's or a drive's, whichever it made.
    if (!succeeded) {
      // The tool's death signal is SIGTERM for evidence, but a stop that ran out its grace ended
      // in SIGKILL, so both kinds of hidden folder are swept.
      RemoveEvidenceLeftovers(job.target);
      RemoveDriveLeftovers(job.target);
    }
    report.result = succeeded ? TKeptJobReport::TResult::Saved : TKeptJobReport::TResult::Failed;
    if (!succeeded) report.detail = EvidenceReason(tail);
  } else {
    // TJobOutput takes over the temporary name, and Finish(succeeded) decides what happens to it.
    // Its Outcome then sets the result and the detail; an outcome not listed leaves Failed with
    // the tool's last error line.
    const auto output =
        TJobOutput::Adopt(job.kind == TKeptKind::File ? TJobOutput::TKind::File : TJobOutput::TKind::Stills,
                          job.target, job.writePath);
    output->Finish(succeeded);
    switch (output->Outcome()) {
      case TJobOutput::TOutcome::Kept:
        report.result = TKeptJobReport::TResult::Saved;
        break;
      case TJobOutput::TOutcome::NothingWritten:
        report.detail = QStringLiteral("nothing was written");
        break;
      case TJobOutput::TOutcome::NotKept:
        report.detail = output->Error();
        break;
      default:
        report.detail = LastErrorLine(tail);
        break;
    }
  }
  // A cancel wins over what the output came to.
  if (stopRequested) report.result = TKeptJobReport::TResult::Cancelled;
  // For example, a failed job with no reason and code 137 reports "exit code 137".
  if (report.result == TKeptJobReport::TResult::Failed && report.detail.isEmpty())
    report.detail = QStringLiteral("exit code %1").arg(code);
  // A window that ended without a handover gets no report, even though the job was finished here.
  if (handedOver && !job.reportFile.isEmpty()) WriteKeptJobReport(job.reportFile, report);
  return code;
}

bool KeeperTookOver(const QByteArray& output) {
  return output.contains(QByteArray(kKeeperTookOverLine) + '\n');
}

// QSaveFile writes under a temporary name, and commit renames it into place. A failed mkpath shows
// up as a failed open.
bool WriteKeptJobReport(const QString& file, const TKeptJobReport& report) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QSaveFile f(file);
  if (!f.open(QIODevice::WriteOnly)) return false;
  // One "key=value" a line; the values hold no line breaks.
  const auto clean = [](QString s) { return s.replace(QLatin1Char('\n'), QLatin1Char(' ')); };
  QTextStream s(&f);
  // For example, the lines kind=file, result=saved, target=/a/b.AVI, and detail= with nothing
  // after it.
  s << "kind=" << KindWord(report.kind) << "\nresult=" << ResultWord(report.result) << "\ntarget=" << clean(report.target)
    << "\ndetail=" << clean(report.detail) << "\n";
  s.flush();
  return f.commit();
}

// The time in milliseconds and the pid set apart reports from different runs, and the serial sets
// apart two reports made in the same millisecond by one process.
QString NewKeptJobReportFile(const QString& folder) {
  static int serial = 0;
  return QDir(folder).filePath(QStringLiteral("kept-%1-%2-%3.report")
                                   .arg(QDateTime::currentMSecsSinceEpoch())
                                   .arg(::getpid())
                                   .arg(++serial));
}

// Oldest first means sorting by modification time and then reversing it. Each file is removed
// after it is read, even when it is malformed.
QList<TKeptJobReport> TakeKeptJobReports(const QString& folder) {
  QList<TKeptJobReport> reports;
  if (folder.isEmpty()) return reports;
  const QFileInfoList files =
      QDir(folder).entryInfoList({QStringLiteral("kept-*.report")}, QDir::Files, QDir::Time | QDir::Reversed);
  for (const QFileInfo& info : files) {
    QFile f(info.absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly)) continue;
    TKeptJobReport r;
    bool kindKnown = false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
      const QString line = QString::fromUtf8(raw);
      // The value is everything after the first '=', so a target that holds '=' survives.
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      if (eq < 0) continue;
      const QString key = line.left(eq), value = line.mid(eq + 1);
      if (key == QLatin1String("kind")) {
        kindKnown = KindOfWord(value, &r.kind);
      } else if (key == QLatin1String("result")) {
        // An unknown result word leaves the default, Failed.
        for (auto res : {TKeptJobReport::TResult::Saved, TKeptJobReport::TResult::Failed,
                         TKeptJobReport::TResult::Cancelled})
          if (value == QLatin1String(ResultWord(res))) r.result = res;
      } else if (key == QLatin1String("target")) {
        r.target = value;
      } else if (key == QLatin1String("detail")) {
        r.detail = value;
      }
    }
    f.close();
    QFile::remove(info.absoluteFilePath());
    // A report whose kind is unknown or whose target is empty is dropped, although its file is
    // already gone.
    if (kindKnown && !r.target.isEmpty()) reports << r;
  }
  return reports;
}

// Matches hidden folders named '.' + the target's name + ".evidence-" + anything, in the target's
// parent folder.
void RemoveEvidenceLeftovers(const QString& target) {
  const QFileInfo t(target);
  for (const QFileInfo& left :
       QDir(t.absolutePath())
           .entryInfoList({QLatin1Char('.') + t.fileName() + QLatin1String(".evidence-*")},
                          QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
    QDir(left.absoluteFilePath()).removeRecursively();
}

void RemoveDriveLeftovers(const QString& target) {
  const QFileInfo t(target);
  for (const QFileInfo& left :
       QDir(t.absolutePath())
           .entryInfoList({QLatin1Char('.') + t.fileName() + QLatin1String(kDriveHiddenMark) + "*"},
                          QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
    QDir(left.absoluteFilePath()).removeRecursively();
  // A drive may also be made under a hidden name inside an existing target folder.
  if (t.isDir())
    for (const QFileInfo& left : QDir(target).entryInfoList({QLatin1String(kDriveHiddenMark) + "*"},
                                                            QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
      QDir(left.absoluteFilePath()).removeRecursively();
}

}  // namespace brivan::exporting
