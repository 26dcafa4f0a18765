// The seals an evidence package can carry over its SHA256SUMS: an Ed25519
// signature (SHA256SUMS.sig, the 64 raw bytes `openssl pkeyutl -verify
// -rawin` reads) and an RFC 3161 time-stamp token (SHA256SUMS.tsr, the
// reply `openssl ts -verify` reads); the key pair `brivan-cli keygen` makes.
// OpenSSL's libcrypto only: no Qt beyond Core, no shell, no network (the
// authority is asked by evidence_tsa_client.h).
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

struct evp_pkey_st;  // OpenSSL's key

namespace brivan::exporting {

inline constexpr const char* kSignatureFile = "SHA256SUMS.sig";
inline constexpr const char* kTimeStampFile = "SHA256SUMS.tsr";
// The report cannot be in SHA256SUMS (it shows SHA256SUMS's hash): its own
// list, report.sha256, is signed with the same key.
inline constexpr const char* kReportSignatureFile = "report.sha256.sig";
// The names keygen gives the pair in its folder.
inline constexpr const char* kPrivateKeyFile = "evidence-key.pem";
inline constexpr const char* kPublicKeyFile = "evidence-key.pub.pem";
// The report's facts that name the seals: `brivan-cli verify` reads them
// back, so a seal taken away is missed.
inline constexpr const char* kSignatureFact = "Signature";
inline constexpr const char* kTimeStampFact = "Time stamp";

// --- keys -----------------------------------------------------------------------

using KeyPtr = std::shared_ptr<evp_pkey_st>;

struct LoadedKey {
  KeyPtr key;     // null: `error` says why
  QString error;
};

// An Ed25519 key read from a PEM file. The path is a file name only: never
// an OpenSSL store URI or engine name, never handed to a shell. A key under a
// passphrase is refused (nothing here can ask for one).
LoadedKey LoadPrivateKey(const QString& path);
LoadedKey LoadPublicKey(const QString& path);  // a public key, or the public half of a private one

// The SHA-256 of the key's public half in DER (SubjectPublicKeyInfo),
// lower-case hex: what the report prints and `openssl pkey -pubin -outform
// DER | sha256sum` shows.
QByteArray PublicKeyFingerprint(evp_pkey_st* key);

struct KeyPair {
  bool ok = false;
  QString error;
  QString privatePath;
  QString publicPath;
  QByteArray fingerprint;
};

// Makes a new Ed25519 pair in `folder` (made 0700 when missing; its parent
// must exist): the private key is created 0600 and so is never readable by
// others, not even while it is written. Refuses when either file exists.
KeyPair MakeKeyPair(const QString& folder);

// --- the signature ----------------------------------------------------------------

// The Ed25519 signature of `data` (64 bytes); empty when signing failed.
QByteArray SignBytes(evp_pkey_st* privateKey, const QByteArray& data);
bool SignatureMatches(evp_pkey_st* publicKey, const QByteArray& data, const QByteArray& signature);

// --- the time stamp ---------------------------------------------------------------

// An RFC 3161 request (DER) over the SHA-256 of `data`, asking for the
// authority's certificate in the reply, with a random nonce.
struct TimeStampQuery {
  QByteArray der;
  QByteArray nonce;  // big-endian bytes of the nonce, to match the reply
};
TimeStampQuery MakeTimeStampQuery(const QByteArray& data);

struct TimeStampCheck {
  enum class Status {
    kGood,          // granted, over `data`, and (when checked) signed by the authority
    kUnreadable,    // not a time-stamp reply
    kRefused,       // the authority did not grant it
    kOtherData,     // a token over other bytes
    kOtherNonce,    // not the answer to this query
    kBadSignature,  // not signed by a certificate that leads to the one given
  };
  Status status = Status::kUnreadable;
  QString time;    // the authority's time, "2026-12-14T02:11:48Z"
  QString detail;  // OpenSSL's or the authority's words where they help
};

// Checks a reply (DER, as SHA256SUMS.tsr holds it) against `data`: granted,
// its imprint the hash of `data`; with `nonce`, the answer to that query;
// with `caPem` (PEM certificates), its signature through the authority's
// certificate chain to one of them, the signer's certificate allowed only
// for time stamping.
TimeStampCheck CheckTimeStamp(const QByteArray& reply, const QByteArray& data, const QByteArray& nonce = {},
                              const QByteArray& caPem = {});

}  // namespace brivan::exporting
