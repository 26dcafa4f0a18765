// Checking an evidence package as its receiver does: every file against
// SHA256SUMS, nothing added or taken away, the clip in original/ against the
// hashes report.html states, and the signature and time stamp over
// SHA256SUMS where the package carries them. brivan-cli verify prints what
// it finds. Qt Core and libcrypto; reads the package, never writes it.
#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

#include "export/evidence_package.h"
#include "export/evidence_sign.h"

namespace brivan::exporting {

enum class FileVerdict {
  kIntact,     // as it was hashed
  kAltered,    // changed: `detail` says how it shows
  kMissing,    // listed (in SHA256SUMS or the report) but not there
  kAdded,      // there but listed nowhere
  kUnchecked,  // a seal that could not be checked without a key or certificate
};

struct VerifiedFile {
  QString path;  // inside the package, '/' between folders
  FileVerdict verdict = FileVerdict::kIntact;
  QString detail;
};

struct PackageCheck {
  enum class Status { kIntact, kAltered, kNotAPackage };
  Status status = Status::kNotAPackage;
  QString why;                      // kNotAPackage: what is lacking
  QByteArray sumsSha256;            // the hash of SHA256SUMS itself, lower-case hex
  std::vector<VerifiedFile> files;  // SHA256SUMS's order, then the report's and the seals', then what was added
};

// What the receiver brings: the signer's public key and the authority's
// certificates (PEM), either empty when not given.
struct VerifyWith {
  KeyPtr publicKey;
  QByteArray tsaCertificates;
};

PackageCheck VerifyPackage(const QString& folder, const VerifyWith& with);

// --- what the check reads ------------------------------------------------------------

// One line of SHA256SUMS as `sha256sum -c` reads it: "<hex>  <path>" or
// "<hex> *<path>", a leading backslash marking a name with "\\", "\n" or
// "\r" escaped.
struct SumsLine {
  QByteArray sha256;  // lower-case hex
  QString path;
};
struct SumsText {
  std::vector<SumsLine> lines;
  std::vector<int> badLines;  // 1-based numbers of lines that do not read
};
SumsText ParseSha256Sums(const QByteArray& text);

// Whether a listed path stays inside the package: relative, with no "..",
// "." or empty part.
bool InsidePackage(const QString& path);

// What report.html states: its facts (label, value) and its file table.
struct ReportStatement {
  std::vector<std::pair<QString, QString>> facts;
  std::vector<PackageFile> files;
  QString Fact(const char* label) const;  // empty when not stated
};
ReportStatement ReadReportHtml(const QByteArray& html);

}  // namespace brivan::exporting
