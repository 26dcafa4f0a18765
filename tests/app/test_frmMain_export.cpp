// The export and still commands in the window, run on the sample card's
// clips: what they write, the folders they remember, odd paths, failures, and
// the jobs they start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <unistd.h>

#include "app/frmMain.h"
#include "shown_window.h"
#include "export/console_job.h"
#include "settings/ini_file.h"
#include "widgets/glow_button.h"
#include "window_probe.h"

using brivan::app::TfrmMain;

namespace {

const QString kCard = BRIVAN_TESTCARD_DIR;
const QString kAvi = kCard + "/Normal/FILE240531_123400.AVI";
const QString kMov = kCard + "/Manual/MANU240531_123440.MOV";

QString Output(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// "codec,type,width,height,packets" per stream.
QStringList Streams(const QString& file) {
  return Output("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                            "stream=codec_type,codec_name,width,height,nb_read_packets", "-of", "csv=p=0",
                            "file:" + file})
      .split('\n', Qt::SkipEmptyParts);
}

// The stream's packets exactly as stored.
QString PacketsMd5(const QString& file, const QString& stream) {
  return Output("ffmpeg", {"-v", "error", "-i", "file:" + file, "-map", stream, "-c", "copy", "-f", "md5", "-"});
}

QStringList Files(const QString& dir, const QString& pattern = "*") {
  return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
}

void WriteTool(const QString& path, const QByteArray& script) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(script);
  f.close();
  f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// A folder nobody may write into, root included (chattr +i); false when the
// system offers no way.
bool MakeReadOnly(const QString& dir) {
  if (geteuid() != 0) return QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
  return QProcess::execute("chattr", {"+i", dir}) == 0;
}
void MakeWritable(const QString& dir) {
  if (geteuid() == 0) QProcess::execute("chattr", {"-i", dir});
  QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Sets an environment variable or the current folder for one scope.
struct ScopedEnv {
  ScopedEnv(const char* name, const QByteArray& value) : name(name), old(qgetenv(name)) { qputenv(name, value); }
  ~ScopedEnv() { qputenv(name, old); }
  const char* name;
  QByteArray old;
};
struct ScopedCurrent {
  explicit ScopedCurrent(const QString& dir) : old(QDir::currentPath()) { ok = QDir::setCurrent(dir); }
  ~ScopedCurrent() { QDir::setCurrent(old); }
  QString old;
  bool ok = false;
};

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = ShownEnglishWindow(exe_);
    w_->SaveClipDialog = [this](const QString& proposed) {
      proposals_ << proposed;
      return nextFile_;
    };
    w_->ImageFolderDialog = [this](const QString& proposed) {
      proposals_ << proposed;
      return nextFolder_;
    };
    // Answers every message box, noting its text and how many jobs ran then.
    boxWatch_.setInterval(5);
    QObject::connect(&boxWatch_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes_ << box->text();
        countsAtBox_ << w_->RunningThreadsCount();
        box->accept();
      }
    });
    boxWatch_.start();
  }
  void TearDown() override { EXPECT_TRUE(WaitForJobs()); }

  void Open(const QString& clip) {
    w_->prShowClipPath(clip);
    WindowProbe::gstrLastFile(*w_) = clip;
  }
  bool WaitForJobs() {
    return QTest::qWaitFor([this] { return w_->RunningThreadsCount() == 0; }, 60000);
  }
  QString Setting(const char* section) const {
    return QString::fromStdString(brivan::settings::IniFile(w_->SettingsPath().toStdString()).ReadString(section, "DIR", "?"));
  }

  QTemporaryDir exe_, out_;
  std::unique_ptr<TfrmMain> w_;
  QStringList proposals_;
  QString nextFile_, nextFolder_;
  QTimer boxWatch_;
  QStringList boxes_;
  QList<int> countsAtBox_;
};

}  // namespace

TEST_F(Export, ExportsCopyOneStreamUnchangedAndTheRearOneRemembersItsFolder) {
  Open(kAvi);
  nextFile_ = out_.path() + "/Front.avi";
  w_->btnSaveFront->click();
  nextFile_ = out_.path() + "/Rear.avi";
  w_->btnSaveRear->click();
  ASSERT_EQ(WindowProbe::SimpleThreadList(*w_).size(), 2);
  EXPECT_EQ(WindowProbe::SimpleThreadList(*w_)[0]->InternalNumber, 1);
  EXPECT_EQ(WindowProbe::SimpleThreadList(*w_)[1]->InternalNumber, 2);
  Open(kMov);  // the rear export takes any clip
  nextFile_ = out_.path() + "/RearMov.avi";
  w_->btnSaveRear->click();
  ASSERT_TRUE(WaitForJobs());
  EXPECT_TRUE(WindowProbe::SimpleThreadList(*w_).isEmpty());
  EXPECT_EQ(boxes_, QStringList(3, "Successfully saved !"));
  EXPECT_TRUE(w_->lblMessage->text().isEmpty());

  const struct {
    QString source, stream, exported;
  } cases[] = {{kAvi, "0:0", "Front.avi"}, {kAvi, "0:2", "Rear.avi"}, {kMov, "0:2", "RearMov.avi"}};
  for (const auto& c : cases) {
    const QString file = out_.path() + "/" + c.exported;
    const QStringList source = Streams(c.source);
    ASSERT_EQ(Streams(file), QStringList{source.at(c.stream.mid(2).toInt())}) << c.exported.toStdString();
    EXPECT_EQ(PacketsMd5(file, "0:0"), PacketsMd5(c.source, c.stream)) << c.exported.toStdString();
  }

  // The front export proposes the current folder; the rear one its stored
  // folder (the home folder before the first), and stores the chosen one.
  EXPECT_EQ(proposals_, QStringList({QDir::currentPath() + "/Front.avi", QDir::homePath() + "/Rear.avi",
                                     out_.path() + "/Rear.avi"}));
  EXPECT_EQ(Setting("SAVE"), out_.path() + "/");

  // A MOV clip is not exported to the front file: the dialog, then nothing.
  nextFile_ = out_.path() + "/FrontMov.avi";
  w_->btnSaveFront->click();
  EXPECT_EQ(w_->RunningThreadsCount(), 0);
  EXPECT_EQ(proposals_.size(), 4);
}

TEST_F(Export, StillsAreNumberedFromOneCoverAtMostAMinuteAndShowProgress) {
  // A 65 s clip, tiny and at 5 frames a second: a minute of it is 300 stills.
  const QString longClip = out_.path() + "/LONG.1.AVI";
  ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=5:duration=65",
                                         "-c:v", "mjpeg", "-y", longClip}),
            0);
  QStringList shown;
  QTimer sample;
  QObject::connect(&sample, &QTimer::timeout, [&] {
    const QString text = w_->lblMessage->text();
    if (shown.isEmpty() || shown.last() != text) shown << text;
  });
  sample.start(1);

  Open(longClip);
  nextFolder_ = out_.path() + "/front";
  QDir().mkpath(nextFolder_);
  w_->btnImgSaveFront->click();
  ASSERT_TRUE(WaitForJobs());
  const QStringList front = Files(nextFolder_);
  ASSERT_EQ(front.size(), 300);
  EXPECT_EQ(front.first(), "FRONT_LONG_001.jpg");  // the stem ends at the first full stop
  EXPECT_EQ(front.last(), "FRONT_LONG_300.jpg");

  Open(kAvi);
  nextFolder_ = out_.path() + "/rear";
  QDir().mkpath(nextFolder_);
  w_->btnImgSaveRear->click();
  ASSERT_TRUE(WaitForJobs());
  const QStringList rear = Files(nextFolder_);
  ASSERT_EQ(rear.size(), 270);  // 10 s clip from 1 s in, 30 frames a second
  EXPECT_EQ(rear.first(), "REAR_FILE240531_123400_001.jpg");
  EXPECT_EQ(QImage(nextFolder_ + "/" + rear.first()).size(), QSize(320, 180));

  EXPECT_EQ(boxes_, QStringList(2, "Successfully saved !"));
  EXPECT_TRUE(w_->lblMessage->text().isEmpty());
  ASSERT_FALSE(shown.filter("Extract continous images from current movie...").isEmpty()) << shown.join('|').toStdString();
  EXPECT_FALSE(shown.filter(QRegularExpression("^Extract continous images from current movie\\.\\.\\. \\d+% \\(\\d+\\)$"))
                   .isEmpty())
      << shown.join('|').toStdString();
  EXPECT_TRUE(QDir(exe_.path() + "/images").exists());
  // One stored folder for both still commands.
  EXPECT_EQ(proposals_, QStringList({QDir::homePath() + "/", out_.path() + "/front"}));
  EXPECT_EQ(Setting("IMGSAVE"), out_.path() + "/rear");
}

TEST_F(Export, WithoutAClipTheStillsSayNoMovieAndTheExportsFailVisibly) {
  w_->btnImgSaveFront->click();
  w_->btnImgSaveRear->click();
  EXPECT_TRUE(proposals_.isEmpty());
  nextFile_ = out_.path() + "/Front.avi";
  w_->btnSaveFront->click();  // no clip was ever opened: the dialog, then nothing
  EXPECT_EQ(w_->RunningThreadsCount(), 0);

  // Stopped after an AVI clip: the exports run with no clip, and fail.
  WindowProbe::gstrLastFile(*w_) = kAvi;
  w_->btnSaveFront->click();
  ASSERT_TRUE(WaitForJobs());
  EXPECT_EQ(boxes_, QStringList({"There is no movie playing !", "There is no movie playing !",
                                 "Failed to save !\n: No such file or directory"}));
  EXPECT_FALSE(QFile::exists(nextFile_));
}

TEST_F(Export, OddPathsAreTakenAsFilesAndRunNothingElse) {
  const ScopedCurrent current(out_.path());
  ASSERT_TRUE(current.ok);
  const QString odd = QString::fromUtf8(" ;&|'\"`touch PWNED`$(touch PWNED) ü한");
  // Relative paths starting with "-", as a dialog never gives but a path may be.
  const QString folder = "-card" + odd;
  const QString clip = folder + "/-clip" + odd + ".AVI";
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::copy(kAvi, clip));
  Open(clip);
  nextFile_ = "-front" + odd + ".avi";
  w_->btnSaveFront->click();
  nextFile_ = out_.path() + "/-rear" + odd + ".avi";
  w_->btnSaveRear->click();
  nextFolder_ = "-stills 100%d" + odd;
  ASSERT_TRUE(QDir().mkpath(nextFolder_));
  w_->btnImgSaveRear->click();
  ASSERT_TRUE(WaitForJobs());
  EXPECT_EQ(boxes_, QStringList(3, "Successfully saved !"));
  EXPECT_EQ(Streams(nextFile_).size(), 1);
  EXPECT_EQ(Streams("-front" + odd + ".avi").size(), 1);
  const QStringList stills = Files(nextFolder_);
  EXPECT_EQ(stills.size(), 270);
  EXPECT_EQ(stills.value(0), "REAR_-clip" + odd + "_001.jpg");
  // Nothing but the tool ran: no file appeared anywhere else.
  for (const QString& dir : {out_.path(), exe_.path(), current.old})
    EXPECT_TRUE(QDir(dir).entryList({"PWNED*"}).isEmpty()) << dir.toStdString();
  EXPECT_EQ(QDir(out_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 4);
}

TEST_F(Export, MissingToolAndReadOnlyFolderFailInTheCurrentLanguage) {
  Open(kAvi);
  // No tool next to the program and none on the search path.
  {
    QTemporaryDir emptyPath;
    const ScopedEnv path("PATH", emptyPath.path().toUtf8());
    w_->mnuJapClick();
    nextFile_ = out_.path() + "/Front.avi";
    w_->btnSaveFront->click();
    ASSERT_TRUE(WaitForJobs());
  }
  EXPECT_EQ(boxes_, QStringList{QString::fromUtf8("保存に失敗しました！\nffmpeg: No such file or directory")});

  const QString locked = out_.path() + "/locked";
  QDir().mkpath(locked);
  if (!MakeReadOnly(locked)) GTEST_SKIP() << "no way to make a folder read-only for this user here";
  w_->mnuKorClick();
  nextFile_ = locked + "/Rear.avi";
  w_->btnSaveRear->click();
  bool ended = WaitForJobs();
  w_->mnuEngClick();
  nextFolder_ = locked;
  w_->btnImgSaveFront->click();
  ended = WaitForJobs() && ended;
  MakeWritable(locked);
  ASSERT_TRUE(ended);
  const QString denied = geteuid() == 0 ? "Operation not permitted" : "Permission denied";
  EXPECT_EQ(boxes_.mid(1), QStringList({QString::fromUtf8("저장에 실패했습니다 !\n") + locked + "/Rear.avi: " + denied,
                                        "Failed to save !\nCould not open file : " + locked +
                                            "/FRONT_FILE240531_123400_001.jpg"}));
  EXPECT_TRUE(Files(locked).isEmpty());
}

TEST_F(Export, JobsAreNumberedByTheRunningCountAndCanBeStopped) {
  // A stand-in tool next to the program: it finishes once its output file's
  // ".go" companion appears (or after 20 s), and writes nothing meanwhile.
  WriteTool(exe_.path() + "/env/ffmpeg",
            "#!/bin/sh\n"
            "for a in \"$@\"; do prev=\"$cur\"; cur=\"$a\"; done\n"
            "out=\"${prev#file:}\"\n"
            "n=0; while [ ! -e \"$out.go\" ] && [ $n -lt 1000 ]; do sleep 0.02; n=$((n+1)); done\n"
            "echo done > \"$out\"\n");
  const auto release = [this](const QString& name) { QFile(out_.path() + "/" + name + ".avi.go").open(QIODevice::WriteOnly); };
  Open(kAvi);
  nextFile_ = out_.path() + "/A.avi";
  w_->btnSaveFront->click();
  nextFile_ = out_.path() + "/B.avi";
  w_->btnSaveFront->click();
  ASSERT_EQ(WindowProbe::SimpleThreadList(*w_).size(), 2);
  QPointer<brivan::exporting::TRunConsoleAndCaptureThread> a = WindowProbe::SimpleThreadList(*w_)[0], b = WindowProbe::SimpleThreadList(*w_)[1];
  EXPECT_EQ(b->InternalNumber, 2);

  release("A");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->RunningThreadsCount() == 1; }, 10000));
  EXPECT_EQ(WindowProbe::SimpleThreadList(*w_), QList<brivan::exporting::TRunConsoleAndCaptureThread*>{b.data()});
  EXPECT_EQ(countsAtBox_, QList<int>{2});  // the job still counts while its message is open
  EXPECT_TRUE(QTest::qWaitFor([&] { return a.isNull(); }, 5000));  // it deleted itself

  nextFile_ = out_.path() + "/C.avi";
  w_->btnSaveFront->click();
  ASSERT_EQ(WindowProbe::SimpleThreadList(*w_).size(), 2);
  auto* c = WindowProbe::SimpleThreadList(*w_)[1];
  EXPECT_EQ(c->InternalNumber, 2);  // the count, not a serial number
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::gstrPIDParent(*w_) == QString::number(c->ProcessId()); }, 5000));

  // Ids that belong to no running job are left alone.
  for (const QString& id : {QString("0"), QString("abc"), QString(""), QString::number(getpid())})
    w_->prKillProcessByPID(id);
  EXPECT_EQ(w_->RunningThreadsCount(), 2);
  w_->prKillProcessByPID(WindowProbe::gstrPIDParent(*w_));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->RunningThreadsCount() == 1; }, 5000));
  release("B");
  ASSERT_TRUE(WaitForJobs());
  EXPECT_EQ(boxes_, QStringList({"Successfully saved !", "Failed to save !\nexit code 130", "Successfully saved !"}));
}

TEST_F(Export, AJobOutlivesItsWindow) {
  WriteTool(exe_.path() + "/env/ffmpeg",
            "#!/bin/sh\nfor a in \"$@\"; do prev=\"$cur\"; cur=\"$a\"; done\nsleep 0.3\necho done > \"${prev#file:}\"\n");
  Open(kAvi);
  nextFile_ = out_.path() + "/Front.avi";
  w_->btnSaveFront->click();
  QPointer<brivan::exporting::TRunConsoleAndCaptureThread> job = WindowProbe::SimpleThreadList(*w_).value(0);
  ASSERT_TRUE(job);
  w_.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return job.isNull(); }, 5000));
  EXPECT_TRUE(QFile::exists(nextFile_));
  EXPECT_TRUE(boxes_.isEmpty());
  w_ = std::make_unique<TfrmMain>(exe_.path());  // for the fixture's end
}
