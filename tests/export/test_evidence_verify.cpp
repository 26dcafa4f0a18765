// The receiver's check below the command line: SHA256SUMS reads back as
// written even for odd names, a listed path never leads out of the package,
// the report's facts and file table read back as the report writes them,
// and a signature and a key pair hold what they should.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "export/evidence_report.h"
#include "export/evidence_sign.h"
#include "export/evidence_verify.h"

namespace brivan::exporting {
namespace {

TEST(EvidenceVerifyReading, Sha256SumsReadsBackWhatIsWrittenAndNamesBadLines) {
  const QByteArray a(64, 'a'), b(64, 'b'), c(64, 'c');
  const std::vector<PackageFile> files = {{QStringLiteral("original/FILE240531_123400.AVI"), 1, a},
                                          {QStringLiteral("back\\slash\nnew line.csv"), 2, b},
                                          {QStringLiteral("space  twice é.txt"), 3, c}};
  const SumsText read = ParseSha256Sums(Sha256SumsText(files));
  ASSERT_EQ(read.lines.size(), files.size());
  EXPECT_TRUE(read.badLines.empty());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(read.lines[i].path, files[i].path);
    EXPECT_EQ(read.lines[i].sha256, files[i].sha256);
  }
  // sha256sum's binary mark and capitals read too; anything else is named by line.
  const SumsText mixed = ParseSha256Sums(QByteArray(64, 'A') + " *x.bin\nnot a line\n" + QByteArray(63, 'a') +
                                         "  short\n\\" + a + "  dangling\\\n" + a + "  y\n");
  ASSERT_EQ(mixed.lines.size(), 2u);
  EXPECT_EQ(mixed.lines[0].sha256, QByteArray(64, 'a'));
  EXPECT_EQ(mixed.lines[0].path, QStringLiteral("x.bin"));
  EXPECT_EQ(mixed.badLines, (std::vector<int>{2, 3, 4}));
}

TEST(EvidenceVerifyReading, ListedPathsStayInsideThePackage) {
  const struct {
    const char* path;
    bool inside;
  } cases[] = {{"report.html", true},  {"original/clip.avi", true}, {"a..b/c", true},
               {"../secret", false},   {"original/../../x", false}, {"/etc/passwd", false},
               {"./report.html", false}, {"a//b", false},           {"", false}};
  for (const auto& c : cases) EXPECT_EQ(InsidePackage(QString::fromUtf8(c.path)), c.inside) << c.path;
}

TEST(EvidenceVerifyReading, TheReportReadsBackAsItIsWritten) {
  EvidenceReport r;
  r.title = QStringLiteral("FILE240531_123400.AVI");
  r.facts = {{QStringLiteral("Clip"), QStringLiteral("A <b>&\"odd\" name")},
             {QLatin1String(kSignatureFact), QStringLiteral("Ed25519, fingerprint ") + QString(64, QLatin1Char('e'))}};
  r.files = {{QStringLiteral("original/<x> & y.AVI"), 1234, QByteArray(64, '1')},
             {QStringLiteral("report.pdf"), 9, QByteArray(64, '2')}};
  const ReportStatement read = ReadReportHtml(ReportHtml(r).toUtf8());
  EXPECT_EQ(read.facts, r.facts);
  EXPECT_EQ(read.Fact(kSignatureFact), r.facts[1].second);
  EXPECT_TRUE(read.Fact(kTimeStampFact).isEmpty());
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[0].path, r.files[0].path);
  EXPECT_EQ(read.files[0].bytes, 1234);
  EXPECT_EQ(read.files[0].sha256, r.files[0].sha256);
}

TEST(EvidenceSigning, AKeyPairSignsAndOnlyItsOwnPublicKeyAccepts) {
  QTemporaryDir dir;
  const mode_t old = ::umask(0);  // the private key is 0600 whatever the umask allows
  const KeyPair pair = MakeKeyPair(dir.filePath(QStringLiteral("keys")));
  const KeyPair other = MakeKeyPair(dir.filePath(QStringLiteral("other")));
  ::umask(old);
  ASSERT_TRUE(pair.ok) << pair.error.toStdString();
  ASSERT_TRUE(other.ok) << other.error.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(pair.privatePath).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("keys"))).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const LoadedKey secret = LoadPrivateKey(pair.privatePath);
  const LoadedKey pub = LoadPublicKey(pair.publicPath);
  const LoadedKey otherPub = LoadPublicKey(other.publicPath);
  ASSERT_TRUE(secret.key && pub.key && otherPub.key);
  EXPECT_EQ(PublicKeyFingerprint(secret.key.get()), pair.fingerprint);
  EXPECT_EQ(PublicKeyFingerprint(pub.key.get()), pair.fingerprint);
  EXPECT_NE(other.fingerprint, pair.fingerprint);

  const QByteArray sums = QByteArray(64, 'a') + "  report.html\n";
  const QByteArray signature = SignBytes(secret.key.get(), sums);
  EXPECT_EQ(signature.size(), 64);
  EXPECT_TRUE(SignatureMatches(pub.key.get(), sums, signature));
  EXPECT_FALSE(SignatureMatches(otherPub.key.get(), sums, signature));
  QByteArray edited = sums;
  edited[3] = 'b';
  EXPECT_FALSE(SignatureMatches(pub.key.get(), edited, signature));

  // A second pair in the same folder is refused, the first left as it was.
  const QByteArray before = [&] {
    QFile f(pair.privatePath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  const KeyPair again = MakeKeyPair(dir.filePath(QStringLiteral("keys")));
  EXPECT_FALSE(again.ok);
  EXPECT_TRUE(again.error.contains(QLatin1String("never overwritten"))) << again.error.toStdString();
  QFile f(pair.privatePath);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

TEST(EvidenceSigning, OnlyAnEd25519KeyInAPemFileIsTaken) {
  QTemporaryDir dir;
  const auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  const QString empty = write("empty.pem", {});
  const QString protectedKey = write("protected.pem", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIB\n-----END ENCRYPTED PRIVATE KEY-----\n");
  // An EC key, as `openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256` writes one.
  const QString ec = write("ec.pem",
                           "-----BEGIN PRIVATE KEY-----\n"
                           "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgLH4s7GHNiURgdaEY\n"
                           "EUvvtFdPbNhv7lmvJ6CnqGIctKWhRANCAAT8uvjsQ8wgzeN3blBfbklwpcBkK3a5\n"
                           "hjpVv6ktIFqWGblbHkZBimF/V24USPBz9v7HQUZ/KUIBXkLVY0hCKaEr\n"
                           "-----END PRIVATE KEY-----\n");
  for (const QString& path : {empty, protectedKey, ec, dir.filePath(QStringLiteral("missing.pem"))}) {
    const LoadedKey k = LoadPrivateKey(path);
    EXPECT_FALSE(k.key) << path.toStdString();
    EXPECT_TRUE(k.error.startsWith(path)) << k.error.toStdString();
  }
  EXPECT_TRUE(LoadPrivateKey(protectedKey).error.contains(QLatin1String("passphrase")));
  EXPECT_TRUE(LoadPrivateKey(ec).error.endsWith(QLatin1String("not an Ed25519 key"))) << LoadPrivateKey(ec).error.toStdString();
}

}  // namespace
}  // namespace brivan::exporting
