// Closing the window while a stream export, stills, an evidence package or a
// repaired copy are being made: the question it asks, and each answer (wait,
// cancel, keep running after the window closes) with the real tools, clicked
// as the user clicks. Each job's tool is held by a gate until the test lets it go, so the
// window is closed while the job certainly runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/frmMain.h"
#include "shown_window.h"
#include "support/damaged_clips.h"
#include "support/scoped_env.h"
#include "widgets/glow_button.h"
#include "window_probe.h"

using brivan::app::TfrmMain;

namespace {

const QString kAvi = QStringLiteral(BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123400.AVI");

enum class Kind { File, Stills, Evidence };
enum class Answer { Wait, Cancel, Keep };

const char* Name(Kind k) { return k == Kind::File ? "file" : k == Kind::Stills ? "stills" : "evidence"; }
const char* Name(Answer a) { return a == Answer::Wait ? "wait" : a == Answer::Cancel ? "cancel" : "keep"; }

// A tool that waits for `gate` to exist, then becomes `real` with the same arguments.
void WriteGatedTool(const QString& path, const QString& gate, const QString& real) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QString("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.02; done\nexec '%2' \"$@\"\n").arg(gate, real).toUtf8());
  f.close();
  f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// The processes whose command line names `text` (our temporary folders).
QStringList ProcessesNaming(const QString& text) {
  QStringList found;
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    pid.toLongLong(&number);
    if (!number) continue;
    QFile cmdline("/proc/" + pid + "/cmdline");
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = cmdline.readAll();
    if (line.contains(text.toUtf8())) found << pid + " " + QString::fromUtf8(line).replace(QChar(0), ' ');
  }
  return found;
}

// Every file and folder under `dir` whose name starts with a full stop.
QStringList HiddenUnder(const QString& dir) {
  QStringList hidden;
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (it.fileName().startsWith('.')) hidden << it.filePath();
  }
  return hidden;
}

int RunIn(const QString& program, const QStringList& args, const QString& dir = QString()) {
  QProcess p;
  if (!dir.isEmpty()) p.setWorkingDirectory(dir);
  p.start(program, args);
  p.waitForFinished(60000);
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class ClosingWithJobs : public ::testing::TestWithParam<std::tuple<Kind, Answer>> {
 protected:
  void SetUp() override {
    gate_ = out_.path() + "/go";
    QDir().mkpath(exe_.path() + "/env");
    WriteGatedTool(exe_.path() + "/env/ffmpeg", gate_, "/usr/bin/ffmpeg");
    WriteGatedTool(out_.path() + "/evidence-tool", gate_, BRIVAN_CLI);
    // The folders chosen last, where the folder dialogs open.
    QFile ini(exe_.path() + "/env/conf.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[IMGSAVE]\nDIR=" + QFile::encodeName(out_.path() + "/stills") + "\n[EVIDENCE]\nDIR=" +
              QFile::encodeName(out_.path()) + "\n");
    ini.close();
    QDir().mkpath(out_.path() + "/stills");
    w_ = MakeWindow();
    // Answers every other message box, noting its text.
    boxWatch_.setInterval(10);
    QObject::connect(&boxWatch_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box && box->objectName() != "boxJobsRunning") {
        boxes_ << box->text();
        box->accept();
      }
    });
    boxWatch_.start();
  }
  void TearDown() override {
    Release();
    // Whatever happened, nothing of the test goes on running.
    EXPECT_TRUE(QTest::qWaitFor([this] { return ProcessesNaming(out_.path()).isEmpty(); }, 20000));
  }

  std::unique_ptr<TfrmMain> MakeWindow() {
    auto w = ShownEnglishWindow(exe_);
    w->JobTool = QStringLiteral(BRIVAN_CLI);
    w->EvidenceTool = out_.path() + "/evidence-tool";
    return w;
  }

  // The file or folder dialog the job asks with, answered as the user does.
  // A folder dialog opens in the folder chosen last (the settings say which:
  // out_ for packages, its stills folder for stills), and Choose takes it;
  // a dialog showing any other folder is not answered. The save dialog gets
  // the file's name typed into its field, then Save. One thing a turn: the
  // name completer's list is closed first.
  static void AnswerFileDialog(const QString& answer) {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* edit = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>("buttonBox") : nullptr;
    if (!edit || !buttons) return;
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
      return;
    }
    const bool save = dialog->acceptMode() == QFileDialog::AcceptSave;
    if (!save && (dialog->directory().absolutePath() != answer || !edit->text().isEmpty())) return;
    if (save && edit->text() != answer) {
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(edit, answer);
      return;
    }
    QPushButton* accept = buttons->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Open);
    if (accept && accept->isEnabled()) QTest::mouseClick(accept, Qt::LeftButton);
  }

  void Start(Kind kind) {
    w_->prShowClipPath(kAvi);
    WindowProbe::gstrLastFile(*w_) = kAvi;
    QDir().mkpath(out_.path() + "/stills");
    const QString answer = kind == Kind::File     ? out_.path() + "/Front.avi"
                           : kind == Kind::Stills ? out_.path() + "/stills"
                                                  : out_.path();
    QTimer dialogs;
    dialogs.setInterval(20);
    QObject::connect(&dialogs, &QTimer::timeout, [&] { AnswerFileDialog(answer); });
    dialogs.start();
    if (kind == Kind::File) QTest::mouseClick(w_->btnSaveFront, Qt::LeftButton);
    if (kind == Kind::Stills) QTest::mouseClick(w_->btnImgSaveFront, Qt::LeftButton);
    if (kind == Kind::Evidence) w_->prSaveEvidencePackage(kAvi);
  }
  void Release() { QFile(gate_).open(QIODevice::WriteOnly); }

  // Clicks the window's close button, and `answer` in the question it asks;
  // returns the question's text.
  QString CloseAndAnswer(const char* button) {
    QString asked;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      auto* b = box->findChild<QPushButton*>(button);
      if (!b) return;
      answer.stop();
      asked = box->text();
      QTest::mouseClick(b, Qt::LeftButton);
    });
    answer.start();
    QTest::mouseClick(w_->btnClose, Qt::LeftButton);
    answer.stop();
    return asked;
  }

  // What the finished job left where the user asked for it.
  void ExpectWhole(Kind kind) {
    if (kind == Kind::File) {
      // Every packet of the front stream, as stored in the clip.
      const auto md5 = [](const QString& file, const QString& stream) {
        QProcess p;
        p.start("ffmpeg", {"-v", "error", "-i", "file:" + file, "-map", stream, "-c", "copy", "-f", "md5", "-"});
        p.waitForFinished(60000);
        return p.readAllStandardOutput().trimmed();
      };
      EXPECT_EQ(md5(out_.path() + "/Front.avi", "0:0"), md5(kAvi, "0:0"));
    } else if (kind == Kind::Stills) {
      EXPECT_EQ(QDir(out_.path() + "/stills").entryList(QDir::Files).size(), 270);
    } else {
      const QString package = out_.path() + "/FILE240531_123400 evidence";
      EXPECT_EQ(RunIn("sha256sum", {"--quiet", "-c", "SHA256SUMS"}, package), 0) << "the package does not check";
    }
  }
  void ExpectNothingMade() {
    EXPECT_FALSE(QFile::exists(out_.path() + "/Front.avi"));
    EXPECT_TRUE(QDir(out_.path() + "/stills").isEmpty());
    EXPECT_FALSE(QFile::exists(out_.path() + "/FILE240531_123400 evidence"));
  }

  QTemporaryDir exe_, out_;
  QTimer boxWatch_;
  QStringList boxes_;
  QString gate_;
  std::unique_ptr<TfrmMain> w_;
};

TEST_P(ClosingWithJobs, EachAnswerLeavesNothingHiddenNorRunning) {
  const auto [kind, answer] = GetParam();
  Start(kind);
  ASSERT_EQ(w_->OpenJobsCount(), 1);
  if (kind == Kind::Evidence && answer == Answer::Cancel) {
    // Cancelled in the middle of its work, with its hidden folder made.
    Release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !HiddenUnder(out_.path()).isEmpty(); }, 20000));
  }

  const char* button = answer == Answer::Wait ? "btnJobsWait" : answer == Answer::Cancel ? "btnJobsCancel" : "btnJobsKeep";
  EXPECT_EQ(CloseAndAnswer(button), "Jobs running: 1. Closing the window would end them.");

  switch (answer) {
    case Answer::Wait:
      // Open while the job runs, closed once it has ended.
      EXPECT_TRUE(w_->isVisible());
      EXPECT_EQ(w_->lblMessage->text(), "The window closes when the jobs end");
      Release();
      ASSERT_TRUE(QTest::qWaitFor([this] { return !w_->isVisible(); }, 60000));
      EXPECT_EQ(w_->OpenJobsCount(), 0);
      ExpectWhole(kind);
      EXPECT_EQ(boxes_, QStringList());  // the user asked to close: a job that succeeded says nothing
      break;
    case Answer::Cancel:
      ASSERT_TRUE(QTest::qWaitFor([this] { return !w_->isVisible(); }, 20000));
      ExpectNothingMade();
      EXPECT_EQ(boxes_, QStringList());
      break;
    case Answer::Keep: {
      // Closed at once; the job goes on without the window.
      EXPECT_FALSE(w_->isVisible());
      EXPECT_FALSE(ProcessesNaming(out_.path()).isEmpty());
      Release();
      ASSERT_TRUE(QTest::qWaitFor([this] { return ProcessesNaming(out_.path()).isEmpty(); }, 60000))
          << ProcessesNaming(out_.path()).join('\n').toStdString();
      ExpectWhole(kind);
      // The next start says what came of it.
      w_.reset();
      w_ = MakeWindow();
      const QString target = kind == Kind::File     ? out_.path() + "/Front.avi"
                             : kind == Kind::Stills ? out_.path() + "/stills"
                                                    : out_.path() + "/FILE240531_123400 evidence";
      EXPECT_EQ(w_->lblMessage->text(), "Finished after the window closed: " + target);
      break;
    }
  }
  EXPECT_TRUE(QTest::qWaitFor([this] { return ProcessesNaming(out_.path()).isEmpty(); }, 20000))
      << ProcessesNaming(out_.path()).join('\n').toStdString();
  EXPECT_EQ(HiddenUnder(out_.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(EveryJobAndAnswer, ClosingWithJobs,
                         ::testing::Combine(::testing::Values(Kind::File, Kind::Stills, Kind::Evidence),
                                            ::testing::Values(Answer::Wait, Answer::Cancel, Answer::Keep)),
                         [](const auto& info) {
                           return std::string(Name(std::get<0>(info.param))) + "_" + Name(std::get<1>(info.param));
                         });

// The question's fourth answer leaves the window open and the job running.
TEST_F(ClosingWithJobs, DontCloseKeepsTheWindowAndItsJob) {
  Start(Kind::File);
  CloseAndAnswer("btnJobsDontClose");
  EXPECT_TRUE(w_->isVisible());
  EXPECT_EQ(w_->OpenJobsCount(), 1);
  Release();
  ASSERT_TRUE(QTest::qWaitFor([this] { return w_->OpenJobsCount() == 0; }, 60000));
  EXPECT_TRUE(w_->isVisible());
  ExpectWhole(Kind::File);
  EXPECT_EQ(boxes_, QStringList({"Successfully saved !"}));
}

// A repaired copy being written when the window closes: no keeper runs a
// repair, so "keep" waits for it like "wait"; "cancel" stops it and leaves
// neither the copy nor its hidden file.
TEST_F(ClosingWithJobs, ARepairIsWaitedForOrCancelledAndNeverLeftHalfWritten) {
  WriteGatedTool(out_.path() + "/repair-tool", gate_, BRIVAN_CLI);
  // An ffmpeg that begins the copy and then takes its time, until the gate
  // opens a second time.
  QDir().mkpath(out_.path() + "/bin");
  {
    QFile f(out_.path() + "/bin/ffmpeg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QString("#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\nprintf RIFF > \"${last#file:}\"\n"
                    "while [ ! -e '%1.again' ]; do sleep 0.02; done\nrm -f \"${last#file:}\"\nexec /usr/bin/ffmpeg \"$@\"\n")
                .arg(gate_)
                .toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
  }
  ScopedEnv path;
  path.Set("PATH", QFile::encodeName(out_.path() + "/bin:") + qgetenv("PATH"));
  const QString clip = out_.path() + "/cut.AVI";
  brivan::testing::WriteFile(clip.toStdString(), brivan::testing::CutAt(kAvi.toStdString(), 60));
  for (const char* button : {"btnJobsCancel", "btnJobsKeep"}) {
    SCOPED_TRACE(button);
    QFile::remove(gate_);
    const QString copy = out_.path() + "/copy " + button + ".AVI";
    w_->RepairTool = out_.path() + "/repair-tool";
    // The save dialog, answered by typing the copy's name.
    QTimer typing;
    typing.setInterval(20);
    QObject::connect(&typing, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      auto* edit = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
      if (!edit) return;
      if (edit->text() != copy) {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, copy);
      }
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      QTest::keyClick(edit, Qt::Key_Return);
    });
    typing.start();
    w_->prRepairCopy(clip);
    typing.stop();
    ASSERT_TRUE(w_->RepairRunning());
    ASSERT_EQ(w_->OpenJobsCount(), 1);
    if (QString(button) == "btnJobsCancel") {
      // Cancelled in the middle of the copy, its hidden file begun.
      Release();
      ASSERT_TRUE(QTest::qWaitFor([this] { return !HiddenUnder(out_.path()).isEmpty(); }, 20000));
    }
    EXPECT_EQ(CloseAndAnswer(button), "Jobs running: 1. Closing the window would end them.");
    if (QString(button) == "btnJobsCancel") {
      ASSERT_TRUE(QTest::qWaitFor([this] { return !w_->isVisible(); }, 20000));
      EXPECT_FALSE(QFile::exists(copy));
    } else {
      EXPECT_TRUE(w_->isVisible());
      EXPECT_EQ(w_->lblMessage->text(), "The window closes when the jobs end");
      Release();
      QFile(gate_ + ".again").open(QIODevice::WriteOnly);
      ASSERT_TRUE(QTest::qWaitFor([this] { return !w_->isVisible(); }, 60000));
      EXPECT_TRUE(QFile::exists(copy));
    }
    EXPECT_TRUE(QTest::qWaitFor([this] { return ProcessesNaming(out_.path()).isEmpty(); }, 20000))
        << ProcessesNaming(out_.path()).join('\n').toStdString();
    EXPECT_EQ(HiddenUnder(out_.path()), QStringList());
    EXPECT_EQ(boxes_, QStringList());
    w_.reset();
    w_ = MakeWindow();
  }
}

}  // namespace
