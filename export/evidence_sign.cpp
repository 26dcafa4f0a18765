// The Ed25519 signature, the RFC 3161 query and token check, and the key
// pair of an evidence package, through OpenSSL's libcrypto.
#include "export/evidence_sign.h"

#include "export/evidence_package.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace brivan::exporting {

namespace {

// Adapts an OpenSSL free function to std::unique_ptr, so each handle is released on every return
// path.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using TsReqPtr = std::unique_ptr<TS_REQ, Deleter<TS_REQ, TS_REQ_free>>;
using TsRespPtr = std::unique_ptr<TS_RESP, Deleter<TS_RESP, TS_RESP_free>>;
using TsImprintPtr = std::unique_ptr<TS_MSG_IMPRINT, Deleter<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>>;
using TsVerifyPtr = std::unique_ptr<TS_VERIFY_CTX, Deleter<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;
using AlgorPtr = std::unique_ptr<X509_ALGOR, Deleter<X509_ALGOR, X509_ALGOR_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER, ASN1_INTEGER_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

KeyPtr Own(EVP_PKEY* key) { return KeyPtr(key, EVP_PKEY_free); }

QString SystemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// OpenSSL's last reason, and its queue emptied for the next call.
QString OpenSslError() {
  // Takes the most recent error code, then clears the whole queue so that older errors do not leak
  // into later reports.
  const unsigned long code = ERR_peek_last_error();
  char text[256] = {};
  if (code) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return code ? QString::fromLatin1(text) : QStringLiteral("unknown reason");
}

// A key file is small; anything larger is not one.
constexpr qint64 kMaxKeyBytes = 64 * 1024;

// Reads at most one byte over the limit, enough to refuse a large file without reading it whole.
// For example, a file of 65'537 bytes returns 65'537 bytes, which is over 65'536, so it is
// refused.
bool ReadSmallFile(const QString& path, QByteArray* bytes, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = path + QLatin1String(": ") + f.errorString();
    return false;
  }
  *bytes = f.read(kMaxKeyBytes + 1);
  if (bytes->size() > kMaxKeyBytes) {
    *error = path + QLatin1String(": too large for a key");
    return false;
  }
  return true;
}

// Nothing here can ask for a passphrase: a protected key fails to load.
extern "C" int NoPassphrase(char*, int, int, void*) { return -1; }

// A null key reports OpenSSL's reason. A key of another type is owned first and then reset, so it
// is freed either way.
LoadedKey CheckedEd25519(EVP_PKEY* raw, const QString& path, const char* what) {
  LoadedKey loaded;
  if (!raw) {
    loaded.error = path + QStringLiteral(": not a PEM %1 (%2)").arg(QLatin1String(what), OpenSslError());
    return loaded;
  }
  loaded.key = Own(raw);
  if (EVP_PKEY_get_base_id(raw) != EVP_PKEY_ED25519) {
    loaded.key.reset();
    loaded.error = path + QLatin1String(": not an Ed25519 key");
  }
  return loaded;
}

// Writes `bytes` to the new file `path` with `mode` from its creation on.
bool WriteNewFile(const QByteArray& path, const char* data, size_t size, mode_t mode, QString* error) {
  // O_EXCL and O_NOFOLLOW mean an existing file or a symbolic link at `path` makes the open fail,
  // so nothing is overwritten or redirected.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    *error = QFile::decodeName(path) + QLatin1String(": ") + SystemError(errno);
    return false;
  }
  int failure = 0;
  // Loops over short writes and retries on EINTR. A write of zero bytes is recorded as ENOSPC, so
  // the loop cannot spin.
  for (size_t done = 0; done < size && !failure;) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) failure = put < 0 ? errno : ENOSPC;
    else done += static_cast<size_t>(put);
  }
  // fsync and close still run after a write failure, but their errors are kept only when nothing
  // failed earlier, so the first reason is the one reported.
  if (::fsync(fd) != 0 && !failure) failure = errno;
  if (::close(fd) != 0 && !failure) failure = errno;
  // On any failure the partly written file is removed.
  if (failure) {
    ::unlink(path.constData());
    *error = QFile::decodeName(path) + QLatin1String(": ") + SystemError(failure);
    return false;
  }
  return true;
}

QByteArray BioBytes(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? QByteArray(data, size) : QByteArray();
}

// Compares numeric values, so leading zero bytes do not matter. A null integer, or a conversion
// that fails, compares as unequal.
bool SameInteger(const ASN1_INTEGER* a, const QByteArray& bigEndian) {
  BnPtr left(a ? ASN1_INTEGER_to_BN(a, nullptr) : nullptr);
  BnPtr right(BN_bin2bn(reinterpret_cast<const unsigned char*>(bigEndian.constData()),
                        static_cast<int>(bigEndian.size()), nullptr));
  return left && right && BN_cmp(left.get(), right.get()) == 0;
}

// "20261214021148Z" or with a fraction ("20261214021148.5Z") as
// "2026-12-14T02:11:48Z".
QString GeneralizedTimeText(const ASN1_GENERALIZEDTIME* t) {
  // A null time gives an empty text. A text shorter than 15 characters is returned as it stands.
  if (!t) return {};
  const QByteArray s(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t)), ASN1_STRING_length(t));
  if (s.size() < 15) return QString::fromLatin1(s);
  return QStringLiteral("%1-%2-%3T%4:%5:%6%7")
      .arg(QLatin1String(s.mid(0, 4)), QLatin1String(s.mid(4, 2)), QLatin1String(s.mid(6, 2)),
           QLatin1String(s.mid(8, 2)), QLatin1String(s.mid(10, 2)), QLatin1String(s.mid(12, 2)),
           QLatin1String(s.mid(14)));
}

}  // namespace

// --- keys ---------------------------------------------------------------------------

LoadedKey LoadPrivateKey(const QString& path) {
  QByteArray pem;
  LoadedKey loaded;
  if (!ReadSmallFile(path, &pem, &loaded.error)) return loaded;
  // Any text containing "ENCRYPTED" is refused before it is parsed, with a clearer reason than
  // OpenSSL's.
  if (pem.contains("ENCRYPTED")) {
    loaded.error = path + QLatin1String(": the key is protected by a passphrase; give an unprotected key");
    return loaded;
  }
  BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
  EVP_PKEY* raw = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr) : nullptr;
  // The PEM text is wiped once it has been parsed, whatever the outcome.
  OPENSSL_cleanse(pem.data(), static_cast<size_t>(pem.size()));
  return CheckedEd25519(raw, path, "private key");
}

LoadedKey LoadPublicKey(const QString& path) {
  QByteArray pem;
  LoadedKey loaded;
  if (!ReadSmallFile(path, &pem, &loaded.error)) return loaded;
  BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
  EVP_PKEY* raw = bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, NoPassphrase, nullptr) : nullptr;
  // Falls back to reading a private key only when the PUBKEY read fails on text that is not
  // encrypted. The first failure's errors are cleared, and a fresh reader is made because the
  // first one has been read.
  if (!raw && !pem.contains("ENCRYPTED")) {
    // The private key holds the public half too.
    ERR_clear_error();
    bio.reset(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    raw = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr) : nullptr;
  }
  // The buffer may hold a private key, so it is wiped here too.
  OPENSSL_cleanse(pem.data(), static_cast<size_t>(pem.size()));
  return CheckedEd25519(raw, path, "public key");
}

// Hashes the DER form of the public half with SHA-256 and returns Sha256's hex result. A null key
// or a failed encoding gives an empty result.
QByteArray PublicKeyFingerprint(evp_pkey_st* key) {
  unsigned char* der = nullptr;
  const int size = key ? i2d_PUBKEY(key, &der) : -1;
  if (size <= 0) return {};
  Sha256 hash;
  hash.Add(der, static_cast<size_t>(size));
  OPENSSL_free(der);
  return hash.HexResult();
}

KeyPair MakeKeyPair(const QString& folder) {
  KeyPair pair;
  const QByteArray dir = QFile::encodeName(folder);
  struct stat st {};
  // A missing folder is created with mode 0700. Any other lstat failure, or a failed mkdir,
  // returns errno's reason.
  if (::lstat(dir.constData(), &st) != 0) {
    if (errno != ENOENT || ::mkdir(dir.constData(), 0700) != 0) {
      pair.error = folder + QLatin1String(": ") + SystemError(errno);
      return pair;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    pair.error = folder + QLatin1String(": not a folder");
    return pair;
  }
  const QByteArray privatePath = dir + '/' + kPrivateKeyFile;
  const QByteArray publicPath = dir + '/' + kPublicKeyFile;
  for (const QByteArray& p : {privatePath, publicPath}) {
    // Either file existing, or an lstat failure other than ENOENT, stops before any key is made.
    if (::lstat(p.constData(), &st) == 0 || errno != ENOENT) {
      pair.error = QFile::decodeName(p) + QLatin1String(": exists; a key is never overwritten");
      return pair;
    }
  }
  const KeyPtr key = Own(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  // The private PEM goes to OpenSSL's secure-memory BIO; the public one to a plain memory BIO.
  BioPtr privatePem(BIO_new(BIO_s_secmem()));
  BioPtr publicPem(BIO_new(BIO_s_mem()));
  // The private key is written without a cipher, so LoadPrivateKey can read it back with no
  // passphrase.
  if (!key || !privatePem || !publicPem ||
      PEM_write_bio_PrivateKey(privatePem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_PUBKEY(publicPem.get(), key.get()) != 1) {
    pair.error = QLatin1String("no Ed25519 key could be made: ") + OpenSslError();
    return pair;
  }
  char* secret = nullptr;
  const long secretSize = BIO_get_mem_data(privatePem.get(), &secret);
  const QByteArray pub = BioBytes(publicPem.get());
  // The private key is 0600 from its first byte: the mode is given at
  // creation, and a umask can only take bits away.
  if (!WriteNewFile(privatePath, secret, static_cast<size_t>(secretSize), 0600, &pair.error)) return pair;
  // If the public file fails, the private file is removed, so no half pair is left behind.
  if (!WriteNewFile(publicPath, pub.constData(), static_cast<size_t>(pub.size()), 0644, &pair.error)) {
    ::unlink(privatePath.constData());
    return pair;
  }
  pair.ok = true;
  pair.privatePath = QFile::decodeName(privatePath);
  pair.publicPath = QFile::decodeName(publicPath);
  pair.fingerprint = PublicKeyFingerprint(key.get());
  return pair;
}

// --- the signature ------------------------------------------------------------------

QByteArray SignBytes(evp_pkey_st* privateKey, const QByteArray& data) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // 64 bytes is the size of an Ed25519 signature. On failure the errors are cleared and an empty
  // result is returned.
  unsigned char signature[64];
  size_t size = sizeof signature;
  // Ed25519 hashes the message itself: no digest is named.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, privateKey) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char*>(data.constData()),
                     static_cast<size_t>(data.size())) != 1) {
    ERR_clear_error();
    return {};
  }
  return QByteArray(reinterpret_cast<const char*>(signature), static_cast<qsizetype>(size));
}

bool SignatureMatches(evp_pkey_st* publicKey, const QByteArray& data, const QByteArray& signature) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  const bool good = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, publicKey) == 1 &&
                    EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                     static_cast<size_t>(signature.size()),
                                     reinterpret_cast<const unsigned char*>(data.constData()),
                                     static_cast<size_t>(data.size())) == 1;
  // Errors are cleared whether or not the signature matches, so a failed check leaves nothing
  // behind for OpenSSL's next caller.
  ERR_clear_error();
  return good;
}

// --- the time stamp -------------------------------------------------------------------

TimeStampQuery MakeTimeStampQuery(const QByteArray& data) {
  // The request carries the SHA-256 of `data`, an eight-byte random nonce and a request for the
  // authority's certificate. Any failure leaves der empty, which SealSums treats as "no request".
  TimeStampQuery query;
  unsigned char digest[32];
  unsigned int digestSize = 0;
  if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &digestSize, EVP_sha256(), nullptr) != 1)
    return query;
  TsImprintPtr imprint(TS_MSG_IMPRINT_new());
  AlgorPtr algorithm(X509_ALGOR_new());
  TsReqPtr request(TS_REQ_new());
  unsigned char nonce[8];
  if (!imprint || !algorithm || !request || RAND_bytes(nonce, sizeof nonce) != 1) return query;
  nonce[0] |= 0x40;  // eight significant bytes, so the nonce reads back as written
  BnPtr nonceNumber(BN_bin2bn(nonce, sizeof nonce, nullptr));
  IntegerPtr nonceInteger(nonceNumber ? BN_to_ASN1_INTEGER(nonceNumber.get(), nullptr) : nullptr);
  if (!nonceInteger || X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) != 1 ||
      TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) != 1 ||
      TS_MSG_IMPRINT_set_msg(imprint.get(), digest, static_cast<int>(digestSize)) != 1 ||
      TS_REQ_set_version(request.get(), 1) != 1 || TS_REQ_set_msg_imprint(request.get(), imprint.get()) != 1 ||
      TS_REQ_set_nonce(request.get(), nonceInteger.get()) != 1 || TS_REQ_set_cert_req(request.get(), 1) != 1) {
    ERR_clear_error();
    return query;
  }
  unsigned char* der = nullptr;
  // The request is DER-encoded, and the raw nonce bytes are kept so the answer's nonce can be
  // compared with them later.
  const int size = i2d_TS_REQ(request.get(), &der);
  if (size <= 0) return query;
  query.der = QByteArray(reinterpret_cast<const char*>(der), size);
  OPENSSL_free(der);
  query.nonce = QByteArray(reinterpret_cast<const char*>(nonce), sizeof nonce);
  return query;
}

TimeStampCheck CheckTimeStamp(const QByteArray& reply, const QByteArray& data, const QByteArray& nonce,
                              const QByteArray& caPem) {
  using Status = TimeStampCheck::Status;
  TimeStampCheck check;
  const auto* p = reinterpret_cast<const unsigned char*>(reply.constData());
  // An answer that does not parse returns the check with its initial status.
  TsRespPtr response(d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size())));
  if (!response) {
    ERR_clear_error();
    return check;
  }
  TS_STATUS_INFO* info = TS_RESP_get_status_info(response.get());
  const long granted = info ? ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(info)) : -1;
  // Only status 0 or 1 passes. A refusal carries the authority's first status text, or else the
  // status number.
  if (granted != 0 && granted != 1) {  // granted, or granted with modifications
    check.status = Status::kRefused;
    const STACK_OF(ASN1_UTF8STRING)* text = info ? TS_STATUS_INFO_get0_text(info) : nullptr;
    if (text && sk_ASN1_UTF8STRING_num(text) > 0) {
      const ASN1_UTF8STRING* first = sk_ASN1_UTF8STRING_value(text, 0);
      check.detail = QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(first)),
                                       ASN1_STRING_length(first));
    } else {
      check.detail = QStringLiteral("status %1").arg(granted);
    }
    return check;
  }
  TS_TST_INFO* token = TS_RESP_get_tst_info(response.get());
  // An answer with no token also returns the initial status.
  if (!token) return check;
  check.time = GeneralizedTimeText(TS_TST_INFO_get_time(token));

  // The imprint first: a token over other bytes is named as such, whatever
  // its signature.
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(token);
  const ASN1_OBJECT* algorithm = nullptr;
  X509_ALGOR_get0(&algorithm, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
  // The digest uses the algorithm that the token names, so an imprint made with any digest OpenSSL
  // knows can be checked.
  const EVP_MD* md = algorithm ? EVP_get_digestbyobj(algorithm) : nullptr;
  const ASN1_OCTET_STRING* stated = TS_MSG_IMPRINT_get_msg(imprint);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  if (!md || !stated ||
      EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &digestSize, md, nullptr) != 1) {
    check.detail = QStringLiteral("its hash algorithm is unknown");
    ERR_clear_error();
    return check;
  }
  // The lengths are compared before the bytes, so a digest of another size counts as other data.
  if (ASN1_STRING_length(stated) != static_cast<int>(digestSize) ||
      std::memcmp(ASN1_STRING_get0_data(stated), digest, digestSize) != 0) {
    check.status = Status::kOtherData;
    return check;
  }
  // An empty nonce skips the nonce test.
  if (!nonce.isEmpty() && !SameInteger(TS_TST_INFO_get_nonce(token), nonce)) {
    check.status = Status::kOtherNonce;
    return check;
  }
  // The signature is checked only when CA certificates are given. Otherwise kGood rests on the
  // imprint and nonce alone.
  if (!caPem.isEmpty()) {
    X509_STORE* store = X509_STORE_new();
    BioPtr bio(BIO_new_mem_buf(caPem.constData(), static_cast<int>(caPem.size())));
    int certificates = 0;
    // Reads every certificate in the PEM text. The store keeps its own reference to each
    // certificate it accepts, so the local one is freed.
    while (store && bio) {
      X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
      if (!cert) break;
      if (X509_STORE_add_cert(store, cert) == 1) ++certificates;
      X509_free(cert);
    }
    ERR_clear_error();  // the end of the PEM text reads as an error
    TsVerifyPtr ctx(TS_VERIFY_CTX_new());
    // The store is freed here because no context has taken it yet.
    if (!ctx || certificates == 0) {
      X509_STORE_free(store);
      check.status = Status::kBadSignature;
      check.detail = QStringLiteral("no certificate to check it against");
      return check;
    }
    // The context owns the store and the data's reader from here on.
    TS_VERIFY_CTX_set_store(ctx.get(), store);
    TS_VERIFY_CTX_set_data(ctx.get(), BIO_new_mem_buf(data.constData(), static_cast<int>(data.size())));
    // The flags check the version, signature, signer and data, with the data read from the reader
    // set above.
    TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_SIGNER | TS_VFY_DATA);
    if (TS_RESP_verify_response(ctx.get(), response.get()) != 1) {
      check.status = Status::kBadSignature;
      check.detail = OpenSslError();
      return check;
    }
  }
  check.status = Status::kGood;
  return check;
}

}  // namespace brivan::exporting
