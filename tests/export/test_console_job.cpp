// The console job runner with small real commands: what arrives in which
// callback, the exit code, a program that cannot start, stopping a job, and
// several jobs at once.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>

#include "export/console_job.h"

using namespace brivan::exporting;

namespace {

// What one job delivered, in order: "read:<data>", "all:<data>", "done".
struct Recorder {
  // The three callbacks append here, so the order of arrival can be compared as a list.
  QStringList events;
  // One (parent, child) pair per report: the job's own process comes first with child 0.
  QList<QPair<qint64, qint64>> ids;
  bool done = false;
  int number = 0;
  // Starts at -2 so that the -1 of a program that never started can be told apart from no
  // completion at all.
  int exitCode = -2;
  bool started = false;
  QString errorText;
  // Guarded pointer: it turns null once the job deletes itself, which the tests and the destructor
  // wait for.
  QPointer<TRunConsoleAndCaptureThread> job;

  void Start(int internalNumber, const QString& program, const QStringList& args, QObject* receiver = nullptr) {
    job = new TRunConsoleAndCaptureThread(
        internalNumber, program, args,
        [this](TRunConsoleAndCaptureThread* sender, const int n) {
          // The completion callback must name the job it belongs to.
          EXPECT_EQ(sender, job.data());
          number = n;
          exitCode = sender->ExitCode();
          started = sender->Started();
          errorText = sender->ErrorText();
          events << "done";
          done = true;
        },
        [this](TRunConsoleAndCaptureThread*, const int, QByteArray data) { events << "read:" + QString::fromUtf8(data); },
        [this](TRunConsoleAndCaptureThread*, const int, QByteArray data) { events << "all:" + QString::fromUtf8(data); },
        receiver, [this](TRunConsoleAndCaptureThread*, qint64 parent, qint64 child) { ids.append({parent, child}); });
  }
  // A job deletes itself from the event loop once its thread has ended: a
  // test that ends at its completion lets it go first, or it outlives the test.
  ~Recorder() {
    // A job that was never started, or has already gone, needs no waiting.
    if (job) {
      EXPECT_TRUE(QTest::qWaitFor([this] { return job.isNull(); }, 5000));
    }
  }
  // Runs the script through sh -c with internal number 1, so shell features such as pipes, traps
  // and background jobs are available.
  void Run(const QString& script) { Start(1, "sh", {"-c", script}); }
  bool Wait(int timeoutMs = 10000) { return QTest::qWaitFor([this] { return done; }, timeoutMs); }
  QString Reads() const {
    QString all;
    for (const QString& e : events)
      if (e.startsWith("read:")) all += e.mid(5);
    return all;
  }
  qsizetype ReadCount() const {
    return std::count_if(events.begin(), events.end(), [](const QString& e) { return e.startsWith("read:"); });
  }
};

// Alive: there and not a zombie (whoever adopts an orphan may be slow to collect it).
bool IsAlive(qint64 pid) {
  // The process state is the field two characters after the last ')', since the command name in
  // brackets may itself contain ')' or spaces.
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close > 0 && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

}  // namespace

TEST(ConsoleJob, SilentCommandOnlyCompletesAndTheJobDeletesItself) {
  Recorder r;
  r.Run("exit 0");
  ASSERT_TRUE(r.Wait());
  EXPECT_EQ(r.events, QStringList{"done"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return r.job.isNull(); }, 5000));
}

TEST(ConsoleJob, OutputArrivesAsWrittenThenWholeThenCompletion) {
  Recorder r;
  // The pause splits the output over at least two reads, so the first read must hold only "one ".
  r.Run("printf 'one '; sleep 0.3; printf 'two\\n'");
  ASSERT_TRUE(r.Wait());
  ASSERT_GE(r.ReadCount(), 2);
  EXPECT_EQ(r.events.first(), "read:one ");  // read before the rest was written
  EXPECT_EQ(r.Reads(), "one two\n");
  EXPECT_EQ(r.events.mid(r.events.size() - 2), QStringList({"all:one two\n", "done"}));
}

// Each \r\r pair within one read becomes \r and an odd one is kept: four become two, three become
// two, and five become three.
TEST(ConsoleJob, CarriageReturnPairsCollapseWithinOneRead) {
  const struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"printf 'a\\r\\rb'", "a\rb"},
      {"printf 'a\\r\\r\\rb'", "a\r\rb"},
      {"printf 'a\\r\\r\\r\\rb'", "a\r\rb"},
      // A pair cut between two reads stays a pair.
      {"printf 'a\\r'; sleep 0.3; printf '\\rb'", "a\r\rb"},
  };
  for (const auto& c : cases) {
    Recorder r;
    r.Run(c.script);
    ASSERT_TRUE(r.Wait()) << c.script;
    EXPECT_EQ(r.Reads(), QString(c.expected)) << c.script;
    EXPECT_EQ(r.events.at(r.events.size() - 2), "all:" + QString(c.expected)) << c.script;
  }
  EXPECT_EQ(CollapseDoubleCarriageReturns("\r\r\r\r\r"), "\r\r\r");
}

// The size is 4 for "all:", the 3,000,000 x's and 4 for "end\n", so stderr is merged in after
// stdout and no byte is lost.
TEST(ConsoleJob, LargeOutputArrivesWholeWithoutStalling) {
  Recorder r;
  r.Run("head -c 3000000 /dev/zero | tr '\\0' x; echo >&2 end");
  ASSERT_TRUE(r.Wait(30000));
  const QString all = r.events.at(r.events.size() - 2);
  EXPECT_EQ(all.size(), 4 + 3000000 + 4);
  EXPECT_TRUE(all.endsWith("xend\n"));
}

// Output written to stderr arrives through the same read and whole-output callbacks, and a
// non-zero exit code is passed on unchanged.
TEST(ConsoleJob, FailingCommandDeliversItsOutputAndKeepsItsExitCode) {
  Recorder r;
  r.Run("echo oops >&2; exit 3");
  ASSERT_TRUE(r.Wait());
  EXPECT_EQ(r.events, QStringList({"read:oops\n", "all:oops\n", "done"}));
  EXPECT_EQ(r.exitCode, 3);
}

TEST(ConsoleJob, ProgramThatCannotStartOnlyCompletes) {
  const struct {
    QString program;
    QString error;
  } cases[] = {
      {"brivan-no-such-tool", "No such file or directory"},
      {"/nonexistent/brivan-tool", "No such file or directory"},
      {"/etc/passwd", "Permission denied"},  // not executable
      {"", "No program to run"},
  };
  // A program that does not start gives only a completion with its number, Started false, exit
  // code -1 and the system's error text.
  for (const auto& c : cases) {
    Recorder r;
    r.Start(4, c.program, {"-i", "x"});
    ASSERT_TRUE(r.Wait()) << c.program.toStdString();
    EXPECT_EQ(r.events, QStringList{"done"}) << c.program.toStdString();
    EXPECT_EQ(r.number, 4);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.errorText, c.error) << c.program.toStdString();
  }
}

TEST(ConsoleJob, ArgumentsReachTheProgramUnchanged) {
  // The arguments go to sh directly, with "sh" as $0, so quotes, $( ) and ; stay literal and the
  // empty argument still prints as [].
  const QStringList args = {"-c", "printf '[%s]' \"$@\"", "sh", "a b", "-x", "$(echo no)", "; echo no", "'\"", "ü", ""};
  Recorder r;
  r.Start(1, "sh", args);
  ASSERT_TRUE(r.Wait());
  EXPECT_EQ(r.Reads(), QString::fromUtf8("[a b][-x][$(echo no)][; echo no]['\"][ü][]"));
}

// The background sleep keeps the output pipe open, yet the job must end when sh exits, well before
// the 5 s sleep would.
TEST(ConsoleJob, ExitOfTheProgramEndsTheJobEvenWhenItsChildHoldsThePipe) {
  Recorder r;
  r.Run("sleep 5 & echo $!");
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(r.Wait());
  EXPECT_LT(clock.elapsed(), 4000);
  const qint64 sleeper = r.Reads().trimmed().toLongLong();
  ASSERT_GT(sleeper, 0);
  ::kill(static_cast<pid_t>(sleeper), SIGKILL);
}

// An interruption request kills the whole process group with SIGKILL, so the backgrounded sleep
// dies too, and no whole-output callback comes.
TEST(ConsoleJob, TerminationRequestEndsTheProcessGroupWithoutWholeOutput) {
  Recorder r;
  r.Run("sleep 30 & echo $!; wait");
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.ReadCount() > 0; }, 5000));
  const qint64 child = r.Reads().trimmed().toLongLong();
  ASSERT_TRUE(IsAlive(child));
  QElapsedTimer clock;
  clock.start();
  r.job->requestInterruption();
  ASSERT_TRUE(r.Wait());
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(r.events.last(), "done");
  EXPECT_FALSE(r.events.join('|').contains("all:"));
  EXPECT_EQ(r.exitCode, 128 + SIGKILL);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !IsAlive(child); }, 2000));  // its child went with it
}

// The short sleep gives the job time to find sh's child and report it.
TEST(ConsoleJob, ReportsItsProcessAndOneChild) {
  Recorder r;
  r.Run("sleep 0.4 & wait");
  ASSERT_TRUE(r.Wait());
  QTest::qWait(50);  // the ids are posted, not waited for
  ASSERT_EQ(r.ids.size(), 2);
  EXPECT_GT(r.ids[0].first, 0);
  EXPECT_EQ(r.ids[0].second, 0);
  EXPECT_EQ(r.ids[1].first, r.ids[0].first);
  EXPECT_GT(r.ids[1].second, 0);
}

TEST(ConsoleJob, InterruptReachesAJobAndTerminationFollowsWhenIgnored) {
  // Answers an interrupt: ends by itself with its own code.
  Recorder polite;
  // The trap turns SIGINT into exit code 5, which the job must report instead of 128 + SIGKILL.
  polite.Run("trap 'echo interrupted; exit 5' INT; echo ready; while :; do sleep 0.05; done");
  ASSERT_TRUE(QTest::qWaitFor([&] { return polite.ReadCount() > 0; }, 5000));
  ASSERT_TRUE(polite.job);
  const qint64 pid = polite.job->ProcessId();
  EXPECT_TRUE(IsJobProcess(pid));
  EXPECT_TRUE(InterruptThenTerminate(pid));
  ASSERT_TRUE(polite.Wait());
  EXPECT_EQ(polite.exitCode, 5);
  EXPECT_TRUE(polite.Reads().contains("interrupted"));
  EXPECT_FALSE(IsJobProcess(pid));

  // Ignores it: terminated after the grace time.
  Recorder stubborn;
  stubborn.Run("trap '' INT; echo ready; while :; do sleep 0.05; done");
  ASSERT_TRUE(QTest::qWaitFor([&] { return stubborn.ReadCount() > 0; }, 5000));
  QElapsedTimer clock;
  clock.start();
  // With a 300 ms grace time, the call returns only after waiting about that long and then sending
  // SIGKILL.
  EXPECT_TRUE(InterruptThenTerminate(stubborn.job->ProcessId(), 300));
  EXPECT_GE(clock.elapsed(), 250);
  ASSERT_TRUE(stubborn.Wait());
  EXPECT_EQ(stubborn.exitCode, 128 + SIGKILL);
}

TEST(ConsoleJob, OnlyJobProcessesAreSignalled) {
  QProcess other;
  other.start("sleep", {"30"});
  ASSERT_TRUE(other.waitForStarted());
  // Zero, -1, this test's own process, a process not started as a job and an id beyond any valid
  // pid are all refused.
  for (qint64 pid : {qint64(0), qint64(-1), qint64(getpid()), other.processId(), qint64(1) << 40})
    EXPECT_FALSE(IsJobProcess(pid)) << pid;
  // A refused process gets no signal, so the other sleep is still running afterwards.
  EXPECT_FALSE(InterruptThenTerminate(other.processId(), 0));
  EXPECT_FALSE(InterruptThenTerminate(getpid(), 0));
  EXPECT_EQ(other.state(), QProcess::Running);
  other.kill();
  other.waitForFinished();
}

TEST(ConsoleJob, JobsRunSideBySideAndKeepTheirNumbers) {
  std::vector<std::unique_ptr<Recorder>> jobs;
  QElapsedTimer clock;
  clock.start();
  for (int n = 1; n <= 3; ++n) {
    jobs.push_back(std::make_unique<Recorder>());
    jobs.back()->Start(n, "sh", {"-c", QString("sleep 0.5; echo job%1").arg(n)});
  }
  for (auto& r : jobs) ASSERT_TRUE(r->Wait());
  // Three 0.5 s jobs run one after the other would need at least 1500 ms.
  EXPECT_LT(clock.elapsed(), 1400);  // not one after the other
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(jobs[n - 1]->number, n);
    EXPECT_EQ(jobs[n - 1]->Reads(), QString("job%1\n").arg(n));
  }
}

// Once the receiver is destroyed no callback arrives, but the job still ends and deletes itself.
TEST(ConsoleJob, CallbacksStopWhenTheirReceiverIsGone) {
  auto receiver = std::make_unique<QObject>();
  Recorder r;
  r.Start(1, "sh", {"-c", "sleep 0.3; echo late"}, receiver.get());
  receiver.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.job.isNull(); }, 5000));
  EXPECT_TRUE(r.events.isEmpty());
}
