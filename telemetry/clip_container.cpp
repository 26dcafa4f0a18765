// Reading a clip's length and the place of its GPS block from the container's
// own structure: RIFF chunks for AVI, atoms for MOV. Every size read from the
// file is checked against the file before it is followed.
#include "telemetry/clip_container.h"

#include <algorithm>
#include <cstring>
#include <tuple>


namespace brivan::telemetry {

namespace {

// A damaged file could chain chunks forever; a real clip has a handful at the
// top level and a few per stream.
constexpr int kMaxChunks = 4096;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint64_t Be64(const uint8_t* p) { return uint64_t{Be32(p)} << 32 | Be32(p + 4); }

bool Is(const uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

// a * b / c in microseconds without overflow for any 32-bit header values.
int64_t ScaleUs(uint64_t count, uint64_t unit, uint64_t per) {
  if (per == 0) return -1;
  const long double us = static_cast<long double>(count) * unit * 1e6L / per;
  return us > 9.2e18L ? -1 : static_cast<int64_t>(us + 0.5L);
}

// The length of the streams an AVI header list names. The first video stream
// (the front camera, which the player follows to the clip's end) decides; a
// clip without video takes its longest other stream, and without any stream
// header the main header's frame count stands in.
class AviStreams {
 public:
  void MainHeader(ByteSource& clip, int64_t data, uint32_t size) {
    uint8_t h[20];
    if (size < 20 || clip.ReadAt(data, h, 20) != 20) return;
    mainUs_ = ScaleUs(Le32(h + 16), Le32(h), 1);  // total frames x microseconds per frame
  }
  void StreamHeader(ByteSource& clip, int64_t data, uint32_t size) {
    uint8_t h[36];
    if (size < 36 || clip.ReadAt(data, h, 36) != 36) return;
    const int64_t us = ScaleUs(Le32(h + 32), Le32(h + 20), Le32(h + 24));  // length x scale / rate
    if (us < 0) return;
    if (Is(h, "vids"))
      videoUs_ = us;
    else
      otherUs_ = std::max(otherUs_, us);
  }
  bool HasFront() const { return videoUs_ >= 0; }
  int64_t DurationUs() const { return videoUs_ >= 0 ? videoUs_ : otherUs_ >= 0 ? otherUs_ : mainUs_; }

 private:
  int64_t mainUs_ = -1;
  int64_t videoUs_ = -1;
  int64_t otherUs_ = -1;
};

// Calls visit(id, data offset, data size) for each chunk between begin and
// end; a chunk that claims more than the file holds ends the walk. Chunks are
// padded to an even length. Stops when visit answers true.
// `clean`, when given, tells whether the chunks ran exactly to `end` (the
// last one's padding may stand past it).
template <class Visit>
bool WalkRiff(ByteSource& clip, int64_t begin, int64_t end, int& budget, Visit&& visit, bool* clean = nullptr) {
  end = std::min(end, clip.Size());
  if (clean) *clean = false;
  int64_t pos = begin;
  for (; pos + 8 <= end && budget-- > 0;) {
    uint8_t h[12] = {};
    const size_t got = clip.ReadAt(pos, h, 12);
    if (got < 8) return false;
    const uint32_t size = Le32(h + 4);
    if (pos + 8 + int64_t{size} > clip.Size()) return false;
    if (visit(h, got, pos + 8, size)) return true;
    pos += 8 + int64_t{size} + (size & 1);
  }
  if (clean) *clean = pos == end || (pos == end + 1 && budget >= 0);
  return false;
}

ClipLayout ReadAviLayout(ByteSource& clip, bool findGps) {
  ClipLayout layout;
  uint8_t head[12];
  if (clip.ReadAt(0, head, 12) != 12 || !Is(head, "RIFF")) return layout;
  AviStreams streams;
  int budget = kMaxChunks;
  bool headerSeen = false;
  // Children of the first RIFF list, then whatever RIFF lists follow it
  // (clips beyond 1 GB continue in "AVIX" lists).
  auto topLevel = [&](const uint8_t* h, size_t got, int64_t data, uint32_t size) {
    if (Is(h, "LIST") && got == 12 && Is(h + 8, "hdrl") && !headerSeen) {
      headerSeen = true;
      WalkRiff(clip, data + 4, data + size, budget, [&](const uint8_t* c, size_t cgot, int64_t cdata, uint32_t csize) {
        if (Is(c, "avih")) streams.MainHeader(clip, cdata, csize);
        if (Is(c, "LIST") && cgot == 12 && Is(c + 8, "strl")) {
          WalkRiff(clip, cdata + 4, cdata + csize, budget, [&](const uint8_t* s, size_t, int64_t sdata, uint32_t ssize) {
            if (Is(s, "strh")) streams.StreamHeader(clip, sdata, ssize);
            return Is(s, "strh");  // the rest of a stream's list is its format
          });
        }
        return streams.HasFront();
      });
      layout.durationUs = streams.DurationUs();
      return !findGps;
    }
    if (Is(h, "gpsa") && layout.gpsTag < 0) {
      // The GPS block is the first thing in its outer chunk.
      uint8_t child[4];
      if (size >= 8 && clip.ReadAt(data, child, 4) == 4 && Is(child, "gps0")) layout.gpsTag = data;
      return headerSeen && layout.gTag >= 0;
    }
    if (Is(h, "gsea") && layout.gTag < 0 && findGps) {
      uint8_t child[4];
      if (size >= 8 && clip.ReadAt(data, child, 4) == 4 && Is(child, "gsen")) layout.gTag = data;
      return headerSeen && layout.gpsTag >= 0;
    }
    return false;
  };
  const uint32_t riffSize = Le32(head + 4);
  const int64_t riffEnd = std::min<int64_t>(8 + int64_t{riffSize}, clip.Size());
  if (WalkRiff(clip, 12, riffEnd, budget, topLevel)) return layout;
  WalkRiff(clip, riffEnd + (riffEnd & 1), clip.Size(), budget,
           [&](const uint8_t* h, size_t got, int64_t data, uint32_t size) {
             if (Is(h, "RIFF") && got == 12) return WalkRiff(clip, data + 4, data + size, budget, topLevel);
             return topLevel(h, got, data, size);
           });
  return layout;
}

// The movie header's duration: version 0 holds 32-bit times, version 1
// 64-bit ones; all ones means the length is not known.
int64_t MovieHeaderUs(ByteSource& clip, int64_t data, uint64_t size) {
  uint8_t h[32];
  if (size < 24 || clip.ReadAt(data, h, std::min<uint64_t>(size, 32)) < 24) return -1;
  if (h[0] == 0) {
    const uint32_t duration = Be32(h + 16);
    return duration == 0xFFFFFFFFu ? -1 : ScaleUs(duration, 1, Be32(h + 12));
  }
  if (h[0] == 1 && size >= 32) {
    const uint64_t duration = Be64(h + 24);
    return duration == ~uint64_t{0} ? -1 : ScaleUs(duration, 1, Be32(h + 20));
  }
  return -1;
}

// The movie header's creation time, counted from 1904 in the file.
int64_t MovieCreationUnixS(ByteSource& clip, int64_t data, uint64_t size) {
  constexpr uint64_t kFrom1904To1970 = 2082844800;
  uint8_t h[12];
  if (size < 12 || clip.ReadAt(data, h, 12) < 12) return -1;
  const uint64_t created = h[0] == 1 ? Be64(h + 4) : Be32(h + 4);
  if (created <= kFrom1904To1970 || created > kFrom1904To1970 + (uint64_t{1} << 40)) return -1;
  return static_cast<int64_t>(created - kFrom1904To1970);
}

// Calls visit(type, data offset, data size) for each atom between begin and
// end. A size of 1 is followed by a 64-bit size, a size of 0 runs to the end.
template <class Visit>
bool WalkAtoms(ByteSource& clip, int64_t begin, int64_t end, int& budget, Visit&& visit, bool* clean = nullptr) {
  end = std::min(end, clip.Size());
  if (clean) *clean = false;
  int64_t pos = begin;
  for (; pos + 8 <= end && budget-- > 0;) {
    uint8_t h[16];
    const size_t got = clip.ReadAt(pos, h, 16);
    if (got < 8) return false;
    uint64_t size = Be32(h);
    int64_t header = 8;
    if (size == 1) {
      if (got < 16) return false;
      size = Be64(h + 8);
      header = 16;
    } else if (size == 0) {
      size = static_cast<uint64_t>(end - pos);
    }
    if (size < static_cast<uint64_t>(header) || size > static_cast<uint64_t>(end - pos)) return false;
    if (visit(h + 4, pos + header, size - static_cast<uint64_t>(header))) return true;
    pos += static_cast<int64_t>(size);
  }
  if (clean) *clean = pos == end;
  return false;
}

ClipLayout ReadMovLayout(ByteSource& clip, bool findGps) {
  ClipLayout layout;
  int budget = kMaxChunks;
  bool headerSeen = false;
  WalkAtoms(clip, 0, clip.Size(), budget, [&](const uint8_t* type, int64_t data, uint64_t size) {
    if (Is(type, "moov") && !headerSeen) {
      headerSeen = true;
      WalkAtoms(clip, data, data + static_cast<int64_t>(size), budget,
                [&](const uint8_t* child, int64_t cdata, uint64_t csize) {
                  if (!Is(child, "mvhd")) return false;
                  layout.durationUs = MovieHeaderUs(clip, cdata, csize);
                  layout.creationUnixS = MovieCreationUnixS(clip, cdata, csize);
                  return true;
                });
      return !findGps || (layout.gpsTag >= 0 && layout.gTag >= 0);
    }
    if (Is(type, "gpsa") && layout.gpsTag < 0) {
      // The "gps0" atom is the first child; its tag stands 4 bytes in.
      uint8_t child[8];
      if (size >= 8 && clip.ReadAt(data, child, 8) == 8 && Is(child + 4, "gps0")) layout.gpsTag = data + 4;
      return headerSeen && layout.gTag >= 0;
    }
    if (Is(type, "gsea") && layout.gTag < 0 && findGps) {
      uint8_t child[8];
      if (size >= 8 && clip.ReadAt(data, child, 8) == 8 && Is(child + 4, "gsen")) layout.gTag = data + 4;
      return headerSeen && layout.gpsTag >= 0;
    }
    return false;
  });
  return layout;
}

// The tags of an AVI clip: top-level "gpsa" and "gsea" chunks inside the RIFF
// lists (the first and any "AVIX" that follow) or after them.
TelemetryTags AviTags(ByteSource& clip, bool* walked) {
  TelemetryTags tags;
  *walked = false;
  uint8_t head[12];
  if (clip.ReadAt(0, head, 12) != 12 || !Is(head, "RIFF")) return tags;
  int budget = kMaxChunks;
  bool sound = true;  // every outer chunk found held its block first
  const auto block = [&](const uint8_t* h, size_t, int64_t data, uint32_t size) {
    for (const auto& [outer, inner, outerAt, innerAt] :
         {std::tuple{"gpsa", "gps0", &tags.gpsOuter, &tags.gps}, std::tuple{"gsea", "gsen", &tags.gOuter, &tags.g}}) {
      if (std::memcmp(h, outer, 4) != 0 || *outerAt >= 0) continue;
      uint8_t child[4];
      if (size < 8 || clip.ReadAt(data, child, 4) != 4 || std::memcmp(child, inner, 4) != 0) {
        sound = false;
        continue;
      }
      *outerAt = data - 8;
      *innerAt = data;
    }
    return false;
  };
  const uint32_t riffSize = Le32(head + 4);
  const int64_t riffEnd = 8 + int64_t{riffSize};
  if (riffEnd > clip.Size()) return tags;  // cut: the byte search knows what is left
  bool clean = false;
  WalkRiff(clip, 12, riffEnd, budget, block, &clean);
  if (!clean) return tags;
  bool restClean = true;
  const int64_t rest = riffEnd + (riffEnd & 1);
  if (rest < clip.Size()) {
    WalkRiff(clip, rest, clip.Size(), budget,
             [&](const uint8_t* h, size_t got, int64_t data, uint32_t size) {
               if (Is(h, "RIFF") && got == 12) {
                 bool inner = false;
                 WalkRiff(clip, data + 4, data + size, budget, block, &inner);
                 restClean = restClean && inner;
                 return false;
               }
               return block(h, got, data, size);
             },
             &restClean);
  }
  *walked = restClean && sound && budget >= 0;
  return tags;
}

// The tags of a MOV clip: top-level "gpsa" and "gsea" atoms, each with its
// block atom first; the tag stands 4 bytes into its atom.
TelemetryTags MovTags(ByteSource& clip, bool* walked) {
  TelemetryTags tags;
  int budget = kMaxChunks;
  bool sound = true;
  bool clean = false;
  WalkAtoms(
      clip, 0, clip.Size(), budget,
      [&](const uint8_t* type, int64_t data, uint64_t size) {
        for (const auto& [outer, inner, outerAt, innerAt] :
             {std::tuple{"gpsa", "gps0", &tags.gpsOuter, &tags.gps}, std::tuple{"gsea", "gsen", &tags.gOuter, &tags.g}}) {
          if (std::memcmp(type, outer, 4) != 0 || *outerAt >= 0) continue;
          uint8_t child[8];
          if (size < 8 || clip.ReadAt(data, child, 8) != 8 || std::memcmp(child + 4, inner, 4) != 0) {
            sound = false;
            continue;
          }
          *outerAt = data - 4;
          *innerAt = data + 4;
        }
        return false;
      },
      &clean);
  *walked = clean && sound && budget >= 0;
  return tags;
}

}  // namespace

TelemetryTags FindTelemetryTagsInContainer(ByteSource& clip, ClipKind kind, bool* walked) {
  *walked = false;
  switch (kind) {
    case ClipKind::kAvi:
      return AviTags(clip, walked);
    case ClipKind::kMov:
      return MovTags(clip, walked);
    case ClipKind::kMp4:  // the camera's blocks are never in an MP4
    case ClipKind::kOther:
      break;
  }
  return {};
}

TelemetryTags LocateTelemetryTags(ByteSource& clip, ClipKind kind) {
  bool walked = false;
  const TelemetryTags tags = FindTelemetryTagsInContainer(clip, kind, &walked);
  if (walked && (tags.gps >= 0 || tags.g >= 0)) return tags;
  return FindTelemetryTags(clip);
}

ClipLayout ReadClipLayout(ByteSource& clip, ClipKind kind, bool findGps) {
  switch (kind) {
    case ClipKind::kAvi:
      return ReadAviLayout(clip, findGps);
    case ClipKind::kMov:
    case ClipKind::kMp4:
      return ReadMovLayout(clip, findGps);
    case ClipKind::kOther:
      break;
  }
  return {};
}

}  // namespace brivan::telemetry
