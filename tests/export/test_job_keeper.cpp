// brivan-cli job, the keeper every window job runs under, as a real process:
// killed with its window or killed itself, it leaves nothing running and no
// temporary file; told to keep its job, it finishes it alone and reports.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "export/console_job.h"
#include "export/job_keeper.h"

namespace {

using brivan::exporting::TKeptJobReport;
using brivan::exporting::TKeptKind;

// The processes whose command line names `text`.
QStringList ProcessesNaming(const QString& text) {
  QStringList found;
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    pid.toLongLong(&number);
    if (!number || pid.toLongLong() == QCoreApplication::applicationPid()) continue;
    QFile cmdline("/proc/" + pid + "/cmdline");
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text.toUtf8())) found << pid;
  }
  return found;
}

class Keeper : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = dir_.path() + "/.out.part";
    QFile(temp_).open(QIODevice::WriteOnly);
  }
  // A keeper for a file job whose tool waits for `go` and then writes `temp_`.
  QStringList JobArguments(bool withParent) const {
    brivan::exporting::TKeeperJob job;
    job.kind = TKeptKind::File;
    job.target = dir_.path() + "/out.avi";
    job.writePath = temp_;
    job.reportFile = dir_.path() + "/jobs/kept-1.report";
    job.program = "/bin/sh";
    job.arguments = {"-c", "while [ ! -e '" + dir_.path() + "/go' ]; do sleep 0.02; done; echo whole > '" + temp_ + "'"};
    QStringList args = brivan::exporting::KeeperArguments(job);
    if (withParent) args.insert(args.indexOf("--"), "--parent"), args.insert(args.indexOf("--"), "$$");
    return args;
  }
  static QString Quoted(const QStringList& words) {
    QStringList quoted;
    for (QString w : words) quoted << (w == "$$" ? w : "'" + w.replace("'", "'\\''") + "'");
    return quoted.join(' ');
  }
  bool NothingRunning() {
    return QTest::qWaitFor([this] { return ProcessesNaming(dir_.path()).isEmpty(); }, 10000);
  }

  QTemporaryDir dir_;
  QString temp_;
};

TEST_F(Keeper, EndsWithItsWindowOrAloneAndLeavesNothing) {
  // The window (a shell standing in for it) is killed: the keeper stops the
  // tool and removes the temporary file.
  QProcess window;
  window.start("/bin/sh", {"-c", QString(BRIVAN_CLI) + " " + Quoted(JobArguments(true)) + " & wait"});
  ASSERT_TRUE(window.waitForStarted());
  // The shell, the keeper and the tool.
  ASSERT_TRUE(QTest::qWaitFor([this] { return ProcessesNaming(dir_.path()).size() >= 3; }, 5000));
  ::kill(static_cast<pid_t>(window.processId()), SIGKILL);
  window.waitForFinished();
  EXPECT_TRUE(NothingRunning());
  EXPECT_FALSE(QFile::exists(temp_));
  EXPECT_FALSE(QFile::exists(dir_.path() + "/out.avi"));

  // The keeper itself is killed: its tool goes with it.
  QFile(temp_).open(QIODevice::WriteOnly);
  QProcess keeper;
  keeper.start(BRIVAN_CLI, JobArguments(false));
  ASSERT_TRUE(keeper.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([this] { return ProcessesNaming(dir_.path()).size() >= 2; }, 5000));
  keeper.kill();
  keeper.waitForFinished();
  EXPECT_TRUE(NothingRunning());
}

TEST_F(Keeper, AKeptJobIsFinishedAndReportedWithoutItsWindow) {
  QProcess keeper;
  keeper.start(BRIVAN_CLI, JobArguments(false));
  ASSERT_TRUE(keeper.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([this] { return ProcessesNaming(dir_.path()).size() >= 2; }, 5000));
  ::kill(static_cast<pid_t>(keeper.processId()), brivan::exporting::KeepSignal());
  QByteArray said;
  ASSERT_TRUE(QTest::qWaitFor([&] { return brivan::exporting::KeeperTookOver(said += keeper.readAllStandardOutput()); }, 5000));
  // What the window would read after it closed: nothing more comes its way.
  keeper.closeReadChannel(QProcess::StandardOutput);
  QFile(dir_.path() + "/go").open(QIODevice::WriteOnly);
  ASSERT_TRUE(keeper.waitForFinished(10000));
  EXPECT_EQ(keeper.exitCode(), 0);
  QFile out(dir_.path() + "/out.avi");
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), "whole\n");
  EXPECT_FALSE(QFile::exists(temp_));

  const QList<TKeptJobReport> reports = brivan::exporting::TakeKeptJobReports(dir_.path() + "/jobs");
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0].result, TKeptJobReport::TResult::Saved);
  EXPECT_EQ(reports[0].target, dir_.path() + "/out.avi");
  EXPECT_TRUE(brivan::exporting::TakeKeptJobReports(dir_.path() + "/jobs").isEmpty());  // said once
}

// The window may ask to keep a job the moment it started: the keeper, not yet
// listening, must take the request late rather than die of it.
TEST_F(Keeper, AKeepAskedWhileTheKeeperStartsIsTakenNotFatal) {
  QByteArray said;
  bool done = false;
  int exitCode = -1;
  auto* job = new brivan::exporting::TRunConsoleAndCaptureThread(
      1, BRIVAN_CLI, JobArguments(false),
      [&](brivan::exporting::TRunConsoleAndCaptureThread* sender, int) {
        exitCode = sender->ExitCode();
        done = true;
      },
      [&](brivan::exporting::TRunConsoleAndCaptureThread*, int, QByteArray data) { said += data; }, {});
  // Asked within microseconds of the start, before the keeper can listen.
  QElapsedTimer clock;
  clock.start();
  while (job->ProcessId() == 0 && clock.elapsed() < 5000) QThread::yieldCurrentThread();
  ASSERT_TRUE(brivan::exporting::SignalJobProcess(job->ProcessId(), brivan::exporting::KeepSignal()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return brivan::exporting::KeeperTookOver(said); }, 5000)) << said.toStdString();
  QFile(dir_.path() + "/go").open(QIODevice::WriteOnly);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(QFile::exists(dir_.path() + "/out.avi"));
}

TEST(KeeperArguments, ComeBackAsGivenAndRefuseWhatIsMissing) {
  brivan::exporting::TKeeperJob job;
  job.kind = TKeptKind::Stills;
  job.target = "/a b/stills";
  job.writePath = "/a b/stills/.stills.x.part";
  job.parentPid = 42;
  job.program = "ffmpeg";
  job.arguments = {"--", "-i", "file:--kind"};
  brivan::exporting::TKeeperJob back;
  QString error;
  ASSERT_TRUE(brivan::exporting::ParseKeeperArguments(brivan::exporting::KeeperArguments(job).mid(1), &back, &error))
      << error.toStdString();
  EXPECT_EQ(back.target, job.target);
  EXPECT_EQ(back.writePath, job.writePath);
  EXPECT_EQ(back.parentPid, 42);
  EXPECT_EQ(back.program, "ffmpeg");
  EXPECT_EQ(back.arguments, job.arguments);

  for (const QStringList& bad : {QStringList{"--kind", "file", "--target", "t", "--", "ffmpeg"},  // no --write
                                 QStringList{"--kind", "video", "--target", "t", "--", "x"},
                                 QStringList{"--kind", "evidence", "--target", "t"},  // no program
                                 QStringList{"--kind", "evidence", "--target", "t", "--parent", "-3", "--", "x"}})
    EXPECT_FALSE(brivan::exporting::ParseKeeperArguments(bad, &back, &error)) << bad.join(' ').toStdString();
}

}  // namespace
