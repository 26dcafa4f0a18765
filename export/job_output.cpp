// Temporary names for what a job writes, and putting them in place or away.
#include "export/job_output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivan::exporting {

namespace {

QString SystemErrorText(int err) {
  char buf[256];
  return QString::fromLocal8Bit(::strerror_r(err, buf, sizeof buf));
}

// Six letters and digits, so that two jobs never share a name.
QString RandomTag() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString tag;
  for (int i = 0; i < 6; ++i) tag += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
  return tag;
}

// The folder part of a path with its slash, "" for a bare name (the current folder).
QString FolderOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : path.left(slash + 1);
}

// A new file of our own, hidden, beside `target`: ".<name>.<tag>.part". Made
// with the mode an ordinary new file gets, so the file the user keeps reads
// like any other. Empty with `err` set when it cannot be made.
QString MakeTemporaryFile(const QString& target, int& err) {
  const QString name = QFileInfo(target).fileName();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString path = FolderOf(target) + QLatin1Char('.') + name + QLatin1Char('.') + RandomTag() +
                         QLatin1String(".part");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    err = errno;
    if (err != EEXIST) return QString();
  }
  return QString();
}

// A new folder of our own inside `folder`: ".stills.<tag>.part".
QString MakeTemporaryFolder(const QString& folder, int& err) {
  QString base = folder;
  if (!base.isEmpty() && !base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString path = base + QLatin1String(".stills.") + RandomTag() + QLatin1String(".part");
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return path;
    err = errno;
    if (err != EEXIST) return QString();
  }
  return QString();
}

// rename(2): replaces an existing file of that name in one step.
bool RenameOver(const QString& from, const QString& to, int& err) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
  err = errno;
  return false;
}

}  // namespace

TJobOutput::TJobOutput(TKind kind, QString target, QString writePath)
    : kind_(kind), target_(std::move(target)), writePath_(std::move(writePath)) {}

std::unique_ptr<TJobOutput> TJobOutput::Create(TKind kind, const QString& target, QString* error) {
  int err = 0;
  const QString writePath = kind == TKind::File ? MakeTemporaryFile(target, err) : MakeTemporaryFolder(target, err);
  if (writePath.isEmpty()) {
    if (error) *error = target + QLatin1String(": ") + SystemErrorText(err ? err : EEXIST);
    return nullptr;
  }
  return std::unique_ptr<TJobOutput>(new TJobOutput(kind, target, writePath));
}

std::unique_ptr<TJobOutput> TJobOutput::Adopt(TKind kind, const QString& target, const QString& writePath) {
  return std::unique_ptr<TJobOutput>(new TJobOutput(kind, target, writePath));
}

TJobOutput::~TJobOutput() {
  if (outcome_ == TOutcome::Pending) Discard();
}

void TJobOutput::Finish(bool toolSucceeded) {
  if (outcome_ != TOutcome::Pending) return;
  if (!toolSucceeded) {
    Discard();
    outcome_ = TOutcome::Removed;
    return;
  }
  if (kind_ == TKind::File)
    KeepFile();
  else
    KeepStills();
}

void TJobOutput::KeepFile() {
  if (QFileInfo(writePath_).size() <= 0) {
    Discard();
    outcome_ = TOutcome::NothingWritten;
    return;
  }
  int err = 0;
  if (!RenameOver(writePath_, target_, err)) {
    error_ = target_ + QLatin1String(": ") + SystemErrorText(err);
    Discard();
    outcome_ = TOutcome::NotKept;
    return;
  }
  filesKept_ = 1;
  outcome_ = TOutcome::Kept;
}

void TJobOutput::KeepStills() {
  const QFileInfoList pictures =
      QDir(writePath_).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  QString folder = target_;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  QStringList placed;
  for (const QFileInfo& picture : pictures) {
    int err = 0;
    // An empty picture is no picture: the tool never got to write it.
    if (picture.size() <= 0) continue;
    if (!RenameOver(picture.filePath(), folder + picture.fileName(), err)) {
      error_ = folder + picture.fileName() + QLatin1String(": ") + SystemErrorText(err);
      break;
    }
    placed << folder + picture.fileName();
  }
  Discard();
  if (!error_.isEmpty()) {
    // Half a set is no result either.
    for (const QString& path : placed) QFile::remove(path);
    outcome_ = TOutcome::NotKept;
    return;
  }
  filesKept_ = static_cast<int>(placed.size());
  outcome_ = filesKept_ > 0 ? TOutcome::Kept : TOutcome::NothingWritten;
}

void TJobOutput::Discard() {
  if (kind_ == TKind::File)
    QFile::remove(writePath_);
  else
    QDir(writePath_).removeRecursively();
}

}  // namespace brivan::exporting
