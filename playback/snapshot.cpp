// The exact snapshot's files (see snapshot.h).
#include "playback/snapshot.h"

#include <QFileInfo>
#include <QSaveFile>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <thread>

namespace brivan::playback {

namespace {

// Writes `v` big-endian, the byte order of every PNG length and CRC.
void PutU32(QByteArray& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  out.append(b, 4);
}

// Appends a PNG chunk: length, type, data, then a CRC-32 over type and data only, hence `at` marks
// the type, past the length.
void Chunk(QByteArray& out, const char* type, const QByteArray& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  const qsizetype at = out.size();
  out.append(type, 4);
  out.append(data);
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.constData() + at),
                          static_cast<uInt>(data.size() + 4));
  PutU32(out, static_cast<uint32_t>(crc));
}

// Builds a tEXt body (key, zero, Latin-1 value) when every character of the value fits Latin-1,
// else an iTXt body with the value in UTF-8; `international` says which one was built.
QByteArray TextChunkData(const QString& key, const QString& value, bool* international) {
  QByteArray data = key.toLatin1().left(79);
  data.append('\0');
  const bool latin1 = std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 256; });
  *international = !latin1;
  if (latin1) return data + value.toLatin1();
  // The three zeros are the compression flag, the method and the end of the empty language tag;
  // the next zero ends the empty translated keyword.
  data.append("\0\0\0\0", 3);  // not compressed, no language, no translated key
  data.append('\0');
  return data + value.toUtf8();
}

}  // namespace

// Negative times clamp to zero, milliseconds truncate and hours never wrap: 3,723,456,789 µs gives
// "01:02:03.456".
QString PositionText(int64_t us) {
  const int64_t ms = std::max<int64_t>(0, us) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return QString::fromLatin1(text);
}

// Signature, header and text chunks are built in memory and written at once; the pixels then
// stream through zlib row by row into IDAT chunks of at most 256 KiB.
bool WritePng(const QString& path, const uint8_t* rgb, int width, int height, const PngTexts& texts, QString* error) {
  if (!rgb || width <= 0 || height <= 0) {
    *error = QStringLiteral("no picture");
    return false;
  }
  QByteArray head("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr;
  PutU32(ihdr, static_cast<uint32_t>(width));
  PutU32(ihdr, static_cast<uint32_t>(height));
  ihdr.append("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, not interlaced
  Chunk(head, "IHDR", ihdr);
  for (const auto& [key, value] : texts) {
    bool international = false;
    const QByteArray data = TextChunkData(key, value, &international);
    Chunk(head, international ? "iTXt" : "tEXt", data);
  }

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size()) {
    *error = file.errorString();
    return false;
  }
  z_stream z{};
  // Level 1 with window bits 15 gives a zlib-wrapped stream, the form IDAT data takes.
  if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    *error = QStringLiteral("zlib");
    return false;
  }
  // A filtered row is one filter-type byte plus the RGB bytes: a picture 1920 pixels wide gives a
  // 5761-byte row.
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> row(rowBytes + 1);
  QByteArray idat(256 * 1024, Qt::Uninitialized);
  QByteArray out;
  bool ok = true;
  // Writes what deflate has produced as one IDAT chunk when the buffer is full or, with `all`, at
  // the end, then points deflate back at the buffer's start.
  const auto flush = [&](bool all) {
    const int used = static_cast<int>(idat.size() - z.avail_out);
    if (used > 0 && (all || z.avail_out == 0)) {
      out.clear();
      Chunk(out, "IDAT", idat.left(used));
      ok = ok && file.write(out) == out.size();
      z.next_out = reinterpret_cast<Bytef*>(idat.data());
      z.avail_out = static_cast<uInt>(idat.size());
    }
  };
  z.next_out = reinterpret_cast<Bytef*>(idat.data());
  z.avail_out = static_cast<uInt>(idat.size());
  for (int y = 0; y < height && ok; ++y) {
    // The "up" filter: each byte less the one above it.
    const uint8_t* s = rgb + static_cast<size_t>(y) * rowBytes;
    // Type 0 for the first row, which has nothing above it, and 2 (up) after; the byte subtraction
    // wraps modulo 256, as the filter expects.
    row[0] = y > 0 ? 2 : 0;
    if (y > 0) {
      const uint8_t* up = s - rowBytes;
      for (size_t i = 0; i < rowBytes; ++i) row[i + 1] = static_cast<uint8_t>(s[i] - up[i]);
    } else {
      std::copy(s, s + rowBytes, row.begin() + 1);
    }
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    // deflate stops taking input when the output buffer fills; the flush frees room so the whole
    // row is consumed.
    while (ok && z.avail_in > 0) {
      if (deflate(&z, Z_NO_FLUSH) == Z_STREAM_ERROR) ok = false;
      flush(false);
    }
  }
  int ret = Z_OK;
  while (ok && ret != Z_STREAM_END) {
    ret = deflate(&z, Z_FINISH);
    if (ret == Z_STREAM_ERROR) ok = false;
    flush(ret == Z_STREAM_END);
  }
  deflateEnd(&z);
  if (ok) {
    out.clear();
    Chunk(out, "IEND", QByteArray());
    ok = file.write(out) == out.size();
  }
  // On failure the temporary file is discarded and an existing file at `path` stays as it was.
  if (!ok || !file.commit()) {
    *error = file.errorString().isEmpty() ? QStringLiteral("write failed") : file.errorString();
    file.cancelWriting();
    return false;
  }
  return true;
}

// The file name is cut at its first full stop, so "a.b.mp4" gives "a", and the colons of
// PositionText are dropped.
QString SnapshotStem(const QString& clipPath, const telemetry::PictureMoment& moment) {
  if (moment.cameraMs != telemetry::kNoClockMs) return QString::fromStdString(telemetry::ClockFileStamp(moment.cameraMs));
  const QString stem = QFileInfo(clipPath).fileName().section(QLatin1Char('.'), 0, 0);
  return stem + QLatin1Char('_') + PositionText(moment.positionUs).remove(QLatin1Char(':'));
}

PngTexts SnapshotTexts(const QString& clipPath, const QString& camera, const telemetry::PictureMoment& moment) {
  PngTexts t = {{QStringLiteral("Clip"), clipPath},
                {QStringLiteral("Camera"), camera},
                {QStringLiteral("Position"), PositionText(moment.positionUs)}};
  if (moment.cameraMs != telemetry::kNoClockMs)
    t.emplace_back(QStringLiteral("Camera time"), QString::fromStdString(telemetry::ClockText(moment.cameraMs)));
  if (moment.hasFix) {
    // GPS time needs both the fix and its own clock; its text is cut to 19 characters before "
    // UTC" is added.
    if (moment.gpsMs != telemetry::kNoClockMs)
      t.emplace_back(QStringLiteral("GPS time"),
                     QString::fromStdString(telemetry::ClockText(moment.gpsMs)).left(19) + QStringLiteral(" UTC"));
    t.emplace_back(QStringLiteral("Latitude"), QString::number(moment.fix.dwLat, 'f', 6));
    t.emplace_back(QStringLiteral("Longitude"), QString::number(moment.fix.dwLon, 'f', 6));
    t.emplace_back(QStringLiteral("Speed"), QString::number(moment.fix.usSpeed) + QStringLiteral(" km/h"));
  }
  return t;
}

// The first file is written on the calling thread and each other on its own thread, each touching
// only its own entry, so `files` must not change size until all are joined. `error` must start
// empty, as success leaves it untouched; an empty vector gives true.
bool WriteSnapshots(std::vector<SnapshotFile>& files) {
  // Nothing leaves a thread but its file's error text.
  const auto write = [](SnapshotFile* f) noexcept {
    try {
      std::vector<uint8_t> rgb;
      if (!f->picture || !f->picture->ToRgb24(&rgb)) {
        f->error = QStringLiteral("the picture could not be converted");
        return;
      }
      WritePng(f->path, rgb.data(), f->picture->Width(), f->picture->Height(), f->texts, &f->error);
    } catch (const std::exception& e) {
      f->error = QString::fromLocal8Bit(e.what());
    }
  };
  std::vector<std::thread> threads;
  for (size_t i = 1; i < files.size(); ++i) {
    try {
      threads.emplace_back(write, &files[i]);
    } catch (const std::exception&) {
      write(&files[i]);  // no thread to be had: in turn
    }
  }
  if (!files.empty()) write(&files[0]);
  for (std::thread& t : threads) t.join();
  return std::all_of(files.begin(), files.end(), [](const SnapshotFile& f) { return f.error.isEmpty(); });
}

}  // namespace brivan::playback
