// Sealing a package's SHA256SUMS once it is written: the Ed25519 signature
// (SHA256SUMS.sig) and the token of an RFC 3161 time-stamping authority
// asked over HTTP or HTTPS (SHA256SUMS.tsr), and the report's facts that
// name them. Qt Network: only the evidence command links it, so brivan-cli's
// other commands start without it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <filesystem>
#include <utility>
#include <vector>

#include "export/evidence_sign.h"

namespace brivan::exporting {

// An authority's address as the user gives it: http or https, a host, no
// other scheme (no file:, no data:); false with the reason otherwise.
bool UsableTsaUrl(const QString& text, QUrl* url, QString* why);

struct TsaAnswer {
  bool ok = false;
  QByteArray reply;  // the body of a 200 answer
  QString error;     // why there is none
};

// POSTs `query` to `url` and waits at most `timeoutMs` for the answer, or
// until `*stop` turns true. Needs a QCoreApplication; runs its own event
// loop on the calling thread. Follows no redirect to a less safe scheme, and
// takes no answer over 1 MiB (a token is a few KiB).
TsaAnswer AskTimeStampAuthority(const QUrl& url, const QByteArray& query, int timeoutMs,
                                const std::atomic<bool>* stop = nullptr);

struct Seals {
  KeyPtr signingKey;  // null: no signature
  QUrl tsa;           // empty: no time stamp
  int tsaTimeoutMs = 30'000;
  bool Any() const { return signingKey || !tsa.isEmpty(); }
};

// The report's lines for the seals asked for: known before SHA256SUMS is,
// since the report is among the files it lists.
std::vector<std::pair<QString, QString>> SealFacts(const Seals& seals);

// Writes the seals of `sums` (SHA256SUMS's bytes) into `folder`. Empty when
// done, else why not: a package that asked for a seal is not made without it.
QString SealSums(const Seals& seals, const std::filesystem::path& folder, const QByteArray& sums,
                 const std::atomic<bool>* stop);
// Signs report.sha256's bytes (report.sha256.sig) when a key is set: the
// report is then covered by the signature as the files SHA256SUMS lists are.
QString SealReportSums(const Seals& seals, const std::filesystem::path& folder, const QByteArray& reportSums);

}  // namespace brivan::exporting
