// The program entry: the launcher argument, the single instance and the
// executable's name, on the checks and on the real program.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

#include "app/program_entry.h"
#include "modal_watch.h"
#include "platform/single_instance.h"

using namespace brivan::app;
using brivan::platform::SingleInstanceLock;

namespace {

std::string UniqueLockName() { return "BRIVANENTRY" + std::to_string(::getpid()); }

}  // namespace

TEST(ProgramEntry, ChecksInTheirOrder) {
  struct Case {
    const char* commandLine;
    const char* exePath;
    bool lockTaken;
    EntryVerdict verdict;
  } cases[] = {
      {"/opt/b/Brivan", "/opt/b/Brivan", false, EntryVerdict::kRefused},
      {"/opt/b/Brivan /option=", "/opt/b/Brivan", false, EntryVerdict::kRefused},  // case matters
      {"/opt/b/Brivan /OPTION=", "/opt/b/Brivan", true, EntryVerdict::kLockBusy},
      {"/opt/b/Brivan /OPTION=", "/opt/b/Brivan", false, EntryVerdict::kRun},
      {"/opt/b/Brivan x/OPTION=anything y", "/opt/b/BRIVAN", false, EntryVerdict::kRun},
      {"/opt/b/brivan /OPTION=", "/opt/b/brivan", false, EntryVerdict::kRun},
      {"/opt/b/Brivan2 /OPTION=", "/opt/b/Brivan2", false, EntryVerdict::kWrongName},
      {"/opt/b/Brivan.exe /OPTION=", "/opt/b/Brivan.exe", false, EntryVerdict::kWrongName},
      {"/opt/Brivan/player /OPTION=", "/opt/Brivan/player", false, EntryVerdict::kWrongName},
      // The argument is checked before the lock: refused even while another runs.
      {"/opt/b/Brivan", "/opt/b/Brivan", true, EntryVerdict::kRefused},
  };
  for (const Case& c : cases) {
    SingleInstanceLock other(UniqueLockName()), mine(UniqueLockName());
    if (c.lockTaken) {
      ASSERT_TRUE(other.Acquire(200));
    }
    EXPECT_EQ(CheckEntry(c.commandLine, mine, c.exePath), c.verdict) << c.commandLine << " | " << c.exePath;
    EXPECT_EQ(mine.Held(), c.verdict == EntryVerdict::kRun || c.verdict == EntryVerdict::kWrongName);
  }
}

TEST(ProgramEntry, LockThatCannotBeMadeEndsSilently) {
  QTemporaryDir runtime;
  QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  const std::string name = UniqueLockName();
  // A link where the lock file belongs is never followed.
  ASSERT_TRUE(QFile::link("/nonexistent", QString::fromStdString(SingleInstanceLock::PathFor(name))));
  SingleInstanceLock lock(name);
  EXPECT_EQ(CheckEntry("/opt/b/Brivan /OPTION=", lock, "/opt/b/Brivan"), EntryVerdict::kLockBusy);
  qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(ProgramEntry, CommandLineJoinsEveryWord) {
  const char* argv[] = {"/x/Brivan", "/OPTION=", "/media/card"};
  EXPECT_EQ(JoinCommandLine(3, argv), "/x/Brivan /OPTION= /media/card");
}

TEST(ProgramEntry, RefusalAsksForTheLauncher) {
  ModalWatch watch;
  ShowEntryRefusal();
  ASSERT_EQ(watch.texts().size(), 1);
  EXPECT_EQ(watch.texts().front(), "Please run Stelkin.exe !");
}

// The real program, run from a copy of the program folder.
class ProgramProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path() + "/Brivan";
    QDir().mkpath(folder_ + "/env");
    for (const char* f : {"Brivan", "Stelkin", "map.html"}) {
      ASSERT_TRUE(QFile::copy(QString(BRIVAN_PROGRAM_DIR) + "/" + f, folder_ + "/" + f));
    }
    runtime_ = dir_.path() + "/run";
    QDir().mkpath(runtime_);
    QFile::setPermissions(runtime_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  void Prepare(QProcess& p) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime_);  // a lock of our own, apart from any running Brivan
    p.setProcessEnvironment(env);
  }
  QTemporaryDir dir_;
  QString folder_, runtime_;
};

TEST_F(ProgramProcess, SecondStartEndsSilentlyWhileTheFirstRuns) {
  QProcess first;
  Prepare(first);
  first.start(folder_ + "/Stelkin", {});
  ASSERT_TRUE(first.waitForStarted());
  // The first instance is up once it has written its settings.
  QElapsedTimer t;
  t.start();
  while (!QFile::exists(folder_ + "/env/conf.ini") && t.elapsed() < 15000) QThread::msleep(20);
  ASSERT_TRUE(QFile::exists(folder_ + "/env/conf.ini"));
  EXPECT_TRUE(QDir(folder_ + "/temp").exists());

  QProcess second;
  Prepare(second);
  t.restart();
  second.start(folder_ + "/Brivan", {"/OPTION="});
  ASSERT_TRUE(second.waitForFinished(5000));
  EXPECT_GE(t.elapsed(), 190);  // it waited for the lock
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardError().isEmpty());
  EXPECT_EQ(first.state(), QProcess::Running);
  first.kill();
  first.waitForFinished();
}

TEST_F(ProgramProcess, RenamedExecutableEndsSilently) {
  ASSERT_TRUE(QFile::copy(folder_ + "/Brivan", folder_ + "/Player"));
  QProcess p;
  Prepare(p);
  p.start(folder_ + "/Player", {"/OPTION="});
  ASSERT_TRUE(p.waitForFinished(5000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_FALSE(QFile::exists(folder_ + "/env/conf.ini"));  // no window was ever made
}
