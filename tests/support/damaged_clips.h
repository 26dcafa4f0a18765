// Damaged copies of the sample card's clips, as a power loss or a worn card
// leaves them: cut short, header counts zeroed, a MOV without its "moov",
// sound only, random bytes in the middle. Made in the test from a whole clip.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/file_walk.h"

namespace brivan::testing {

// The first clip of the sample card with extension `ext` (".AVI", ".MOV")
// in the Normal folder, or in any folder; empty when the card is missing.
inline std::string SampleClip(const std::string& ext) {
  std::error_code ec;
  std::vector<std::string> clips;
  for (const auto& e : std::filesystem::recursive_directory_iterator(BRIVAN_TESTCARD_DIR, ec))
    if (e.path().extension() == ext) clips.push_back(e.path().string());
  std::sort(clips.begin(), clips.end());
  for (const std::string& c : clips)
    if (c.find("/Normal/") != std::string::npos) return c;
  return clips.empty() ? std::string() : clips.front();
}

// The first `percent` of the clip's bytes.
inline std::string CutAt(const std::string& clip, int percent) {
  const std::string d = ReadFile(clip);
  return d.substr(0, d.size() * static_cast<size_t>(percent) / 100);
}

inline void PutLe32(std::string& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>(v >> (8 * i));
}

// The main header's frame count and every stream header's length set to 0,
// as a camera that lost power before it could fill them in leaves them.
inline std::string HeaderCountsZeroed(const std::string& clip) {
  std::string d = ReadFile(clip);
  const size_t headers = std::min<size_t>(d.size(), 16384);
  const size_t avih = d.find("avih");
  if (avih < headers) PutLe32(d, avih + 8 + 16, 0);
  for (size_t strh = d.find("strh"); strh < headers; strh = d.find("strh", strh + 4)) PutLe32(d, strh + 8 + 32, 0);
  return d;
}

// The MOV with its "moov" atom renamed to "free", as if never written.
inline std::string WithoutMoov(const std::string& movClip) {
  std::string d = ReadFile(movClip);
  for (size_t pos = 0; pos + 8 <= d.size();) {
    const uint32_t size = Be32(d, pos);
    if (d.compare(pos + 4, 4, "moov") == 0) {
      d.replace(pos + 4, 4, "free");
      return d;
    }
    if (size < 8) break;
    pos += size;
  }
  ADD_FAILURE() << movClip << " has no moov atom";
  return d;
}

// The MOV cut where its "moov" atom begins, as a camera that lost power
// before writing it leaves it (a renamed atom is still found by FFmpeg).
inline std::string CutBeforeMoov(const std::string& movClip) {
  std::string d = ReadFile(movClip);
  for (size_t pos = 0; pos + 8 <= d.size();) {
    const uint32_t size = Be32(d, pos);
    if (d.compare(pos + 4, 4, "moov") == 0) return d.substr(0, pos);
    if (size < 8) break;
    pos += size;
  }
  ADD_FAILURE() << movClip << " has no moov atom";
  return d;
}

inline void PutBe32(std::string& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// The AVI with its GPS block's size field claiming `declared` bytes (about
// 2 GB on a worn card): the records run on into the G block and the end.
inline std::string AviGpsSizeClaiming(const std::string& aviClip, uint32_t declared = 0x7FFFFFF0) {
  std::string d = ReadFile(aviClip);
  const size_t at = d.rfind("gps0");
  if (at == std::string::npos) ADD_FAILURE() << aviClip << " has no GPS block";
  else PutLe32(d, at + 4, declared);
  return d;
}

// The MOV with its GPS atom larger than the camera writes (over 300 fixes).
inline std::string MovGpsAtomOf(const std::string& movClip, uint32_t atomBytes) {
  std::string d = ReadFile(movClip);
  const size_t at = d.rfind("gps0");
  if (at == std::string::npos || at < 4) ADD_FAILURE() << movClip << " has no GPS atom";
  else PutBe32(d, at - 4, atomBytes);
  return d;
}

// The AVI with its telemetry blocks replaced by a GPS and a G block of
// `blockBytes` each, as a worn card's lying sizes over real bytes give: the
// clip's own fixes and samples repeated. The pictures stay as they were.
inline std::string AviWithTelemetryBlocksOf(const std::string& aviClip, size_t blockBytes) {
  std::string d = ReadFile(aviClip);
  const size_t gpsa = d.rfind("gpsa"), gps0 = d.rfind("gps0"), gsen = d.rfind("gsen");
  if (gpsa == std::string::npos || gps0 == std::string::npos || gsen == std::string::npos) {
    ADD_FAILURE() << aviClip << " has no telemetry blocks";
    return d;
  }
  auto le32 = [&d](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8 |
                                 static_cast<uint8_t>(d[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24);
  };
  const std::string fixes = d.substr(gps0 + 8, le32(gps0 + 4));
  const std::string samples = d.substr(gsen + 8, le32(gsen + 4));
  auto repeated = [blockBytes](const std::string& unit, size_t item) {
    std::string out;
    out.reserve(blockBytes);
    while (out.size() + unit.size() <= blockBytes) out += unit;
    out.resize(out.size() / item * item);
    return out;
  };
  const std::string gps = repeated(fixes, 32), g = repeated(samples, 3);
  auto chunk = [](const char* tag, const std::string& payload) {
    std::string c = tag;
    c.append(4, '\0');
    PutLe32(c, 4, static_cast<uint32_t>(payload.size()));
    c += payload;
    if (payload.size() % 2) c += '\0';  // RIFF word alignment
    return c;
  };
  const std::string out = chunk("gpsa", chunk("gps0", gps)) + chunk("gsea", chunk("gsen", g));
  d.resize(gpsa);
  d += out;
  PutLe32(d, 4, static_cast<uint32_t>(d.size() - 8));  // the RIFF list's size
  return d;
}

// `count` random bytes written over the middle of the clip.
inline std::string RandomBytesInMiddle(const std::string& clip, size_t count = 4096) {
  std::string d = ReadFile(clip);
  std::minstd_rand rng(7);
  const size_t from = d.size() / 2;
  for (size_t i = from; i < std::min(d.size(), from + count); ++i) d[i] = static_cast<char>(rng());
  return d;
}

}  // namespace brivan::testing
