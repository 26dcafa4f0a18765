// Test-side readers of the card's files, written apart from the maker so they
// check its output rather than repeat it: a RIFF chunk walk, a MOV atom walk
// and a decoder of the camera's 32-byte GPS record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brivan::testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

inline uint32_t Le32(const std::string& d, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(d.data() + at);
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint32_t Be32(const std::string& d, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(d.data() + at);
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

struct Piece {
  std::string id;
  size_t offset = 0;  // of the header
  uint64_t size = 0;  // RIFF: the data size; MOV: the whole atom
};

// The chunks of the top "RIFF....AVI " list, which must tile the list exactly
// (word-padded) and end the file.
inline std::vector<Piece> WalkRiff(const std::string& d) {
  std::vector<Piece> chunks;
  if (d.size() < 12 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "AVI ") != 0) {
    ADD_FAILURE() << "not a RIFF AVI file";
    return chunks;
  }
  const size_t end = 8 + static_cast<size_t>(Le32(d, 4));
  EXPECT_EQ(end, d.size()) << "the RIFF size does not cover the file";
  size_t pos = 12;
  while (pos + 8 <= end) {
    const uint32_t size = Le32(d, pos + 4);
    chunks.push_back({d.substr(pos, 4), pos, size});
    pos += 8 + size + (size & 1);
  }
  EXPECT_EQ(pos, end) << "the chunks do not tile the RIFF list";
  return chunks;
}

// The file's top-level atoms, which must tile it exactly.
inline std::vector<Piece> WalkAtoms(const std::string& d) {
  std::vector<Piece> atoms;
  size_t pos = 0;
  while (pos + 8 <= d.size()) {
    uint64_t size = Be32(d, pos);
    if (size == 1) size = static_cast<uint64_t>(Be32(d, pos + 8)) << 32 | Be32(d, pos + 12);
    if (size < 8) {
      ADD_FAILURE() << "atom of size " << size << " at " << pos;
      return atoms;
    }
    atoms.push_back({d.substr(pos + 4, 4), pos, size});
    pos += size;
  }
  EXPECT_EQ(pos, d.size()) << "the atoms do not tile the file";
  return atoms;
}

struct DecodedFix {
  double lat_dm = 0, lon_dm = 0;  // degrees x 100 + minutes
  int32_t altitude = 0;
  uint16_t speed = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint8_t direction = 0, validity = 0, version = 0;

  int64_t SecondsOfDay() const { return hour * 3600 + minute * 60 + second; }
};

inline DecodedFix DecodeFix(const std::string& d, size_t at) {
  DecodedFix f;
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<uint8_t>(d[at + i]);
  std::memcpy(&f.lat_dm, &bits, 8);
  for (int i = 15; i >= 8; --i) bits = bits << 8 | static_cast<uint8_t>(d[at + i]);
  std::memcpy(&f.lon_dm, &bits, 8);
  f.altitude = static_cast<int32_t>(Le32(d, at + 16));
  f.speed = static_cast<uint16_t>(static_cast<uint8_t>(d[at + 20]) | static_cast<uint8_t>(d[at + 21]) << 8);
  auto byte = [&](size_t i) { return static_cast<uint8_t>(d[at + i]); };
  f.year = 2000 + byte(22);
  f.month = byte(23);
  f.day = byte(24);
  f.hour = byte(25);
  f.minute = byte(26);
  f.second = byte(27);
  f.direction = byte(28);
  f.validity = byte(29);
  f.version = byte(30);
  return f;
}

// Degrees-and-minutes back to decimal degrees.
inline double Degrees(double dm) {
  const double sign = dm < 0 ? -1 : 1;
  dm *= sign;
  const double whole = static_cast<int>(dm / 100);
  return sign * (whole + (dm - whole * 100) / 60);
}

}  // namespace brivan::testing
