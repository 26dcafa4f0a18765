// What a job leaves behind: its output under a temporary name until it
// succeeded, then in place; nothing after a failure; and the verdict the user
// reads, from the exit code, the tool's words and the files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "export/console_job.h"
#include "export/export_result.h"
#include "export/job_output.h"

using namespace brivan::exporting;

namespace {

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

using TKind = TJobOutput::TKind;
using TOutcome = TJobOutput::TOutcome;

}  // namespace

TEST(JobOutput, AFileTakesItsNameOnlyWhenTheToolSucceeded) {
  const struct {
    bool toolSucceeded;
    QByteArray written;
    TOutcome outcome;
    QByteArray left;  // at the chosen name afterwards; it held "old" before
  } cases[] = {
      {true, "new", TOutcome::Kept, "new"},
      {false, "half", TOutcome::Removed, "old"},
      {true, "", TOutcome::NothingWritten, "old"},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString target = dir.path() + "/Front.avi";
    Write(target, "old");
    QString error;
    std::unique_ptr<TJobOutput> out = TJobOutput::Create(TKind::File, target, &error);
    ASSERT_TRUE(out) << error.toStdString();
    // Beside the chosen file, hidden, and never a name that passes for a clip.
    EXPECT_EQ(QFileInfo(out->WritePath()).absolutePath(), dir.path());
    EXPECT_TRUE(QFileInfo(out->WritePath()).fileName().startsWith(".Front.avi."));
    EXPECT_TRUE(out->WritePath().endsWith(".part"));
    Write(out->WritePath(), c.written);
    out->Finish(c.toolSucceeded);
    EXPECT_EQ(out->Outcome(), c.outcome) << c.written.constData();
    EXPECT_EQ(Read(target), c.left) << c.written.constData();
    EXPECT_EQ(Entries(dir.path()), QStringList{"Front.avi"}) << c.written.constData();
  }
}

TEST(JobOutput, StillsJoinTheChosenFolderOnlyWhenTheToolSucceeded) {
  for (const bool succeeded : {true, false}) {
    QTemporaryDir dir;
    Write(dir.path() + "/FRONT_A_001.jpg", "old 1");
    Write(dir.path() + "/mine.txt", "the user's");
    QString error;
    std::unique_ptr<TJobOutput> out = TJobOutput::Create(TKind::Stills, dir.path(), &error);
    ASSERT_TRUE(out) << error.toStdString();
    EXPECT_EQ(QFileInfo(out->WritePath()).absolutePath(), dir.path());
    Write(out->WritePath() + "/FRONT_A_001.jpg", "new 1");
    Write(out->WritePath() + "/FRONT_A_002.jpg", "new 2");
    Write(out->WritePath() + "/FRONT_A_003.jpg", "");  // cut off before its first byte
    out->Finish(succeeded);
    if (succeeded) {
      EXPECT_EQ(out->Outcome(), TOutcome::Kept);
      EXPECT_EQ(out->FilesKept(), 2);
      EXPECT_EQ(Entries(dir.path()), QStringList({"FRONT_A_001.jpg", "FRONT_A_002.jpg", "mine.txt"}));
      EXPECT_EQ(Read(dir.path() + "/FRONT_A_001.jpg"), "new 1");
    } else {
      EXPECT_EQ(out->Outcome(), TOutcome::Removed);
      EXPECT_EQ(Entries(dir.path()), QStringList({"FRONT_A_001.jpg", "mine.txt"}));
      EXPECT_EQ(Read(dir.path() + "/FRONT_A_001.jpg"), "old 1");
    }
  }

  // A tool that ran well and wrote no picture (a clip shorter than a second).
  QTemporaryDir dir;
  std::unique_ptr<TJobOutput> out = TJobOutput::Create(TKind::Stills, dir.path(), nullptr);
  ASSERT_TRUE(out);
  out->Finish(true);
  EXPECT_EQ(out->Outcome(), TOutcome::NothingWritten);
  EXPECT_TRUE(Entries(dir.path()).isEmpty());
}

TEST(JobOutput, WhatCannotBeMadeOrWasNeverFinishedLeavesNothing) {
  QTemporaryDir dir;
  QString error;
  EXPECT_FALSE(TJobOutput::Create(TKind::File, dir.path() + "/no/such/x.avi", &error));
  EXPECT_EQ(error, dir.path() + "/no/such/x.avi: No such file or directory");
  EXPECT_FALSE(TJobOutput::Create(TKind::Stills, dir.path() + "/none", &error));
  EXPECT_EQ(error, dir.path() + "/none: No such file or directory");

  // A job that never reached its end (the program could not start).
  for (const TKind kind : {TKind::File, TKind::Stills}) {
    auto out = TJobOutput::Create(kind, kind == TKind::File ? dir.path() + "/x.avi" : dir.path(), nullptr);
    ASSERT_TRUE(out);
    EXPECT_FALSE(Entries(dir.path()).isEmpty());
    out.reset();
    EXPECT_TRUE(Entries(dir.path()).isEmpty());
  }
}

TEST(ExportResult, JudgedByExitCodeTheToolsWordsAndTheFiles) {
  const struct {
    TKind kind;
    const char* program;
    const char* script;  // $1 is where the job writes
    TExportResult::TKind result;
    const char* reason;  // {target} is the chosen file or folder
  } cases[] = {
      {TKind::File, "sh", "printf clip > \"$1\"", TExportResult::TKind::Saved, ""},
      {TKind::Stills, "sh", "printf jpg > \"$1/F_001.jpg\"", TExportResult::TKind::Saved, ""},
      // Exit 0 and no file: a clip shorter than the second the stills start at.
      {TKind::Stills, "sh", "echo 'frame=0'; echo 'progress=end'", TExportResult::TKind::NothingWritten, ""},
      {TKind::File, "sh", "exit 0", TExportResult::TKind::NothingWritten, ""},
      // Stills on a full disk: the reason, not the log's note after it.
      {TKind::Stills, "sh",
       "printf jpg > \"$1/F_001.jpg\"; echo 'av_interleaved_write_frame(): No space left on device' >&2;"
       "echo '    Last message repeated 2 times' >&2; echo 'Conversion failed!' >&2; exit 1",
       TExportResult::TKind::Failed, "No space left on device"},
      // An export on a full disk ends with 0 and a broken file.
      {TKind::File, "sh",
       "printf half > \"$1\"; echo \"Error writing trailer of file:$1: No space left on device\" >&2;"
       "echo \"Error closing file file:$1: No space left on device\" >&2",
       TExportResult::TKind::Failed, "No space left on device"},
      // The user reads the folder chosen, never our temporary one.
      {TKind::Stills, "sh", "echo \"[image2 @ 0x55d0c0e0] Could not open file : file:$1/F_001.jpg\" >&2; exit 1",
       TExportResult::TKind::Failed, "Could not open file : {target}/F_001.jpg"},
      {TKind::File, "sh", "exit 3", TExportResult::TKind::Failed, "exit code 3"},
      {TKind::File, "no-such-tool-here", "", TExportResult::TKind::Failed,
       "no-such-tool-here: No such file or directory"},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString target = c.kind == TKind::File ? dir.path() + "/Front.avi" : dir.path();
    const std::shared_ptr<TJobOutput> output = TJobOutput::Create(c.kind, target, nullptr);
    ASSERT_TRUE(output);
    bool done = false;
    TExportResult result;
    new TRunConsoleAndCaptureThread(
        1, c.program, {"-c", c.script, "sh", output->WritePath()},
        [&](TRunConsoleAndCaptureThread* job, int) {
          result = ExportResultOf(*job, output.get());
          done = true;
        },
        {}, {}, nullptr, {}, [output](TRunConsoleAndCaptureThread* job) { output->Finish(ToolSucceeded(*job)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << c.script;
    EXPECT_EQ(result.kind, c.result) << c.script;
    EXPECT_EQ(result.reason, QString(c.reason).replace("{target}", target)) << c.script;
    // Only a saved job leaves anything, and never a temporary name.
    const QStringList left = Entries(dir.path());
    if (c.result == TExportResult::TKind::Saved)
      EXPECT_EQ(left, QStringList{c.kind == TKind::File ? "Front.avi" : "F_001.jpg"}) << c.script;
    else
      EXPECT_TRUE(left.isEmpty()) << c.script << ": " << left.join(' ').toStdString();
  }
}
