// brivan-cli verify and keygen: the arguments and the words. The checks and
// the keys are export/'s (evidence_verify.h, evidence_sign.h).
#include "cli/verify_command.h"

#include <QFile>
#include <ostream>

#include "export/evidence_sign.h"
#include "export/evidence_verify.h"

namespace brivan::cli {

namespace {

using exporting::FileVerdict;

// Goes to out for --help with exit 0, and to err when the PACKAGE count is wrong.
void VerifyUsage(std::ostream& os) {
  os << "Usage: brivan-cli verify [--key PUB.pem] [--tsa-cert CERT.pem] PACKAGE\n"
        "Checks an evidence package: every file against SHA256SUMS, that nothing was added\n"
        "or removed, the clip in original/ against the hashes report.html states, the\n"
        "signature SHA256SUMS.sig with the signer's public key (--key) and the time stamp\n"
        "SHA256SUMS.tsr with the authority's certificate (--tsa-cert). Prints a verdict\n"
        "for each file and the SHA-256 of SHA256SUMS, which the maker can confirm.\n"
        "Exit status: 0 intact, 1 altered (the lines name what), 2 not a package or bad\n"
        "arguments.\n";
}

// The key file names come from the exporting constants, so the text names the files MakeKeyPair
// writes.
void KeygenUsage(std::ostream& os) {
  os << "Usage: brivan-cli keygen DIR\n"
        "Makes an Ed25519 key pair for 'brivan-cli evidence --sign': DIR/"
     << exporting::kPrivateKeyFile << " (readable by you\nonly; keep it secret) and DIR/"
     << exporting::kPublicKeyFile
     << " (give it to whoever checks your packages).\n"
        "DIR is made when missing; a key already there is never overwritten.\n"
        "Exit status: 0 made, 1 not made, 2 bad arguments.\n";
}

// A name as a terminal shows it safely: control characters escaped.
std::string Shown(const QString& text) {
  // Works on the UTF-8 bytes, so bytes 0x80 and above pass through and non-ASCII names stay
  // readable. Backslash, newline, CR and tab become two-character escapes; other control bytes and
  // DEL become '?'. Doubling the backslash keeps a real "\n" in a name apart from an escaped
  // newline. "a<tab>b" prints as a\tb.
  std::string s;
  for (const char c : text.toStdString()) {
    if (c == '\\') s += "\\\\";
    else if (c == '\n') s += "\\n";
    else if (c == '\r') s += "\\r";
    else if (c == '\t') s += "\\t";
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) s += '?';
    else s += c;
  }
  return s;
}

// Each word is nine characters wide so the paths after it line up. "" is only for a value outside
// the enum.
const char* VerdictWord(FileVerdict v) {
  switch (v) {
    case FileVerdict::kIntact: return "intact   ";
    case FileVerdict::kAltered: return "ALTERED  ";
    case FileVerdict::kMissing: return "MISSING  ";
    case FileVerdict::kAdded: return "ADDED    ";
    case FileVerdict::kUnchecked: return "unchecked";
  }
  return "";
}

}  // namespace

// Only --key and --tsa-cert take values, as the next argument, and a repeated one keeps the last
// value. After "--" every argument is a path, so a package whose name starts with '-' can still be
// named.
int VerifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string key, tsaCert;
  std::vector<std::string> paths;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && (a == "--help" || a == "-h")) {
      VerifyUsage(out);
      return 0;
    }
    if (options && (a == "--key" || a == "--tsa-cert")) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        err << "brivan-cli verify: " << a << " needs a file\n";
        return 2;
      }
      (a == "--key" ? key : tsaCert) = args[++i];
    } else if (options && a == "--") {
      options = false;
    } else if (options && a.size() > 1 && a[0] == '-') {
      err << "brivan-cli verify: unknown option '" << a << "'\n";
      return 2;
    } else {
      paths.push_back(a);
    }
  }
  // Exactly one non-empty PACKAGE is required.
  if (paths.size() != 1 || paths[0].empty()) {
    VerifyUsage(err);
    return 2;
  }
  // with keeps its defaults for any option not given.
  exporting::VerifyWith with;
  if (!key.empty()) {
    const exporting::LoadedKey loaded = exporting::LoadPublicKey(QFile::decodeName(QByteArray::fromStdString(key)));
    // A key that fails to load stops the command with 2 before the package is read.
    if (!loaded.key) {
      err << "brivan-cli verify: " << Shown(loaded.error) << "\n";
      return 2;
    }
    with.publicKey = loaded.key;
  }
  if (!tsaCert.empty()) {
    QFile f(QFile::decodeName(QByteArray::fromStdString(tsaCert)));
    if (!f.open(QIODevice::ReadOnly)) {
      err << "brivan-cli verify: " << tsaCert << ": " << f.errorString().toStdString() << "\n";
      return 2;
    }
    // At most 1 MiB is read, and the PEM marker is looked for only in those bytes.
    with.tsaCertificates = f.read(1024 * 1024);
    if (!with.tsaCertificates.contains("-----BEGIN CERTIFICATE-----")) {
      err << "brivan-cli verify: " << tsaCert << ": no PEM certificate in it\n";
      return 2;
    }
  }
  const exporting::PackageCheck check =
      exporting::VerifyPackage(QFile::decodeName(QByteArray::fromStdString(paths[0])), with);
  // Returns 2 with the reason, before any per-file line is printed.
  if (check.status == exporting::PackageCheck::Status::kNotAPackage) {
    err << "brivan-cli verify: " << Shown(check.why) << "; not an evidence package\n";
    return 2;
  }
  std::vector<std::string> faults;
  for (const exporting::VerifiedFile& f : check.files) {
    out << VerdictWord(f.verdict) << "  " << Shown(f.path);
    if (!f.detail.isEmpty()) out << ": " << Shown(f.detail);
    out << "\n";
    // Unchecked files are listed but do not make the verdict altered; altered, missing and added
    // ones do.
    if (f.verdict != FileVerdict::kIntact && f.verdict != FileVerdict::kUnchecked) faults.push_back(Shown(f.path));
  }
  // Printed whatever the verdict, so the receiver can compare it with the maker's value.
  out << "SHA256SUMS has the SHA-256 " << check.sumsSha256.toStdString() << "\n";
  if (faults.empty()) {
    out << "Verdict: intact\n";
    return 0;
  }
  out << "Verdict: ALTERED:";
  // The first path is led by a space and the rest by ", ", giving "Verdict: ALTERED: a, b".
  for (size_t i = 0; i < faults.size(); ++i) out << (i ? ", " : " ") << faults[i];
  out << "\n";
  return 1;
}

// Follows the same option rules as VerifyCommand but has no valued options: exactly one DIR, which
// may follow "--".
int KeygenCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> paths;
  bool options = true;
  for (const std::string& a : args) {
    if (options && (a == "--help" || a == "-h")) {
      KeygenUsage(out);
      return 0;
    }
    if (options && a == "--") {
      options = false;
    } else if (options && a.size() > 1 && a[0] == '-') {
      err << "brivan-cli keygen: unknown option '" << a << "'\n";
      return 2;
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 1 || paths[0].empty()) {
    KeygenUsage(err);
    return 2;
  }
  const exporting::KeyPair pair = exporting::MakeKeyPair(QFile::decodeName(QByteArray::fromStdString(paths[0])));
  // A failure to make the pair exits 1, kept apart from argument errors, which exit 2.
  if (!pair.ok) {
    err << "brivan-cli keygen: " << Shown(pair.error) << "\n";
    return 1;
  }
  // The private key's place only: its bytes are never printed.
  out << "Private key: " << Shown(pair.privatePath) << " (readable by you only; keep it secret)\n"
      << "Public key:  " << Shown(pair.publicPath) << "\n"
      << "Fingerprint: " << pair.fingerprint.toStdString() << " (SHA-256 of the public key)\n";
  return 0;
}

}  // namespace brivan::cli
