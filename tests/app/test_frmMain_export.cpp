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
#include <ostream>
#include <sys/mount.h>
#include <unistd.h>

#include "app/frmMain.h"
#include "support/scoped_env.h"
#include "shown_window.h"
#include "export/console_job.h"
#include "settings/ini_file.h"
#include "widgets/glow_button.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
using brivan::widgets::GlowButton;

// Texts as text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The sample card holds an AVI under Normal and a MOV under Manual; later tests pick stream
// indexes 0:0 and 0:2 from them and compare against ffprobe's own listing, so nothing here fixes
// how many streams they hold.
const QString kCard = BRIVAN_TESTCARD_DIR;
const QString kAvi = kCard + "/Normal/FILE240531_123400.AVI";
const QString kMov = kCard + "/Manual/MANU240531_123440.MOV";

// Runs the program, waits at most 60 s and returns only its standard output, trimmed; standard
// error is dropped, so a failing or missing tool gives an empty or partial text rather than an
// error.
QString Output(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// "codec,type,width,height,packets" per stream.
QStringList Streams(const QString& file) {
  // The "file:" prefix makes ffprobe read the argument as a file path even when it starts with "-"
  // or holds a colon. Lines come in stream order, so line n describes stream 0:n. An unreadable
  // file gives an empty list because empty parts are skipped.
  return Output("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                            "stream=codec_type,codec_name,width,height,nb_read_packets", "-of", "csv=p=0",
                            "file:" + file})
      .split('\n', Qt::SkipEmptyParts);
}

// The stream's packets exactly as stored.
QString PacketsMd5(const QString& file, const QString& stream) {
  // Stream copy into the md5 muxer hashes the packets without decoding, so two equal hashes mean
  // the exported stream holds byte-identical packets to the source stream.
  return Output("ffmpeg", {"-v", "error", "-i", "file:" + file, "-map", stream, "-c", "copy", "-f", "md5", "-"});
}

// Sorted by name, so zero-padded stills such as _001 to _300 come back in frame order.
QStringList Files(const QString& dir, const QString& pattern = "*") {
  return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
}

// The ASSERT only ends this helper, not the test, when the file cannot be created. The owner
// execute bit lets the window start the script directly through its shebang line.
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
  // Root ignores permission bits, so for root only the immutable attribute stops writes; that
  // needs chattr and a file system that supports it, otherwise false. For other users the result
  // of dropping the write bit is returned.
  if (geteuid() != 0) return QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
  return QProcess::execute("chattr", {"+i", dir}) == 0;
}
// Clears the immutable attribute before giving write permission back; both are needed before the
// temporary folder can be removed at the end of the test.
void MakeWritable(const QString& dir) {
  if (geteuid() == 0) QProcess::execute("chattr", {"-i", dir});
  QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A tiny file system of its own (root only): a full disk after a few pictures.
struct TinyDisk {
  // Mounting needs root rights; on failure mounted stays false and the test skips rather than
  // writing to the real disk.
  explicit TinyDisk(const QString& dir) : dir(dir) {
    QDir().mkpath(dir);
    mounted = ::mount("tmpfs", dir.toUtf8().constData(), "tmpfs", 0, "size=64k") == 0;
  }
  // A lazy detach, so files still open in the mount do not keep it from being unmounted; nothing
  // is done when the mount never happened.
  ~TinyDisk() {
    if (mounted) ::umount2(dir.toUtf8().constData(), MNT_DETACH);
  }
  QString dir;
  bool mounted = false;
};

// The label as the user reads it: shown, on top of every other widget at
// every point of its text, and its whole text inside it.
testing::AssertionResult SeenWhole(QWidget& window, const QLabel& label) {
  // Checks run from cheapest to costliest, and each failure names its cause in the test output.
  if (!label.isVisible()) return testing::AssertionFailure() << "hidden";
  if (label.text().isEmpty()) return testing::AssertionFailure() << "empty";
  // contentsRect leaves out the frame and margins; the bounding rectangle with word wrap inside
  // that width gives the height the wrapped text needs, so a label too short for a second line
  // fails here.
  const QRect inner = label.contentsRect();
  const QRect text = QFontMetrics(label.font())
                         .boundingRect(inner, static_cast<int>(label.alignment()) | Qt::TextWordWrap, label.text());
  if (!inner.contains(text))
    return testing::AssertionFailure() << "the text needs " << text.width() << " x " << text.height() << ", the label has "
                                       << inner.width() << " x " << inner.height();
  // Samples every second pixel of the text area; childAt gives the topmost widget under each
  // point, so any sibling drawn over part of the text fails the check with that widget's object
  // name.
  for (int y = text.top(); y <= text.bottom(); y += 2) {
    for (int x = text.left(); x <= text.right(); x += 2) {
      const QPoint at = label.mapTo(&window, QPoint(x, y));
      const QWidget* top = window.childAt(at);
      if (top != &label)
        return testing::AssertionFailure() << "at " << at.x() << "," << at.y() << " the user sees "
                                           << (top ? top->objectName().toStdString() : std::string("no widget"));
    }
  }
  return testing::AssertionSuccess();
}

// Sets the current folder for one scope.
struct ScopedCurrent {
  // The old folder is captured before the switch, so the destructor restores it even when the
  // switch failed or a later ASSERT ends the test early.
  explicit ScopedCurrent(const QString& dir) : old(QDir::currentPath()) { ok = QDir::setCurrent(dir); }
  ~ScopedCurrent() { QDir::setCurrent(old); }
  QString old;
  bool ok = false;
};

// Each test gets its own window over a fresh program folder, scripted dialogs, and a watcher that
// answers message boxes so no modal loop blocks the test.
class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = ShownEnglishWindow(exe_);
    w_->JobTool = QStringLiteral(BRIVAN_CLI);  // jobs run under the keeper, as in the installed program
    // Both dialog hooks record the path they were offered and answer with the path the test set
    // beforehand, so proposals_ lists, in order, what every command proposed.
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
    // A message box runs its own event loop; polling every 5 ms from this timer is what notices
    // it, records its text and the job count at that moment, and closes it so the command can go
    // on.
    QObject::connect(&boxWatch_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes_ << box->text();
        countsAtBox_ << w_->RunningThreadsCount();
        box->accept();
      }
    });
    boxWatch_.start();
  }
  // Waits for every job to end before the window and the temporary folders go away.
  void TearDown() override { EXPECT_TRUE(WaitForJobs()); }

  // Besides showing the clip, writes its path into gstrLastFile through WindowProbe, which the
  // commands in these tests then act on.
  void Open(const QString& clip) {
    w_->prShowClipPath(clip);
    WindowProbe::gstrLastFile(*w_) = clip;
  }
  // False after 60 s with jobs still running; callers assert on it.
  bool WaitForJobs() {
    return QTest::qWaitFor([this] { return w_->RunningThreadsCount() == 0; }, 60000);
  }
  // Reads the settings file afresh on each call; the default "?" tells a missing key apart from a
  // stored folder.
  QString Setting(const char* section) const {
    return QString::fromStdString(brivan::settings::IniFile(w_->SettingsPath().toStdString()).ReadString(section, "DIR", "?"));
  }

  // Members go away in reverse order: the watcher stops before the window it reads, and the window
  // goes before the folders it writes into.
  QTemporaryDir exe_, out_;
  std::unique_ptr<TfrmMain> w_;
  QStringList proposals_;
  QString nextFile_, nextFolder_;
  QTimer boxWatch_;
  QStringList boxes_;
  // One entry per recorded box, in the same order as boxes_.
  QList<int> countsAtBox_;
};

}  // namespace

TEST_F(Export, ExportsCopyOneStreamUnchangedAndTheRearOneRemembersItsFolder) {
  Open(kAvi);
  nextFile_ = out_.path() + "/Front.avi";
  w_->btnSaveFront->click();
  nextFile_ = out_.path() + "/Rear.avi";
  w_->btnSaveRear->click();
  // Clicks return at once, so both jobs are still listed here, numbered 1 and 2.
  ASSERT_EQ(WindowProbe::SimpleThreadList(*w_).size(), 2);
  EXPECT_EQ(WindowProbe::SimpleThreadList(*w_)[0]->InternalNumber, 1);
  EXPECT_EQ(WindowProbe::SimpleThreadList(*w_)[1]->InternalNumber, 2);
  Open(kMov);  // the rear export takes any clip
  nextFile_ = out_.path() + "/RearMov.avi";
  w_->btnSaveRear->click();
  ASSERT_TRUE(WaitForJobs());
  EXPECT_TRUE(WindowProbe::SimpleThreadList(*w_).isEmpty());
  // One success box for each of the three exports, and the progress text is cleared afterwards.
  EXPECT_EQ(boxes_, QStringList(3, "Successfully saved !"));
  EXPECT_TRUE(w_->lblMessage->text().isEmpty());

  // For each export, the stream index after "0:" picks the source's line: "0:2".mid(2) is "2", so
  // Rear.avi must hold exactly source stream 2, and its only stream must hash like it.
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
  // The stored export folder keeps a trailing slash.
  EXPECT_EQ(Setting("SAVE"), out_.path() + "/");

  // No job leaves a temporary file behind.
  EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(Export, StillsAreNumberedFromOneCoverAtMostAMinuteAndShowProgress) {
  // A 65 s clip, tiny and at 5 frames a second: a minute of it is 300 stills.
  const QString longClip = out_.path() + "/LONG.1.AVI";
  // 65 s at 5 frames a second is 325 frames; the extra 5 s past a minute lets the 300-still limit
  // show.
  ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=5:duration=65",
                                         "-c:v", "mjpeg", "-y", longClip}),
            0);
  // Records each distinct text of lblMessage, sampled every millisecond, so brief progress reports
  // are caught.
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
  // 60 s × 5 frames a second = 300, not the clip's 325.
  ASSERT_EQ(front.size(), 300);
  EXPECT_EQ(front.first(), "FRONT_LONG_001.jpg");  // the stem ends at the first full stop
  EXPECT_EQ(front.last(), "FRONT_LONG_300.jpg");

  Open(kAvi);
  nextFolder_ = out_.path() + "/rear";
  QDir().mkpath(nextFolder_);
  w_->btnImgSaveRear->click();
  ASSERT_TRUE(WaitForJobs());
  const QStringList rear = Files(nextFolder_);
  // From 1 s in, 9 s remain; 9 × 30 = 270 stills.
  ASSERT_EQ(rear.size(), 270);  // 10 s clip from 1 s in, 30 frames a second
  EXPECT_EQ(rear.first(), "REAR_FILE240531_123400_001.jpg");
  // The rear stills keep the rear stream's 320 × 180 size.
  EXPECT_EQ(QImage(nextFolder_ + "/" + rear.first()).size(), QSize(320, 180));

  EXPECT_EQ(boxes_, QStringList(2, "Successfully saved !"));
  EXPECT_TRUE(w_->lblMessage->text().isEmpty());
  ASSERT_FALSE(shown.filter("Extract continous images from current movie...").isEmpty()) << shown.join('|').toStdString();
  // A progress report carries the caption, a percentage and a frame count joined by a middle dot.
  EXPECT_FALSE(
      shown.filter(QRegularExpression(QString::fromUtf8("^Extract continous images from current movie\\.\\.\\. \\d+% \u00b7 \\d+ frames$")))
          .isEmpty())
      << shown.join('|').toStdString();
  EXPECT_TRUE(QDir(exe_.path() + "/images").exists());
  // One stored folder for both still commands.
  EXPECT_EQ(proposals_, QStringList({QDir::homePath() + "/", out_.path() + "/front"}));
  // The still folder is stored without a trailing slash, unlike the export folder in SAVE.
  EXPECT_EQ(Setting("IMGSAVE"), out_.path() + "/rear");
}

TEST_F(Export, CommandsThatCannotRunSaySoBeforeAnyDialog) {
  const QString other = out_.path() + "/CLIP.MP4";
  QFile::copy(kAvi, other);
  // button is a pointer to a member, so one table can press any of the four buttons on the same
  // window.
  const struct {
    const char* situation;
    QString clip;     // opened first; empty: none
    bool stop;        // then the stop button
    GlowButton* TfrmMain::*button;
    QString message;
  } cases[] = {
      {"no clip", "", false, &TfrmMain::btnSaveFront, "There is no movie playing !"},
      {"no clip", "", false, &TfrmMain::btnSaveRear, "There is no movie playing !"},
      {"no clip", "", false, &TfrmMain::btnImgSaveFront, "There is no movie playing !"},
      {"no clip", "", false, &TfrmMain::btnImgSaveRear, "There is no movie playing !"},
      {"after stop", kAvi, true, &TfrmMain::btnSaveFront, "There is no movie playing !"},
      {"after stop", kAvi, true, &TfrmMain::btnSaveRear, "There is no movie playing !"},
      {"after stop", kAvi, true, &TfrmMain::btnImgSaveFront, "There is no movie playing !"},
      {"after stop", kAvi, true, &TfrmMain::btnImgSaveRear, "There is no movie playing !"},
      {"MOV clip", kMov, false, &TfrmMain::btnSaveFront, "Only the front picture of an AVI clip can be saved."},
      {"MP4 file", other, false, &TfrmMain::btnImgSaveFront, "Images can only be extracted from AVI and MOV clips."},
  };
  nextFile_ = out_.path() + "/Front.avi";
  nextFolder_ = out_.path();
  // boxes_ is emptied per case but proposals_ never is, so a dialog opened in any case fails this
  // and every later case.
  for (const auto& c : cases) {
    boxes_.clear();
    if (!c.clip.isEmpty()) Open(c.clip);
    if (c.stop) QTest::mouseClick(w_->btnStop, Qt::LeftButton);
    GlowButton* button = (*w_).*c.button;
    // A real mouse click rather than click(), so the button has to take the event as a user's
    // press.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.isEmpty(); }, 5000)) << c.situation;
    EXPECT_EQ(boxes_, QStringList{c.message}) << c.situation << " " << button->objectName().toStdString();
    EXPECT_TRUE(proposals_.isEmpty()) << c.situation;
    EXPECT_EQ(w_->RunningThreadsCount(), 0) << c.situation;
  }
  // Only the copied MP4 is left; no command wrote anything.
  EXPECT_EQ(QDir(out_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"CLIP.MP4"});
}

TEST_F(Export, OddPathsAreTakenAsFilesAndRunNothingElse) {
  // Relative paths below resolve inside out_, and the old folder is restored when the test ends.
  const ScopedCurrent current(out_.path());
  ASSERT_TRUE(current.ok);
  // Shell quoting characters, command substitutions and non-ASCII letters; if any path went
  // through a shell, a PWNED file would appear.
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
  // "%d" in the folder name must stay literal and not act as the numbering pattern for the stills.
  nextFolder_ = "-stills 100%d" + odd;
  ASSERT_TRUE(QDir().mkpath(nextFolder_));
  w_->btnImgSaveRear->click();
  ASSERT_TRUE(WaitForJobs());
  EXPECT_EQ(boxes_, QStringList(3, "Successfully saved !"));
  EXPECT_EQ(Streams(nextFile_).size(), 1);
  EXPECT_EQ(Streams("-front" + odd + ".avi").size(), 1);
  const QStringList stills = Files(nextFolder_);
  EXPECT_EQ(stills.size(), 270);
  // The stem keeps every odd character, as the clip name has no full stop before ".AVI".
  EXPECT_EQ(stills.value(0), "REAR_-clip" + odd + "_001.jpg");
  // Nothing but the tool ran: no file appeared anywhere else.
  for (const QString& dir : {out_.path(), exe_.path(), current.old})
    EXPECT_TRUE(QDir(dir).entryList({"PWNED*"}).isEmpty()) << dir.toStdString();
  // The four entries are the card folder, both exports and the stills folder.
  EXPECT_EQ(QDir(out_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 4);
}

TEST_F(Export, MissingToolAndReadOnlyFolderFailInTheCurrentLanguage) {
  Open(kAvi);
  // No tool next to the program and none on the search path.
  {
    // A PATH holding only an empty folder means ffmpeg is found nowhere; the block limits the
    // override to this one export.
    QTemporaryDir emptyPath;
    ScopedEnv path;
  path.Set("PATH", emptyPath.path().toUtf8());
    // Japanese is chosen before the click, so the failure box comes in Japanese along with the
    // tool's system error.
    w_->mnuJapClick();
    nextFile_ = out_.path() + "/Front.avi";
    w_->btnSaveFront->click();
    ASSERT_TRUE(WaitForJobs());
  }
  EXPECT_EQ(boxes_, QStringList{QString::fromUtf8("保存に失敗しました！\nffmpeg: No such file or directory")});

  const QString locked = out_.path() + "/locked";
  QDir().mkpath(locked);
  // Without a locked folder the remaining checks cannot run, so the test stops here.
  if (!MakeReadOnly(locked)) GTEST_SKIP() << "no way to make a folder read-only for this user here";
  w_->mnuKorClick();
  nextFile_ = locked + "/Rear.avi";
  w_->btnSaveRear->click();
  // Results are collected before asserting so MakeWritable always runs; an early return would
  // leave the folder locked and its removal would fail.
  bool ended = WaitForJobs();
  w_->mnuEngClick();
  nextFolder_ = locked;
  w_->btnImgSaveFront->click();
  ended = WaitForJobs() && ended;
  MakeWritable(locked);
  ASSERT_TRUE(ended);
  // An immutable folder refuses root with a different system error than missing permission gives
  // other users.
  const QString denied = geteuid() == 0 ? "Operation not permitted" : "Permission denied";
  // The first box is the Japanese one; the export names the file, the stills command names the
  // folder.
  EXPECT_EQ(boxes_.mid(1), QStringList({QString::fromUtf8("저장에 실패했습니다 !\n") + locked + "/Rear.avi: " + denied,
                                        "Failed to save !\n" + locked + ": " + denied}));
  EXPECT_TRUE(Files(locked).isEmpty());
}

TEST_F(Export, JobsAreNumberedByTheRunningCountAndCanBeStopped) {
  // A stand-in tool next to the program: it finishes once the ".go"
  // companion of the file the user chose appears (or after 20 s), and writes
  // nothing meanwhile. It is handed the temporary name, ".A.avi.<tag>.part".
  WriteTool(exe_.path() + "/env/ffmpeg",
            "#!/bin/sh\n"
            "for a in \"$@\"; do prev=\"$cur\"; cur=\"$a\"; done\n"
            "out=\"${prev#file:}\"\n"
            "name=$(basename \"$out\"); name=${name#.}; name=${name%.*.part}\n"
            "go=\"$(dirname \"$out\")/$name.go\"\n"
            "n=0; while [ ! -e \"$go\" ] && [ $n -lt 1000 ]; do sleep 0.02; n=$((n+1)); done\n"
            "echo done > \"$out\"\n");
  // release("A") creates out_/A.avi.go; the script turns ".A.avi.<tag>.part" into "A.avi" by
  // stripping the leading dot and the tag suffix, then waits at most 1000 × 0.02 s = 20 s for that
  // file.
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
  // Only A's job ends; B keeps waiting for its own file.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->RunningThreadsCount() == 1; }, 10000));
  EXPECT_EQ(WindowProbe::SimpleThreadList(*w_), QList<brivan::exporting::TRunConsoleAndCaptureThread*>{b.data()});
  EXPECT_EQ(countsAtBox_, QList<int>{2});  // the job still counts while its message is open
  EXPECT_TRUE(QTest::qWaitFor([&] { return a.isNull(); }, 5000));  // it deleted itself

  // With one job running, the next one is numbered 2 again.
  nextFile_ = out_.path() + "/C.avi";
  w_->btnSaveFront->click();
  ASSERT_EQ(WindowProbe::SimpleThreadList(*w_).size(), 2);
  auto* c = WindowProbe::SimpleThreadList(*w_)[1];
  EXPECT_EQ(c->InternalNumber, 2);  // the count, not a serial number
  // The window keeps the process id of its newest job, here C's.
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::gstrPIDParent(*w_) == QString::number(c->ProcessId()); }, 5000));

  // Ids that belong to no running job are left alone.
  for (const QString& id : {QString("0"), QString("abc"), QString(""), QString::number(getpid())})
    w_->prKillProcessByPID(id);
  // None of those ids stopped a job.
  EXPECT_EQ(w_->RunningThreadsCount(), 2);
  // Stopping C makes its job report failure; the boxes then come in the order A, C, B.
  w_->prKillProcessByPID(WindowProbe::gstrPIDParent(*w_));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->RunningThreadsCount() == 1; }, 5000));
  release("B");
  ASSERT_TRUE(WaitForJobs());
  EXPECT_EQ(boxes_, QStringList({"Successfully saved !", "Failed to save !\nexit code 130", "Successfully saved !"}));
  // The stopped job's file is gone, temporary name and all.
  EXPECT_EQ(QDir(out_.path()).entryList({"*.avi", "*.part"}, QDir::Files | QDir::Hidden), QStringList({"A.avi", "B.avi"}));
}

TEST_F(Export, AJobOutlivesItsWindow) {
  // The script waits 0.3 s before writing, so the window can be destroyed while the job still
  // runs.
  WriteTool(exe_.path() + "/env/ffmpeg",
            "#!/bin/sh\nfor a in \"$@\"; do prev=\"$cur\"; cur=\"$a\"; done\nsleep 0.3\necho done > \"${prev#file:}\"\n");
  Open(kAvi);
  nextFile_ = out_.path() + "/Front.avi";
  w_->btnSaveFront->click();
  QPointer<brivan::exporting::TRunConsoleAndCaptureThread> job = WindowProbe::SimpleThreadList(*w_).value(0);
  ASSERT_TRUE(job);
  // Destroying the window while the job runs; the job must still finish, write the file and delete
  // itself, with no box shown.
  w_.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return job.isNull(); }, 5000));
  EXPECT_TRUE(QFile::exists(nextFile_));
  EXPECT_TRUE(boxes_.isEmpty());
  // A new window so TearDown has one to wait on.
  w_ = std::make_unique<TfrmMain>(exe_.path());  // for the fixture's end
}

TEST_F(Export, ProgressStaysInSightAndWholeInEveryLayoutAndLanguage) {
  // A stand-in tool that reports its progress as FFmpeg does, every 50 ms,
  // until the test lets it finish.
  const QString go = out_.path() + "/go";
  // The tool reads the go file's path from this variable and keeps reporting until that file
  // exists.
  ScopedEnv goEnv;
  goEnv.Set("TOOL_GO", go.toUtf8());
  // Each round prints frame n × 3 and out_time_us n × 100000; at n = 10 that is frame 30 at 1 s of
  // the 65 s Duration line.
  WriteTool(exe_.path() + "/env/ffmpeg",
            "#!/bin/sh\n"
            "for a in \"$@\"; do prev=\"$cur\"; cur=\"$a\"; done\n"
            "out=\"${prev#file:}\"\n"
            "echo '  Duration: 00:01:05.00, start: 0.000000, bitrate: 9 kb/s' >&2\n"
            "n=0; while [ ! -e \"$TOOL_GO\" ] && [ $n -lt 1000 ]; do\n"
            "  n=$((n+1)); printf 'frame=%d\\nout_time_us=%d\\nprogress=continue\\n' $((n*3)) $((n*100000)); sleep 0.05\n"
            "done\n"
            "case \"$out\" in *%03d*) echo x > \"$(dirname \"$out\")/FRONT_x_001.jpg\" ;; *) echo x > \"$out\" ;; esac\n");
  Open(kAvi);
  // The rear buttons are enabled before the layouts that press btnSwitch and btnMaxRear.
  w_->prEnableRearButtons(true);
  const auto click = [](QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); };
  // Each layout is entered and left again, so every language meets every layout starting from the
  // normal one; Escape leaves the enlarged views.
  const struct {
    const char* name;
    bool enlarged;
    std::function<void()> enter, leave;
  } layouts[] = {
      {"normal", false, [] {}, [] {}},
      {"swapped", false, [&] { click(w_->btnSwitch); }, [&] { click(w_->btnSwitch); }},
      {"front enlarged", true, [&] { click(w_->btnMaxFront); }, [&] { QTest::keyClick(w_.get(), Qt::Key_Escape); }},
      {"rear enlarged", true, [&] { click(w_->btnMaxRear); }, [&] { QTest::keyClick(w_.get(), Qt::Key_Escape); }},
  };
  const struct {
    const char* code;
    std::function<void()> choose;
    QString stills, frames;
  } languages[] = {
      {"ENG", [&] { w_->mnuEngClick(); }, "Extract continous images from current movie...", "frames"},
      {"JAP", [&] { w_->mnuJapClick(); }, QString::fromUtf8("ビデオファイルからイメージを抽出します。"),
       QString::fromUtf8("フレーム")},
      {"KOR", [&] { w_->mnuKorClick(); }, QString::fromUtf8("파일에서 이미지 추출중..."), QString::fromUtf8("프레임")},
  };
  QDir().mkpath(out_.path() + "/stills");
  // One pass with a still job, one with an export; removing the go file first keeps each tool
  // reporting until the pass ends.
  for (const bool stills : {true, false}) {
    QFile::remove(go);
    if (stills) {
      nextFolder_ = out_.path() + "/stills";
      click(w_->btnImgSaveFront);
    } else {
      nextFile_ = out_.path() + "/Front.avi";
      click(w_->btnSaveFront);
    }
    ASSERT_EQ(w_->RunningThreadsCount(), 1);
    for (const auto& lang : languages) {
      lang.choose();
      // The export shows the button's hint, "Save front file" in English.
      const QString caption = stills ? lang.stills : w_->TextOf(148);
      for (const auto& layout : layouts) {
        layout.enter();
        // The layout is really in effect before the label is judged.
        ASSERT_EQ(w_->IsMaxView(), layout.enlarged) << layout.name;
        // The next report shows in the current language, with both figures.
        const bool reported = QTest::qWaitFor(
            [&] {
              const QString text = w_->lblMessage->text();
              return text.startsWith(caption) && text.contains('%') && text.endsWith(lang.frames);
            },
            5000);
        EXPECT_TRUE(reported) << lang.code << ", " << layout.name << ": " << w_->lblMessage->text().toStdString();
        EXPECT_TRUE(SeenWhole(*w_, *w_->lblMessage)) << lang.code << ", " << layout.name << ": " << w_->lblMessage->text().toStdString();
        layout.leave();
      }
    }
    // English again before the job ends, so the success box is in English.
    w_->mnuEngClick();
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(WaitForJobs());
  }
  EXPECT_EQ(boxes_, QStringList(2, "Successfully saved !"));
  EXPECT_TRUE(w_->lblMessage->text().isEmpty());
}

TEST_F(Export, AFullDiskFailsWithTheToolsReasonAndLeavesNoFile) {
  // A 64 KiB tmpfs that fills after a few pictures.
  const TinyDisk disk(out_.path() + "/full");
  if (!disk.mounted) GTEST_SKIP() << "mounting a file system needs root";
  Open(kAvi);
  // 270 pictures of the rear camera do not fit in 64 KiB, nor does its stream.
  nextFolder_ = disk.dir;
  QTest::mouseClick(w_->btnImgSaveRear, Qt::LeftButton, {}, w_->btnImgSaveRear->rect().center());
  ASSERT_TRUE(WaitForJobs());
  nextFile_ = disk.dir + "/Rear.avi";
  QTest::mouseClick(w_->btnSaveRear, Qt::LeftButton, {}, w_->btnSaveRear->rect().center());
  ASSERT_TRUE(WaitForJobs());
  // Both commands pass on the system's reason for the failure.
  EXPECT_EQ(boxes_, QStringList(2, "Failed to save !\nNo space left on device"));
  // Neither command leaves a picture or a partial file on the full disk.
  EXPECT_EQ(QDir(disk.dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(Export, StillsOfAClipShorterThanASecondFailAsNothingWasWritten) {
  // 0.6 s at 5 frames a second is 3 frames, all inside the first second that the stills skip.
  const QString shortClip = out_.path() + "/SHORT.AVI";
  ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=5:duration=0.6",
                                         "-c:v", "mjpeg", "-y", shortClip}),
            0);
  Open(shortClip);
  nextFolder_ = out_.path() + "/stills";
  QDir().mkpath(nextFolder_);
  QTest::mouseClick(w_->btnImgSaveFront, Qt::LeftButton, {}, w_->btnImgSaveFront->rect().center());
  ASSERT_TRUE(WaitForJobs());
  EXPECT_EQ(boxes_, QStringList{"Failed to save !\nThe clip has no pictures after its first second, so no images "
                                "were written."});
  // The failure leaves the chosen folder empty.
  EXPECT_EQ(QDir(nextFolder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}
