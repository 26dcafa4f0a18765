// The seals over SHA256SUMS and the HTTP exchange with a time-stamping
// authority.
#include "export/evidence_seal.h"

#include <QFile>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace brivan::exporting {

namespace {

// The cap on the answer's body, 1 MiB, is checked against the bytes received so far.
constexpr qint64 kMaxReplyBytes = 1024 * 1024;

}  // namespace

bool UsableTsaUrl(const QString& text, QUrl* url, QString* why) {
  const QUrl u(text, QUrl::StrictMode);
  const QString scheme = u.scheme().toLower();
  if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || u.host().isEmpty()) {
    *why = QStringLiteral("'%1' is not an http:// or https:// address").arg(text);
    return false;
  }
  *url = u;
  return true;
}

TsaAnswer AskTimeStampAuthority(const QUrl& url, const QByteArray& query, int timeoutMs,
                                const std::atomic<bool>* stop) {
  TsaAnswer answer;
  // The manager, loop and timer are local, so every call starts with its own network state and
  // leaves none behind.
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/timestamp-query"));
  request.setRawHeader("Accept", "application/timestamp-reply");
  // This policy refuses a redirect from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(timeoutMs);
  QNetworkReply* reply = network.post(request, query);
  QEventLoop loop;
  bool tooLarge = false;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Aborts the reply once the received bytes pass the cap. tooLarge is set before the abort, so
  // the result names the size rather than the abort.
  QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
    if (received > kMaxReplyBytes && !tooLarge) {
      tooLarge = true;
      reply->abort();
    }
  });
  // Polls the stop flag every 100 ms. An abort ends the reply, and its finished signal quits the
  // loop.
  QTimer watch;
  watch.setInterval(100);
  QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
    if (stop && stop->load()) reply->abort();
  });
  watch.start();
  // A reply that has already finished would have sent finished before the loop ran, so the loop is
  // entered only when it is still running.
  if (!reply->isFinished()) loop.exec();
  const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Failures are checked in this order: too large, network error, status. The body is read only
  // after all three pass.
  if (tooLarge) {
    answer.error = QStringLiteral("the answer is larger than a time-stamp reply can be");
  } else if (reply->error() != QNetworkReply::NoError) {
    answer.error = reply->errorString();
  } else if (code != 200) {
    // Any status other than 200 counts as a failure, a 204 included.
    answer.error = QStringLiteral("HTTP status %1").arg(code);
  } else {
    answer.reply = reply->readAll();
    answer.ok = true;
  }
  // The reply is freed here, before the manager that made it goes out of scope.
  delete reply;
  return answer;
}

std::vector<std::pair<QString, QString>> SealFacts(const Seals& seals) {
  std::vector<std::pair<QString, QString>> facts;
  // Each seal adds its fact only when it is asked for; with neither seal the list is empty.
  if (seals.signingKey)
    facts.emplace_back(QLatin1String(kSignatureFact),
                       QStringLiteral("Ed25519 over SHA256SUMS, in SHA256SUMS.sig; the public key's fingerprint "
                                      "(SHA-256 of its DER form) %1")
                           .arg(QLatin1String(PublicKeyFingerprint(seals.signingKey.get()))));
  if (!seals.tsa.isEmpty())
    facts.emplace_back(QLatin1String(kTimeStampFact),
                       QStringLiteral("RFC 3161 token over SHA256SUMS from %1, in SHA256SUMS.tsr")
                           .arg(seals.tsa.toDisplayString()));
  return facts;
}

namespace {

bool WriteSeal(const std::filesystem::path& folder, const char* name, const QByteArray& bytes, QString* error) {
  QFile f(QFile::decodeName(QByteArray::fromStdString((folder / name).string())));
  // NewOnly makes the open fail when the file already exists, so a seal never replaces another
  // file. The error is prefixed with the seal's file name.
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
    *error = QLatin1String(name) + QLatin1String(": ") + f.errorString();
    return false;
  }
  return true;
}

}  // namespace

QString SealReportSums(const Seals& seals, const std::filesystem::path& folder, const QByteArray& reportSums) {
  // Without a key there is nothing to sign, which reports success as an empty string.
  if (!seals.signingKey) return {};
  const QByteArray signature = SignBytes(seals.signingKey.get(), reportSums);
  if (signature.isEmpty()) return QStringLiteral("report.sha256 could not be signed");
  QString error;
  return WriteSeal(folder, kReportSignatureFile, signature, &error) ? QString() : error;
}

QString SealSums(const Seals& seals, const std::filesystem::path& folder, const QByteArray& sums,
                 const std::atomic<bool>* stop) {
  QString error;
  // The signature comes first, then the time stamp, and the first failure returns. SHA256SUMS.sig
  // may therefore already be written when the time stamp fails.
  if (seals.signingKey) {
    const QByteArray signature = SignBytes(seals.signingKey.get(), sums);
    if (signature.isEmpty()) return QStringLiteral("SHA256SUMS could not be signed");
    if (!WriteSeal(folder, kSignatureFile, signature, &error)) return error;
  }
  if (!seals.tsa.isEmpty()) {
    const TimeStampQuery query = MakeTimeStampQuery(sums);
    // The query carries the nonce that the answer must repeat.
    if (query.der.isEmpty()) return QStringLiteral("no time-stamp request could be made");
    const QString from = QLatin1String("time stamp from ") + seals.tsa.toDisplayString() + QLatin1String(": ");
    const TsaAnswer answer = AskTimeStampAuthority(seals.tsa, query.der, seals.tsaTimeoutMs, stop);
    if (!answer.ok) return from + answer.error;
    // Checks the token's imprint against these bytes and its nonce against this query's.
    const TimeStampCheck check = CheckTimeStamp(answer.reply, sums, query.nonce);
    // Every status other than kGood returns a message. kGood breaks out to write the token.
    switch (check.status) {
      case TimeStampCheck::Status::kGood:
        break;
      case TimeStampCheck::Status::kRefused:
        return from + QLatin1String("refused: ") + check.detail;
      case TimeStampCheck::Status::kOtherData:
      case TimeStampCheck::Status::kOtherNonce:
        return from + QLatin1String("the answer is not for this request");
      case TimeStampCheck::Status::kUnreadable:
      case TimeStampCheck::Status::kBadSignature:
        return from + QLatin1String("the answer is not a time-stamp reply");
    }
    // The token is written only after it has passed the check.
    if (!WriteSeal(folder, kTimeStampFile, answer.reply, &error)) return error;
  }
  return {};
}

}  // namespace brivan::exporting
