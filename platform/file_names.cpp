// The byte-exact file name coding (see file_names.h).
#include "platform/file_names.h"

#include <sys/stat.h>

#include <cstdint>

namespace brivan::platform {

namespace {

constexpr char16_t kRawFirst = 0xDC80;  // byte 0x80
constexpr char16_t kRawLast = 0xDCFF;   // byte 0xFF

// The length of the valid UTF-8 sequence at `p` (1 to 4), 0 when the bytes
// there are not one (a stray continuation byte, an overlong form, a
// surrogate, beyond U+10FFFF, cut short).
int Utf8SequenceLength(const uint8_t* p, qsizetype left) {
  const uint8_t b = p[0];
  if (b < 0x80) return 1;
  int n = 0;
  uint32_t min = 0, cp = 0;
  if ((b & 0xE0) == 0xC0) {
    n = 2, min = 0x80, cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, min = 0x800, cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, cp = b & 0x07;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

QString FileNameFromBytes(const QByteArray& name) {
  const auto* p = reinterpret_cast<const uint8_t*>(name.constData());
  const qsizetype size = name.size();
  QString out;
  out.reserve(size);
  for (qsizetype at = 0; at < size;) {
    const int n = Utf8SequenceLength(p + at, size - at);
    if (n == 0) {
      out += QChar(static_cast<char16_t>(0xDC00 + p[at]));
      ++at;
      continue;
    }
    out += QString::fromUtf8(name.constData() + at, n);
    at += n;
  }
  return out;
}

QByteArray FileNameBytes(const QString& name) {
  if (!HasRawBytes(name)) return name.toUtf8();
  QByteArray out;
  out.reserve(name.size() * 3);
  qsizetype runFrom = 0;  // the start of the text not yet written
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    if (c < kRawFirst || c > kRawLast) continue;
    // A low surrogate after a high one is half of a character, not a byte.
    if (i > 0 && QChar::isHighSurrogate(name[i - 1].unicode())) continue;
    out += QStringView(name).mid(runFrom, i - runFrom).toUtf8();
    out += static_cast<char>(c - 0xDC00);
    runFrom = i + 1;
  }
  out += QStringView(name).mid(runFrom).toUtf8();
  return out;
}

bool HasRawBytes(const QString& name) {
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    if (c >= kRawFirst && c <= kRawLast && (i == 0 || !QChar::isHighSurrogate(name[i - 1].unicode()))) return true;
  }
  return false;
}

bool PathExists(const QString& name) {
  struct stat st {};
  return !name.isEmpty() && ::stat(FileNameBytes(name).constData(), &st) == 0;
}

bool IsRegularFile(const QString& name) {
  struct stat st {};
  return !name.isEmpty() && ::stat(FileNameBytes(name).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace brivan::platform
