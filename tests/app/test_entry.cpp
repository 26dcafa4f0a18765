// The program entry: the launcher argument, the single instance and the
// executable's name, on the checks and on the real program.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/program_entry.h"
#include "app/quiet_output.h"
#include "modal_watch.h"
#include "platform/single_instance.h"

using namespace brivan::app;
using brivan::platform::SingleInstanceLock;

namespace {

// Programs on one X server without a window manager all stand at the same
// place: a click meant for one window lands on another test's. The tests that
// click a program's window hold this lock (one per display, across the test
// processes ctest runs side by side) for their whole run.
class DisplayLock {
 public:
  DisplayLock() {
    const QByteArray name = "/tmp/brivan-tests-display" + qgetenv("DISPLAY").replace('/', '_') + ".lock";
    fd_ = ::open(name.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~DisplayLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DisplayLock(const DisplayLock&) = delete;
  DisplayLock& operator=(const DisplayLock&) = delete;

 private:
  int fd_ = -1;
};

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

// The box for a lock that could not be made: the reason after the program's
// words, in the desktop's language, with no window of the program around.
TEST(ProgramEntry, LockFailureIsSaidInTheDesktopsLanguage) {
  const std::string why = "/home/u/.cache/brivan/run is open to other users";
  struct Case {
    const char *lcAll, *code, *text;
  } cases[] = {{"C", "ENG", "Brivan cannot start: "},
               {"ja_JP.UTF-8", "JAP", "Brivan を起動できません："},
               {"ko_KR.UTF-8", "KOR", "Brivan을 시작할 수 없습니다: "}};
  const QByteArray saved = qgetenv("LC_ALL");
  for (const Case& c : cases) {
    const QString expected = QString::fromUtf8(c.text) + QString::fromStdString(why);
    EXPECT_EQ(LockFailureText(why, c.code), expected) << c.code;
    qputenv("LC_ALL", c.lcAll);
    ModalWatch watch;
    ShowLockFailure(why);
    ASSERT_EQ(watch.texts().size(), 1) << c.code;
    EXPECT_EQ(watch.texts().front(), expected) << c.code;
  }
  qputenv("LC_ALL", saved);
}

// The web engine's flags: the user's stay as they were, ours follow; a log
// level the user chose wins. Qt's messages: only fatal ones and our own
// categories pass.
TEST(QuietOutput, UserFlagsStayAndOnlyOurOwnMessagesPass) {
  struct Case {
    const char *user, *result;
  } cases[] = {{"", "--log-level=3"},
               {"--disable-gpu", "--disable-gpu --log-level=3"},
               {" --disable-gpu --no-sandbox ", "--disable-gpu --no-sandbox --log-level=3"},
               {"--log-level=0 --disable-gpu", "--log-level=0 --disable-gpu"}};
  for (const Case& c : cases) EXPECT_EQ(QuietBrowserFlags(c.user), QByteArray(c.result)) << c.user;
  struct Message {
    bool fatal;
    const char* category;
    bool passes;
  } messages[] = {{false, "qt.webenginecontext", false}, {false, "js", false},      {false, "default", false},
                  {false, nullptr, false},               {true, "default", true},   {false, "brivan.map", true}};
  for (const Message& m : messages)
    EXPECT_EQ(PassesQuietFilter(m.fatal, m.category), m.passes) << (m.category ? m.category : "(none)");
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
    env.insert("SDL_AUDIODRIVER", "dummy");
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

TEST_F(ProgramProcess, HelpAndVersionPrintAndEndWithoutAWindow) {
  struct Case {
    QStringList args;
    QByteArray starts;
  };
  for (const Case& c : {Case{{"--help"}, "Usage: brivan [CLIP | FOLDER]\n"}, Case{{"-h"}, "Usage: brivan"},
                        Case{{"--version"}, "Brivan 1."}, Case{{"some.AVI", "--version"}, "Brivan 1."}}) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess p;
    Prepare(p);
    p.start(folder_ + "/Stelkin", c.args);  // as /usr/bin/brivan runs it
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardOutput().startsWith(c.starts));
    EXPECT_FALSE(QFile::exists(folder_ + "/env/conf.ini")) << "no window was made";
  }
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

namespace {

// The files a running process holds open.
QStringList OpenFilesOf(qint64 pid) {
  QStringList files;
  const QString fds = QString("/proc/%1/fd").arg(pid);
  for (const QString& fd : QDir(fds).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files))
    files << QFile::symLinkTarget(fds + "/" + fd);
  return files;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > timeoutMs) return false;
    QThread::msleep(20);
  }
  return true;
}

}  // namespace

TEST_F(ProgramProcess, LaterStartHandsItsClipToTheRunningWindow) {
  const QString clip = QStringLiteral(BRIVAN_TESTCARD_DIR "/Emergency/EMER240531_123420.AVI");
  QProcess first;
  Prepare(first);
  first.start(folder_ + "/Stelkin", {});
  ASSERT_TRUE(first.waitForStarted());
  // The running window listens beside its lock; it is up once it has written its settings.
  ASSERT_TRUE(WaitFor([&] { return !QDir(runtime_).entryList({"*.sock"}, QDir::System).isEmpty(); }, 15000));
  ASSERT_TRUE(WaitFor(
      [&] {
        QFile ini(folder_ + "/env/conf.ini");
        return ini.open(QIODevice::ReadOnly) && ini.readAll().contains("VOLUME");
      },
      15000));
  EXPECT_FALSE(OpenFilesOf(first.processId()).contains(clip));

  // Started from another folder with a relative path, as a file manager's "Open with" might.
  QProcess second;
  Prepare(second);
  second.setWorkingDirectory(BRIVAN_TESTCARD_DIR);
  second.start(folder_ + "/Stelkin", {"Emergency/EMER240531_123420.AVI"});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardError().isEmpty());
  // The first window opened the clip: its players hold it.
  EXPECT_TRUE(WaitFor([&] { return OpenFilesOf(first.processId()).contains(clip); }, 10000));
  EXPECT_EQ(first.state(), QProcess::Running);

  // A folder goes the same way: the window lists it and opens its first clip.
  QProcess third;
  Prepare(third);
  third.start(folder_ + "/Brivan", {"/OPTION=", BRIVAN_TESTCARD_DIR "/Parking"});
  ASSERT_TRUE(third.waitForFinished(10000));
  EXPECT_EQ(third.exitCode(), 0);
  EXPECT_TRUE(WaitFor(
      [&] {
        return OpenFilesOf(first.processId()).filter(QStringLiteral(BRIVAN_TESTCARD_DIR "/Parking/")).size() > 0;
      },
      10000));
  first.kill();
  first.waitForFinished();
}

TEST_F(ProgramProcess, LockThatCannotBeMadeSaysWhyInABoxAndFails) {
  // A start from the desktop's menu has no terminal: the box is what the
  // user sees, so it needs a screen here, and xdotool to find and answer it.
  if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable("xdotool").isEmpty())
    GTEST_SKIP() << "needs an X server and xdotool to see the box";
  // Neither the runtime folder nor the cache's run folder is the user's alone.
  const QString open = dir_.path() + "/open", cache = dir_.path() + "/cache";
  QDir().mkpath(open);
  QDir().mkpath(cache + "/brivan/run");
  for (const QString& f : {open, cache + "/brivan/run"})
    QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                 QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                 QFileDevice::ExeOther);
  QProcess p;
  Prepare(p);
  QProcessEnvironment env = p.processEnvironment();
  env.insert("XDG_RUNTIME_DIR", open);
  env.insert("XDG_CACHE_HOME", cache);
  env.insert("QT_QPA_PLATFORM", "xcb");
  p.setProcessEnvironment(env);
  p.start(folder_ + "/Brivan", {"/OPTION="});
  ASSERT_TRUE(p.waitForStarted());
  // The box: the one window of the process, under the program's name.
  QProcess search;
  search.start("xdotool", {"search", "--sync", "--onlyvisible", "--pid", QString::number(p.processId())});
  ASSERT_TRUE(search.waitForFinished(15000));
  const QString box = QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0).trimmed();
  ASSERT_FALSE(box.isEmpty()) << "no box came up";
  QProcess name;
  name.start("xdotool", {"getwindowname", box});
  ASSERT_TRUE(name.waitForFinished(5000));
  EXPECT_EQ(QString::fromUtf8(name.readAllStandardOutput()).trimmed(), "Brivan");
  EXPECT_EQ(p.state(), QProcess::Running) << "the box waits for the user";
  QProcess::execute("xdotool", {"key", "--window", box, "Return"});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), kLockFailedExitCode);
  EXPECT_NE(p.exitCode(), 0);
  const QString said = QString::fromLocal8Bit(p.readAllStandardError());
  EXPECT_TRUE(said.startsWith("Brivan: " + cache + "/brivan/run is open to other users\n")) << said.toStdString();
  EXPECT_FALSE(QFile::exists(folder_ + "/env/conf.ini"));
}

TEST_F(ProgramProcess, ReadOnlyProgramFolderKeepsItsSettingsInTheUsersFolders) {
  // The program folder as under /opt: mounted read-only.
  const QByteArray folder = QFile::encodeName(folder_);
  if (::geteuid() != 0 || std::system(("mount --bind '" + folder + "' '" + folder + "' 2>/dev/null").constData()) != 0)
    GTEST_SKIP() << "this machine does not let tests mount a folder";
  struct Unmount {
    QByteArray folder;
    ~Unmount() { std::system(("umount -l '" + folder + "'").constData()); }
  } unmount{folder};
  ASSERT_EQ(std::system(("mount -o remount,bind,ro '" + folder + "'").constData()), 0);

  const QString home = dir_.path() + "/home", config = dir_.path() + "/config", cache = dir_.path() + "/cache";
  QDir().mkpath(home);
  QProcess p;
  Prepare(p);
  QProcessEnvironment env = p.processEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", config);
  env.insert("XDG_CACHE_HOME", cache);
  env.remove("LC_ALL");
  env.remove("LC_MESSAGES");
  env.insert("LANG", "ko_KR.UTF-8");  // a Korean desktop
  p.setProcessEnvironment(env);
  p.start(folder_ + "/Stelkin", {});
  ASSERT_TRUE(p.waitForStarted());
  const QString ini = config + "/brivan/conf.ini";
  EXPECT_TRUE(WaitFor(
      [&] {
        QFile f(ini);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("VOLUME");
      },
      15000));
  p.kill();
  p.waitForFinished();
  QFile f(ini);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "[CONF]\nSPEED=0\n[LANG]\nDEFAULT=KOR\n[USER]\nVOLUME=64\n");
  EXPECT_TRUE(QDir(cache + "/brivan/temp").exists());
  EXPECT_FALSE(QFile::exists(folder_ + "/env/conf.ini"));
  EXPECT_FALSE(QDir(folder_ + "/temp").exists());
}

TEST_F(ProgramProcess, CloseButtonEndsTheProgramCleanly) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable("xdotool").isEmpty())
    GTEST_SKIP() << "needs an X server and xdotool to click the window";
  const DisplayLock display;
  QProcess p;
  Prepare(p);
  QProcessEnvironment env = p.processEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  p.setProcessEnvironment(env);
  p.start(folder_ + "/Stelkin", {BRIVAN_TESTCARD_DIR "/Normal"});
  ASSERT_TRUE(p.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return !QDir(runtime_).entryList({"*.sock"}, QDir::System).isEmpty(); }, 15000));
  QProcess search;
  search.start("xdotool", {"search", "--sync", "--onlyvisible", "--pid", QString::number(p.processId())});
  ASSERT_TRUE(search.waitForFinished(15000));
  const QString window = QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0).trimmed();
  ASSERT_FALSE(window.isEmpty());
  // A clip is open, so there are players to stop; then the close button at
  // the right end of the window's own title bar.
  ASSERT_TRUE(WaitFor([&] { return OpenFilesOf(p.processId()).filter("/Normal/").size() > 0; }, 10000));
  QProcess::execute("xdotool", {"mousemove", "--window", window, "1173", "14", "click", "1"});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  // The way out ran to its end: the hand-over socket was taken away and the
  // settings kept.
  EXPECT_TRUE(QDir(runtime_).entryList({"*.sock"}, QDir::System).isEmpty());
  QFile ini(folder_ + "/env/conf.ini");
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  EXPECT_TRUE(ini.readAll().contains("VOLUME=64"));
}

namespace {

// The programs a process started (their names, as /proc gives them).
QStringList ChildrenOf(qint64 pid) {
  QStringList names;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (name) state ppid ...": the name may hold spaces, so from its end.
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0) continue;
    const QList<QByteArray> after = line.mid(close + 2).split(' ');
    if (after.size() > 1 && after[1].toLongLong() == pid)
      names << QString::fromLatin1(line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1));
  }
  return names;
}

}  // namespace

// A start in a terminal prints our own one-line notes and nothing of the
// libraries': not Qt's, not the web engine's (which starts only when the map
// opens), not the sound library's on a machine without sound. BRIVAN_DEBUG=1
// lets them all speak again.
TEST_F(ProgramProcess, StartAndMapSayOnlyOurOwnLinesUnlessDebugging) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable("xdotool").isEmpty())
    GTEST_SKIP() << "needs an X server and xdotool to click the window";
  const DisplayLock display;
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "BRIVAN_DEBUG=1" : "quiet");
    QProcess p;
    Prepare(p);
    QProcessEnvironment env = p.processEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    env.remove("SDL_AUDIODRIVER");  // the system's sound, or the lack of it
    env.remove("QT_LOGGING_RULES");
    if (debug) env.insert("BRIVAN_DEBUG", "1");
    else env.remove("BRIVAN_DEBUG");
    p.setProcessEnvironment(env);
    p.start(folder_ + "/Stelkin", {BRIVAN_TESTCARD_DIR "/Normal"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return !QDir(runtime_).entryList({"*.sock"}, QDir::System).isEmpty(); }, 15000));
    QProcess search;
    search.start("xdotool", {"search", "--sync", "--onlyvisible", "--pid", QString::number(p.processId())});
    ASSERT_TRUE(search.waitForFinished(15000));
    const QString window = QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0).trimmed();
    ASSERT_FALSE(window.isEmpty());
    // A clip plays (its sound output was tried) and the web engine has not started.
    ASSERT_TRUE(WaitFor([&] { return OpenFilesOf(p.processId()).filter("/Normal/").size() > 0; }, 10000));
    QThread::msleep(300);
    EXPECT_TRUE(ChildrenOf(p.processId()).filter("QtWebEngine").isEmpty()) << ChildrenOf(p.processId()).join(' ').toStdString();

    // The map button opens the map, and the web engine with it.
    QProcess::execute("xdotool", {"mousemove", "--window", window, "760", "50", "click", "1"});
    EXPECT_TRUE(WaitFor([&] { return !ChildrenOf(p.processId()).filter("QtWebEngine").isEmpty(); }, 20000));
    QThread::msleep(2000);  // the page loads

    QProcess::execute("xdotool", {"mousemove", "--window", window, "1173", "14", "click", "1"});
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    const QStringList ours = lines.filter(QRegularExpression("^[Bb]rivan: "));
    if (!debug) {
      EXPECT_EQ(lines, ours);
    } else {
      EXPECT_FALSE(lines.filter(QRegularExpression("^qt\\.webenginecontext")).isEmpty()) << lines.join('\n').toStdString();
    }
  }
}

// Ctrl+C in a terminal and the session's SIGTERM close the program as its close
// button does, also once a clip is open (sound output is up), and the settings
// stay as they were.
TEST_F(ProgramProcess, CloseSignalsEndThePlayingProgram) {
  const QString clip = QStringLiteral(BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123400.AVI");
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    {
      QFile ini(folder_ + "/env/conf.ini");
      ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ini.write("[CONF]\nSPEED=1\n[LANG]\nDEFAULT=KOR\n[USER]\nVOLUME=77\n");
    }
    QProcess p;
    Prepare(p);
    p.start(folder_ + "/Stelkin", {clip});
    ASSERT_TRUE(p.waitForStarted());
    // The clip is open once the program holds it.
    ASSERT_TRUE(WaitFor([&] { return OpenFilesOf(p.processId()).contains(clip); }, 15000));
    QThread::msleep(300);  // open, its sound output started

    ::kill(static_cast<pid_t>(p.processId()), sig);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // The way out the close button takes: the hand-over socket went too.
    EXPECT_TRUE(QDir(runtime_).entryList({"*.sock"}, QDir::System).isEmpty());
    QFile ini(folder_ + "/env/conf.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    EXPECT_TRUE(text.contains("DEFAULT=KOR")) << text.toStdString();
    EXPECT_TRUE(text.contains("VOLUME=77")) << text.toStdString();
  }
}
