// Byte-by-byte builders for telemetry fixtures: GPS records, AVI blocks and
// MOV atoms, and a scratch folder for the tests that need real files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brivan::telemetry::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes Fill(size_t n, uint8_t b = 0) { return Bytes(n, b); }

inline Bytes Le32(int64_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}

inline Bytes Be32(int64_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
          static_cast<uint8_t>(u)};
}

inline Bytes LeDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Bytes out(8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
  return out;
}

// The fields of a 32-byte GPS record, as stored; the defaults are a good fix
// (37 33.1234 N, 127 01.5 E, 16 units up, 60 km/h, 2024-05-31 12:34:56).
struct RecordBytes {
  double lat = 3733.1234;
  double lon = 12701.5;
  int32_t altitude = 16;
  uint8_t speed[2] = {0x3C, 0x00};
  uint8_t date[6] = {0x18, 0x05, 0x1F, 0x0C, 0x22, 0x38};  // year-2000, month, day, hour, minute, second
  uint8_t tail[4] = {7, 'A', 1, 0};                        // direction, validity, version, reserved
};

inline Bytes GpsRecord(const RecordBytes& r = {}) {
  Bytes out = Cat({LeDouble(r.lat), LeDouble(r.lon), Le32(r.altitude)});
  out.insert(out.end(), r.speed, r.speed + 2);
  out.insert(out.end(), r.date, r.date + 6);
  out.insert(out.end(), r.tail, r.tail + 4);
  return out;
}

inline Bytes Records(int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) {
    RecordBytes r;
    r.speed[0] = static_cast<uint8_t>(i + 1);  // tells the records apart
    out = Cat({out, GpsRecord(r)});
  }
  return out;
}

// AVI: tag, little-endian payload size, payload.
inline Bytes AviBlock(std::string_view tag, int64_t size, const Bytes& payload) {
  return Cat({Text(tag), Le32(size), payload});
}

// MOV: big-endian atom size (header included), tag, payload.
inline Bytes MovAtom(int64_t size, std::string_view tag, const Bytes& payload) {
  return Cat({Be32(size), Text(tag), payload});
}

// Bytes that hold no telemetry tag: letters other than 'g' and varied digits.
inline Bytes Filler(size_t n, uint32_t seed = 1) {
  std::minstd_rand rng(seed);
  Bytes out(n);
  for (uint8_t& b : out) {
    b = static_cast<uint8_t>(rng());
    if (b == 'g') b = 'h';
  }
  return out;
}

// A folder under the system's temporary folder, removed with its contents.
class ScratchDir {
 public:
  ScratchDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("brivan-telemetry-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Write(const std::string& name, const Bytes& data) const {
    const std::string p = (path_ / name).string();
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p;
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace brivan::telemetry::testing
