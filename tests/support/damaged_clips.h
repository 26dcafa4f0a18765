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

// `count` random bytes written over the middle of the clip.
inline std::string RandomBytesInMiddle(const std::string& clip, size_t count = 4096) {
  std::string d = ReadFile(clip);
  std::minstd_rand rng(7);
  const size_t from = d.size() / 2;
  for (size_t i = from; i < std::min(d.size(), from + count); ++i) d[i] = static_cast<char>(rng());
  return d;
}

}  // namespace brivan::testing
