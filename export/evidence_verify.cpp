// The receiver's check of an evidence package.
#include "export/evidence_verify.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <filesystem>
#include <map>

#include "export/evidence_package.h"

namespace brivan::exporting {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSumsFile = "SHA256SUMS";
// The report shows SHA256SUMS's own hash, so SHA256SUMS cannot list it: its
// files (report.html, report.pdf) have a list of their own.
constexpr const char* kReportSumsFile = "report.sha256";
// SHA256SUMS is a few hundred bytes; a seal a few KiB.
constexpr qint64 kMaxSmallFile = 16 * 1024 * 1024;

// Encodes the name with Qt's local file-name encoding so std::filesystem opens the same file as
// QFile would; Q below decodes the same way, so the keys of the walk are QStrings that can be
// compared with names read from SHA256SUMS.
fs::path PathOf(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }
QString Q(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }

// Returns false only when the file cannot be opened. A file longer than kMaxSmallFile still
// returns true, with only its first kMaxSmallFile bytes in `bytes`.
bool ReadSmall(const QString& path, QByteArray* bytes) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  *bytes = f.read(kMaxSmallFile);
  return true;
}

// "&amp;" is replaced last so that an escaped entity stays literal: "&amp;lt;" becomes "&lt;", not
// "<".
QString HtmlUnescaped(QString s) {
  s.replace(QLatin1String("&lt;"), QLatin1String("<"));
  s.replace(QLatin1String("&gt;"), QLatin1String(">"));
  s.replace(QLatin1String("&quot;"), QLatin1String("\""));
  s.replace(QLatin1String("&#39;"), QLatin1String("'"));
  s.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return s;
}

// Takes the first run of exactly 64 lower-case hex digits standing as a word. Upper-case digits or
// a 65-digit run do not match. Returns empty when there is none; CheckSignature then skips the
// fingerprint comparison.
QByteArray Hex64In(const QString& text) {
  static const QRegularExpression kHex(QStringLiteral("\\b([0-9a-f]{64})\\b"));
  const QRegularExpressionMatch m = kHex.match(text);
  return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

// What the walk of the package found at each path: a regular file, a folder,
// or anything else (a link, a device), which is never followed.
enum class Kind { kFile, kFolder, kOther };

// Lists every entry under `root` by its path relative to it. directory_options::none does not
// descend into linked folders. On the first error the walk stops and `error` is set; Run then
// discards the partial map.
std::map<QString, Kind> WalkPackage(const fs::path& root, QString* error) {
  std::map<QString, Kind> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // symlink_status judges a link itself, so a link to a regular file is kOther and never counts
    // as a file.
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    // Lexically: fs::relative would follow a link to where it points.
    const QString rel = Q(it->path().lexically_relative(root));
    found[rel] = fs::is_regular_file(st) ? Kind::kFile : fs::is_directory(st) ? Kind::kFolder : Kind::kOther;
  }
  if (ec) *error = QString::fromLocal8Bit(ec.message().c_str());
  return found;
}

// Does one check of one package. Run is meant to be called once: verdicts accumulate in check_ and
// paths in named_. `with_` is held by reference, so the VerifyWith must outlive the Checker.
class Checker {
 public:
  Checker(const QString& folder, const VerifyWith& with) : folder_(folder), root_(PathOf(folder)), with_(with) {}
  PackageCheck Run();

 private:
  void Add(const QString& path, FileVerdict verdict, const QString& detail = {}) {
    check_.files.push_back({path, verdict, detail});
  }
  QString Abs(const QString& rel) const { return folder_ + QLatin1Char('/') + rel; }
  // True only for paths the walk saw as regular files, so a link or folder under a listed name is
  // never hashed or read.
  bool IsFile(const QString& rel) const {
    const auto it = walked_.find(rel);
    return it != walked_.end() && it->second == Kind::kFile;
  }
  void CheckListed(const SumsText& listed, const QString& list);
  void CheckAgainstReport();
  void CheckSignature();
  void CheckReportSignature(bool haveReportSums, const QByteArray& reportSums);
  void CheckStamp();
  void FindAdded();

  const QString folder_;
  const fs::path root_;
  const VerifyWith& with_;
  PackageCheck check_;
  // The bytes of SHA256SUMS exactly as read; both the signature and the time stamp are checked
  // over these bytes.
  QByteArray sums_;
  SumsText listed_;
  std::map<QString, Kind> walked_;
  std::map<QString, QByteArray> actual_;  // the hashes taken of listed files that are there
  // Serves two purposes: a path already here is "listed twice", and FindAdded does not report a
  // path found here as added.
  QSet<QString> named_;                    // every path a verdict was given for
  ReportStatement report_;
  bool haveReport_ = false;
};

// The order of the checks matters. Both list names go into named_ before CheckListed, so a list
// naming either one is flagged. CheckListed fills actual_ before CheckAgainstReport reads it. The
// seal checks name their files before FindAdded runs. Each early return leaves status
// kNotAPackage, with `why` set.
PackageCheck Checker::Run() {
  std::error_code ec;
  // When the status cannot be read, is_directory returns false through `ec`, so the folder is
  // reported as not a folder.
  if (!fs::is_directory(root_, ec)) {
    check_.why = folder_ + QLatin1String(": not a folder");
    return check_;
  }
  QString walkError;
  walked_ = WalkPackage(root_, &walkError);
  if (!walkError.isEmpty()) {
    check_.why = folder_ + QLatin1String(": cannot be read: ") + walkError;
    return check_;
  }
  // A link or folder named SHA256SUMS counts as no SHA256SUMS.
  if (!IsFile(kSumsFile)) {
    check_.why = folder_ + QLatin1String(": holds no SHA256SUMS");
    return check_;
  }
  if (!ReadSmall(Abs(kSumsFile), &sums_)) {
    check_.why = folder_ + QLatin1String("/SHA256SUMS: cannot be read");
    return check_;
  }
  listed_ = ParseSha256Sums(sums_);
  // A SHA256SUMS whose lines are all malformed has no `lines` either, so it also ends here rather
  // than being reported line by line.
  if (listed_.lines.empty()) {
    check_.why = QStringLiteral("%1: SHA256SUMS lists no file").arg(folder_);
    return check_;
  }
  // Hashed from the file on disk, not from sums_.
  check_.sumsSha256 = Sha256OfFile(Abs(kSumsFile));
  named_.insert(QLatin1String(kSumsFile));
  SumsText reportListed;
  QByteArray reportSums;
  // report.sha256 is optional: without it, reportListed stays empty and its CheckListed call adds
  // nothing.
  const bool haveReportSums = IsFile(kReportSumsFile);
  if (haveReportSums) {
    named_.insert(QLatin1String(kReportSumsFile));
    // An unreadable report.sha256 becomes an altered verdict rather than ending the check; its
    // name is already in named_.
    if (!ReadSmall(Abs(kReportSumsFile), &reportSums))
      Add(QLatin1String(kReportSumsFile), FileVerdict::kAltered, QStringLiteral("cannot be read"));
    else
      reportListed = ParseSha256Sums(reportSums);
  }
  QByteArray html;
  // Without a readable report.html, report_ stays empty: every Fact is "" and CheckAgainstReport
  // returns at once.
  haveReport_ = IsFile(QStringLiteral("report.html")) && ReadSmall(Abs(QStringLiteral("report.html")), &html);
  if (haveReport_) report_ = ReadReportHtml(html);

  // SHA256SUMS is checked first, so a path in both lists gets its verdict from SHA256SUMS and an
  // extra "listed twice in report.sha256" entry.
  CheckListed(listed_, QLatin1String(kSumsFile));
  CheckListed(reportListed, QLatin1String(kReportSumsFile));
  CheckAgainstReport();
  CheckSignature();
  CheckReportSignature(haveReportSums, reportSums);
  CheckStamp();
  FindAdded();
  // kUnchecked does not count against the package. For example, a signature with no --key given
  // still leaves the package kIntact when every listed file matches.
  check_.status = PackageCheck::Status::kIntact;
  for (const VerifiedFile& f : check_.files)
    if (f.verdict != FileVerdict::kIntact && f.verdict != FileVerdict::kUnchecked)
      check_.status = PackageCheck::Status::kAltered;
  return check_;
}

// Every file a list (SHA256SUMS, report.sha256) names is there, a regular
// file, with its hash.
void Checker::CheckListed(const SumsText& listed, const QString& list) {
  // Malformed lines are reported against the list itself, each with its 1-based line number.
  for (const int n : listed.badLines)
    Add(list, FileVerdict::kAltered, QStringLiteral("line %1 does not read as a hash and a file").arg(n));
  for (const SumsLine& line : listed.lines) {
    // Rejected before any lookup, so no path outside the root is hashed.
    if (!InsidePackage(line.path)) {
      Add(list, FileVerdict::kAltered,
          QStringLiteral("names '%1', a place outside the package").arg(line.path));
      continue;
    }
    if (named_.contains(line.path)) {
      Add(line.path, FileVerdict::kAltered, QStringLiteral("listed twice in %1").arg(list));
      continue;
    }
    // Named before the file is looked at, so a missing file gets one verdict here and none later
    // from CheckAgainstReport or FindAdded.
    named_.insert(line.path);
    const auto it = walked_.find(line.path);
    if (it == walked_.end()) {
      Add(line.path, FileVerdict::kMissing, QStringLiteral("listed in %1, not in the package").arg(list));
    } else if (it->second != Kind::kFile) {
      Add(line.path, FileVerdict::kAltered, QStringLiteral("not a plain file (a link or a folder) where one was hashed"));
    } else {
      const QByteArray sha = Sha256OfFile(Abs(line.path));
      // Recorded even when empty, since CheckAgainstReport compares whatever hash was taken.
      actual_[line.path] = sha;
      // An empty hash is taken to mean the file could not be read.
      if (sha.isEmpty())
        Add(line.path, FileVerdict::kAltered, QStringLiteral("cannot be read"));
      else if (sha != line.sha256)
        Add(line.path, FileVerdict::kAltered, QStringLiteral("its SHA-256 is %1, %2 states %3")
                                                  .arg(QLatin1String(sha), list, QLatin1String(line.sha256)));
      else
        Add(line.path, FileVerdict::kIntact);
    }
  }
}

// The clip's copy in original/ against the hash the report states: SHA256SUMS
// can be written again to match a changed clip, the report's table is part of
// what was hashed and signed.
void Checker::CheckAgainstReport() {
  if (!haveReport_) return;
  for (const PackageFile& stated : report_.files) {
    // Only rows under original/ are compared. Other files rely on the lists and their signatures.
    if (!stated.path.startsWith(QLatin1String("original/"))) continue;
    const auto it = actual_.find(stated.path);
    if (it == actual_.end()) {
      // A path with no hash taken but already named got a missing or not-a-file verdict in
      // CheckListed.
      if (named_.contains(stated.path)) continue;  // already named as missing or not a file
      named_.insert(stated.path);
      // Naming the path here keeps FindAdded from also reporting it as added.
      if (IsFile(stated.path))
        Add(stated.path, FileVerdict::kAltered, QStringLiteral("report.html states it, SHA256SUMS does not list it"));
      else
        Add(stated.path, FileVerdict::kMissing, QStringLiteral("report.html states it, it is not in the package"));
    } else if (it->second != stated.sha256) {
      // Only a mismatch adds an entry; a match leaves the verdict from CheckListed as it is.
      Add(stated.path, FileVerdict::kAltered, QStringLiteral("its SHA-256 is %1, report.html states %2")
                                                 .arg(QLatin1String(it->second), QLatin1String(stated.sha256)));
    }
  }
}

void Checker::CheckSignature() {
  const QString name = QLatin1String(kSignatureFile);
  // Named even when the file is absent, so FindAdded never reports the signature slot itself.
  named_.insert(name);
  const QString stated = report_.Fact(kSignatureFact);
  // An absent signature is flagged only when the report states a Signature fact or the receiver
  // brought a key; otherwise the package is taken as unsigned.
  if (!IsFile(name)) {
    if (!stated.isEmpty())
      Add(name, FileVerdict::kMissing, QStringLiteral("report.html says the package is signed"));
    else if (with_.publicKey)
      Add(name, FileVerdict::kMissing, QStringLiteral("a key was given, but the package carries no signature"));
    return;
  }
  // The fact that a signature file exists is recorded as unchecked, which does not change the
  // package status.
  if (!with_.publicKey) {
    Add(name, FileVerdict::kUnchecked, QStringLiteral("not checked: give the signer's public key with --key"));
    return;
  }
  QByteArray signature;
  const QByteArray fingerprint = PublicKeyFingerprint(with_.publicKey.get());
  // The report's Signature fact may hold the fingerprint. If it has no 64-digit hex run, the key's
  // identity is not compared.
  const QByteArray statedFingerprint = Hex64In(stated);
  if (!ReadSmall(Abs(name), &signature)) {
    Add(name, FileVerdict::kAltered, QStringLiteral("cannot be read"));
  } else if (!SignatureMatches(with_.publicKey.get(), sums_, signature)) {
    Add(name, FileVerdict::kAltered,
        QStringLiteral("SHA256SUMS is not what the key %1 signed: SHA256SUMS was edited, or another key signed it")
            .arg(QLatin1String(fingerprint)));
  } else if (!statedFingerprint.isEmpty() && statedFingerprint != fingerprint) {
    Add(name, FileVerdict::kAltered, QStringLiteral("signed by the key %1, but report.html names the key %2")
                                         .arg(QLatin1String(fingerprint), QLatin1String(statedFingerprint)));
  } else {
    Add(name, FileVerdict::kIntact, QStringLiteral("SHA256SUMS signed by the key %1").arg(QLatin1String(fingerprint)));
  }
}

// A signed package signs report.sha256 too, with the same key: without it the
// report could be rewritten and its list with it.
void Checker::CheckReportSignature(bool haveReportSums, const QByteArray& reportSums) {
  const QString name = QLatin1String(kReportSignatureFile);
  named_.insert(name);
  // The package counts as signed when it holds the signature file or its report says so, so
  // deleting both signature files is still caught through the report.
  const bool signedPackage = IsFile(QLatin1String(kSignatureFile)) || !report_.Fact(kSignatureFact).isEmpty();
  if (!IsFile(name)) {
    // A missing report signature matters only when there is a report.sha256 it should cover.
    if (haveReportSums && signedPackage)
      Add(name, FileVerdict::kMissing, QStringLiteral("the package is signed, but the report's list is not"));
    return;
  }
  if (!with_.publicKey) {
    Add(name, FileVerdict::kUnchecked, QStringLiteral("not checked: give the signer's public key with --key"));
    return;
  }
  QByteArray signature;
  // A report signature with nothing to sign is altered, but only when a key is given; without one
  // it is marked unchecked above.
  if (!haveReportSums)
    Add(name, FileVerdict::kAltered, QStringLiteral("signs report.sha256, which is not in the package"));
  else if (!ReadSmall(Abs(name), &signature))
    Add(name, FileVerdict::kAltered, QStringLiteral("cannot be read"));
  else if (!SignatureMatches(with_.publicKey.get(), reportSums, signature))
    Add(name, FileVerdict::kAltered,
        QStringLiteral("report.sha256 is not what the key %1 signed: the report or its list was edited, or another "
                       "key signed it")
            .arg(QLatin1String(PublicKeyFingerprint(with_.publicKey.get()))));
  else
    Add(name, FileVerdict::kIntact, QStringLiteral("report.sha256 signed by the same key"));
}

void Checker::CheckStamp() {
  using Status = TimeStampCheck::Status;
  const QString name = QLatin1String(kTimeStampFile);
  named_.insert(name);
  if (!IsFile(name)) {
    // Mirrors CheckSignature: a missing stamp is flagged only when the report states one or the
    // receiver gave certificates.
    if (!report_.Fact(kTimeStampFact).isEmpty())
      Add(name, FileVerdict::kMissing, QStringLiteral("report.html says the package is time-stamped"));
    else if (!with_.tsaCertificates.isEmpty())
      Add(name, FileVerdict::kMissing, QStringLiteral("a certificate was given, but the package carries no time stamp"));
    return;
  }
  QByteArray reply;
  if (!ReadSmall(Abs(name), &reply)) {
    Add(name, FileVerdict::kAltered, QStringLiteral("cannot be read"));
    return;
  }
  // No nonce is passed: the receiver has no query to match the reply against. The authority's
  // signature is checked only when certificates were given.
  const TimeStampCheck t = CheckTimeStamp(reply, sums_, {}, with_.tsaCertificates);
  switch (t.status) {
    case Status::kGood:
      // kGood without certificates means granted and over these bytes, but not tied to any
      // authority, so it is unchecked rather than intact.
      if (with_.tsaCertificates.isEmpty())
        Add(name, FileVerdict::kUnchecked,
            QStringLiteral("stamped %1 over this SHA256SUMS; the authority not checked: give its certificate "
                           "with --tsa-cert")
                .arg(t.time));
      else
        Add(name, FileVerdict::kIntact, QStringLiteral("SHA256SUMS stamped %1 by the authority").arg(t.time));
      return;
    case Status::kOtherData:
      Add(name, FileVerdict::kAltered,
          QStringLiteral("the time stamp (%1) is over other data, not this SHA256SUMS").arg(t.time));
      return;
    case Status::kRefused:
      Add(name, FileVerdict::kAltered, QStringLiteral("the authority refused it: ") + t.detail);
      return;
    case Status::kBadSignature:
      Add(name, FileVerdict::kAltered,
          QStringLiteral("not signed by the authority whose certificate was given (%1)").arg(t.detail));
      return;
    case Status::kUnreadable:
    case Status::kOtherNonce:
      Add(name, FileVerdict::kAltered, QStringLiteral("not a time-stamp reply") +
                                           (t.detail.isEmpty() ? QString() : QLatin1String(": ") + t.detail));
      return;
  }
}

// Anything the package holds that no list names: a file, a link, or a
// folder that leads to no listed file.
void Checker::FindAdded() {
  // Collects every folder above a named path: "original/clips/a.mp4" adds "original" and
  // "original/clips". Named paths include the seal names and the report's paths even when those
  // files are absent.
  QSet<QString> folders;
  for (const QString& path : named_) {
    for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash > 0; slash = path.indexOf(QLatin1Char('/'), slash + 1))
      folders.insert(path.left(slash));
  }
  for (const auto& [path, kind] : walked_) {
    // A folder is accepted only when some named path lies beneath it. walked_ is a std::map, so
    // added entries come in sorted path order.
    if (named_.contains(path) || (kind == Kind::kFolder && folders.contains(path))) continue;
    Add(path, FileVerdict::kAdded,
        kind == Kind::kFolder ? QStringLiteral("a folder SHA256SUMS does not account for")
                              : QStringLiteral("not listed in SHA256SUMS"));
  }
}

}  // namespace

// Splits on '\n' only: a trailing newline yields a final empty piece, which is skipped, and any
// other empty line is bad. With CRLF line ends, the '\r' stays at the end of the name.
SumsText ParseSha256Sums(const QByteArray& text) {
  SumsText result;
  const QList<QByteArray> lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (i == lines.size() - 1 && line.isEmpty()) break;  // the last line's end
    const bool escaped = line.startsWith('\\');
    if (escaped) line.remove(0, 1);
    // Needs more than 66 bytes, so the name has at least one byte. The layout is 64 hex digits, a
    // space, a space or '*', then the name, which starts at byte 66.
    const bool shaped = line.size() > 66 && line[64] == ' ' && (line[65] == ' ' || line[65] == '*');
    // Lower-cased before the digit test, so upper-case hex is accepted and stored lower-case.
    QByteArray hex = line.left(64).toLower();
    bool hexOnly = shaped;
    for (const char c : hex) hexOnly = hexOnly && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!hexOnly) {
      result.badLines.push_back(static_cast<int>(i + 1));
      continue;
    }
    QByteArray name = line.mid(66);
    if (escaped) {
      QByteArray plain;
      bool ok = true;
      // Only "\\\\", "\\n" and "\\r" are allowed. For example, an escaped line ending in "a\\nb"
      // yields the name "a", newline, "b". Any other escape, or a lone trailing backslash, makes
      // the line bad.
      for (qsizetype k = 0; k < name.size() && ok; ++k) {
        if (name[k] != '\\') {
          plain += name[k];
        } else if (k + 1 < name.size()) {
          const char next = name[++k];
          ok = next == '\\' || next == 'n' || next == 'r';
          plain += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
        } else {
          ok = false;
        }
      }
      if (!ok) {
        result.badLines.push_back(static_cast<int>(i + 1));
        continue;
      }
      name = plain;
    }
    result.lines.push_back({hex, QString::fromUtf8(name)});
  }
  return result;
}

// Backslash is not a separator here. "a//b", "a/", "./a" and "x/../y" are all refused.
bool InsidePackage(const QString& path) {
  if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return false;
  for (const QString& part : path.split(QLatin1Char('/')))
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
  return true;
}

// Returns the first row with that label; a later duplicate is never seen.
QString ReportStatement::Fact(const char* label) const {
  for (const auto& [l, v] : facts)
    if (l == QLatin1String(label)) return v;
  return {};
}

// Matches the exact markup only, with no whitespace between tags. A cell containing '<' never
// matches, which is why values are unescaped after capture. Fact rows are one th and one td; file
// rows are three tds, the last of class "hash".
ReportStatement ReadReportHtml(const QByteArray& html) {
  ReportStatement r;
  const QString page = QString::fromUtf8(html);
  static const QRegularExpression kFact(QStringLiteral("<tr><th>([^<]*)</th><td>([^<]*)</td></tr>"));
  for (auto it = kFact.globalMatch(page); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    r.facts.emplace_back(HtmlUnescaped(m.captured(1)), HtmlUnescaped(m.captured(2)));
  }
  static const QRegularExpression kFile(
      QStringLiteral("<tr><td>([^<]*)</td><td>(\\d+)</td><td class=\"hash\">([0-9a-f]{64})</td></tr>"));
  for (auto it = kFile.globalMatch(page); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    r.files.push_back({HtmlUnescaped(m.captured(1)), m.captured(2).toLongLong(), m.captured(3).toLatin1()});
  }
  return r;
}

// The Checker lives on the stack, so its reference to `with` stays valid through Run.
PackageCheck VerifyPackage(const QString& folder, const VerifyWith& with) {
  Checker checker(folder, with);
  return checker.Run();
}

}  // namespace brivan::exporting
