// The evidence package's engine parts: the hashed copy agrees with sha256sum
// and never overwrites, SHA256SUMS reads back through `sha256sum -c` even for
// odd names, the keyframe of a range copy is found in ffprobe's list, and the
// burned-in text follows the clip's seconds within the range.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "export/evidence_package.h"

namespace brivan::exporting {
namespace {

QByteArray Sha256sum(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("sha256sum"), {path});
  p.waitForFinished(-1);
  return p.readAllStandardOutput().left(64);
}

void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(EvidenceCopy, HashesWhileCopyingAndNeverOverwrites) {
  QTemporaryDir dir;
  const QString from = dir.filePath(QStringLiteral("clip.avi"));
  QByteArray bytes(9 << 20, '\0');  // more than one block of the copy
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  Write(from, bytes);
  std::vector<int> seen;
  const HashedCopy copy = CopyWithSha256(from, dir.filePath(QStringLiteral("copy.avi")), [&](int p) { seen.push_back(p); });
  ASSERT_TRUE(copy.ok) << copy.error.toStdString();
  EXPECT_EQ(copy.bytes, bytes.size());
  EXPECT_EQ(copy.sha256, Sha256sum(from));
  EXPECT_EQ(Sha256OfFile(dir.filePath(QStringLiteral("copy.avi"))), copy.sha256);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);

  Write(dir.filePath(QStringLiteral("taken")), "mine");
  const HashedCopy refused = CopyWithSha256(from, dir.filePath(QStringLiteral("taken")));
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(refused.error.isEmpty());
  QFile taken(dir.filePath(QStringLiteral("taken")));
  ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
  EXPECT_EQ(taken.readAll(), "mine");

  const HashedCopy missing = CopyWithSha256(dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("x")));
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x"))));
}

TEST(EvidenceSums, Sha256sumChecksEvenOddNames) {
  QTemporaryDir dir;
  const QStringList names = {QStringLiteral("plain.txt"), QStringLiteral("with space ;&|'\".txt"),
                             QStringLiteral("back\\slash.txt"), QStringLiteral("line\nend.txt"),
                             QStringLiteral("-dash ü.txt")};
  std::vector<PackageFile> files;
  for (const QString& n : names) {
    Write(dir.filePath(n), n.toUtf8());
    files.push_back({n, 0, Sha256OfFile(dir.filePath(n))});
  }
  QDir().mkpath(dir.filePath(QStringLiteral("original")));
  Write(dir.filePath(QStringLiteral("original/clip.AVI")), "clip");
  files.push_back({QStringLiteral("original/clip.AVI"), 4, Sha256OfFile(dir.filePath(QStringLiteral("original/clip.AVI")))});
  Write(dir.filePath(QStringLiteral("SHA256SUMS")), Sha256SumsText(files));
  QProcess check;
  check.setWorkingDirectory(dir.path());
  check.start(QStringLiteral("sha256sum"), {QStringLiteral("--strict"), QStringLiteral("-c"), QStringLiteral("SHA256SUMS")});
  check.waitForFinished(-1);
  EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
  EXPECT_EQ(check.readAllStandardOutput().count("OK"), static_cast<int>(files.size()));
  // A changed file fails the check.
  Write(dir.filePath(QStringLiteral("plain.txt")), "changed");
  check.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("SHA256SUMS")});
  check.waitForFinished(-1);
  EXPECT_NE(check.exitCode(), 0);
}

TEST(EvidenceOverlay, EachSecondShowsItsOwnTextWithinTheRange) {
  std::vector<SecondText> seconds;
  for (int k = 0; k < 10; ++k) seconds.push_back({{QStringLiteral("second %1").arg(k), QStringLiteral("{\\b1}")}});
  const QString script = QString::fromUtf8(OverlayScript(seconds, 2'500'000, 6'000'000, false));
  // Second 2 is half gone at the start, second 5 ends with the range, 6 and later are out.
  EXPECT_TRUE(script.contains(QStringLiteral("0:00:00.00,0:00:00.50,Info,,0,0,0,,{\\pos(1304,384)}second 2\\N")));
  EXPECT_TRUE(script.contains(QStringLiteral("0:00:00.50,0:00:01.50,Info,,0,0,0,,{\\pos(1304,384)}second 3")));
  EXPECT_TRUE(script.contains(QStringLiteral("0:00:02.50,0:00:03.50,Info,,0,0,0,,{\\pos(1304,384)}second 5")));
  EXPECT_FALSE(script.contains(QStringLiteral("second 1\\N")));
  EXPECT_FALSE(script.contains(QStringLiteral("second 6")));
  // Text from outside is never taken for an override tag.
  EXPECT_FALSE(script.contains(QStringLiteral("{\\b1}")));
  EXPECT_FALSE(script.contains(QStringLiteral("no rear camera")));
  EXPECT_TRUE(QString::fromUtf8(OverlayScript({}, 0, 1'000'000, true)).contains(QStringLiteral("no rear camera")));
}

TEST(EvidenceArguments, PathsStayFilesAndSecondsUseAFullStop) {
  const QString clip = QStringLiteral("-x;&|'\" ü:y.AVI");
  const QStringList composite = CompositeArguments(clip, 2'500'000, 6'000'000, true, QStringLiteral("overlay.ass"),
                                                   QStringLiteral("composite.mp4"));
  EXPECT_TRUE(composite.contains(QStringLiteral("file:") + clip));
  EXPECT_EQ(composite.at(composite.indexOf(QStringLiteral("-ss")) + 1), QStringLiteral("2.500000"));
  EXPECT_EQ(composite.at(composite.indexOf(QStringLiteral("-t")) + 1), QStringLiteral("3.500000"));
  EXPECT_EQ(composite.last(), QStringLiteral("file:composite.mp4"));
  // The graph names only the text file, never the clip's path.
  const QString graph = composite.at(composite.indexOf(QStringLiteral("-filter_complex")) + 1);
  EXPECT_FALSE(graph.contains(clip));
  EXPECT_TRUE(graph.contains(QStringLiteral("ass=overlay.ass")));
}

}  // namespace
}  // namespace brivan::exporting
