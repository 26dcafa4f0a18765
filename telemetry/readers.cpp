// The AVI and MOV readers. Both find the blocks with LocateTelemetryTags
// (the container's chunks first, the byte search where they fail) and differ
// only in framing. A damaged block never stops a read: sizes that do
// not fit the file end the arrays at the last complete record or sample, and
// nothing is allocated for records the file cannot hold or beyond
// kMaxBlockSeconds of them. A fix that cannot be one keeps its second with no
// position in it, so the later fixes stay on their seconds.
#include "telemetry/readers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "telemetry/clip_container.h"
#include "telemetry/decode.h"
#include "telemetry/tag_search.h"

namespace brivan::telemetry {

namespace {

// The size fields; nothing when the file ends inside one.
std::optional<int32_t> ReadLe32(ByteSource& clip, int64_t offset) {
  uint8_t b[4];
  if (clip.ReadAt(offset, b, 4) != 4) return std::nullopt;
  return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

std::optional<int32_t> ReadBe32(ByteSource& clip, int64_t offset) {
  uint8_t b[4];
  if (clip.ReadAt(offset, b, 4) != 4) return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
}

// Reads the items of a block whose payload of `payloadBytes` starts at
// `offset`, a chunk at a time, and hands each complete one to `take`. The
// count comes from the declared size, cut to what lies between the offset and
// the end of the file and to `maxItems`; a negative size gives none. Answers
// that count before reading, so the caller can reserve for it, and notes in
// `t` a size that claimed more.
template <size_t kItemBytes>
class BlockItems {
 public:
  BlockItems(ByteSource& clip, int64_t offset, int64_t payloadBytes, int64_t maxItems, ClipTelemetry& t)
      : clip_(clip), offset_(offset) {
    constexpr auto kItem = static_cast<int64_t>(kItemBytes);
    const int64_t declared = std::max<int64_t>(payloadBytes, 0) / kItem;
    const int64_t inFile = std::max<int64_t>(clip.Size() - offset, 0) / kItem;
    if (declared > inFile) t.blockBeyondFile = true;
    if (declared > maxItems) t.blockOverBound = true;
    count_ = std::min({declared, inFile, maxItems});
  }
  size_t count() const { return static_cast<size_t>(count_); }

  template <class Take>
  void Read(Take&& take) {
    constexpr size_t kItemsPerChunk = kSearchChunkBytes / kItemBytes;
    uint8_t chunk[kItemsPerChunk * kItemBytes];
    int64_t offset = offset_;
    for (int64_t left = count_; left > 0;) {
      const auto items = static_cast<size_t>(std::min<int64_t>(left, kItemsPerChunk));
      const size_t got = clip_.ReadAt(offset, chunk, items * kItemBytes) / kItemBytes;
      for (size_t i = 0; i < got; ++i) take(std::span<const uint8_t, kItemBytes>(chunk + i * kItemBytes, kItemBytes));
      if (got < items) return;  // the file turned out shorter after all
      offset += static_cast<int64_t>(items * kItemBytes);
      left -= static_cast<int64_t>(items);
    }
  }

 private:
  ByteSource& clip_;
  int64_t offset_;
  int64_t count_;
};

void ReadGpsRecords(ByteSource& clip, int64_t offset, int64_t payloadBytes, double localToday, ClipTelemetry& t) {
  BlockItems<kGpsRecordBytes> records(clip, offset, payloadBytes, kMaxGpsFixes, t);
  t.gps.reserve(records.count());
  t.gpsDateUsable.reserve(records.count());
  size_t keep = t.gps.size();  // up to the last fix that can be one
  records.Read([&](std::span<const uint8_t, kGpsRecordBytes> record) {
    bool usable = false;
    TGPSDATA fix = DecodeGpsRecord(record, localToday, &usable);
    if (PlausibleFix(fix)) {
      keep = t.gps.size() + 1;
    } else {
      // The second stays, as one without a fix: no position, no speed, no date.
      ++t.fixesLeftOut;
      fix = TGPSDATA{};
      fix.sUTC = localToday;
      fix.byValid = 'V';
      usable = false;
    }
    t.gps.push_back(fix);
    t.gpsDateUsable.push_back(usable);
  });
  // What follows the last fix is the bytes after a block whose size lied:
  // seconds the clip never had.
  t.gps.resize(keep);
  t.gpsDateUsable.resize(keep);
  t.gps.shrink_to_fit();
  t.gpsDateUsable.shrink_to_fit();
}

void ReadGSamples(ByteSource& clip, int64_t offset, int64_t payloadBytes, ClipTelemetry& t) {
  BlockItems<kGSampleBytes> samples(clip, offset, payloadBytes, kMaxGSamples, t);
  t.samples.reserve(samples.count());
  samples.Read([&](std::span<const uint8_t, kGSampleBytes> sample) { t.samples.push_back(DecodeGSample(sample)); });
  t.graph = GraphValues(t.samples);
}

std::string UpperExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

template <class Read>
ReadResult ReadFile(const std::string& path, double localToday, Read read) {
  std::string error;
  const std::unique_ptr<FileSource> file = FileSource::Open(path, &error);
  if (!file) {
    ReadResult r;
    r.status = ReadStatus::kOpenFailed;
    r.error = error;
    return r;
  }
  return read(*file, localToday);
}

bool StartsAsRiff(ByteSource& clip) {
  uint8_t head[4];
  return clip.ReadAt(0, head, 4) == 4 && std::memcmp(head, "RIFF", 4) == 0;
}

}  // namespace

ReadResult ReadAviTelemetry(ByteSource& clip, double localToday) {
  if (!StartsAsRiff(clip)) {
    ReadResult r;
    r.status = ReadStatus::kNotRiff;
    return r;
  }
  // Only the first four bytes decide: the blocks are found through the RIFF
  // chunks, and by their tags wherever they stand when the chunks do not lead
  // to them.
  return ReadAviTelemetry(clip, LocateTelemetryTags(clip, ClipKind::kAvi), localToday);
}

ReadResult ReadAviTelemetry(ByteSource& clip, const TelemetryTags& tags, double localToday) {
  ReadResult r;
  if (!StartsAsRiff(clip)) {
    r.status = ReadStatus::kNotRiff;
    return r;
  }
  r.telemetry.gpsBlockFound = tags.gps >= 0;
  r.telemetry.gBlockFound = tags.g >= 0;
  if (tags.gps >= 0) {
    if (const auto size = ReadLe32(clip, tags.gps + 4))
      ReadGpsRecords(clip, tags.gps + 8, *size, localToday, r.telemetry);
  }
  if (tags.g >= 0) {
    if (const auto size = ReadLe32(clip, tags.g + 4)) ReadGSamples(clip, tags.g + 8, *size, r.telemetry);
  }
  return r;
}

ReadResult ReadMovTelemetry(ByteSource& clip, double localToday) {
  return ReadMovTelemetry(clip, LocateTelemetryTags(clip, ClipKind::kMov), localToday);
}

ReadResult ReadMovTelemetry(ByteSource& clip, const TelemetryTags& tags, double localToday) {
  ReadResult r;
  // A tag in the first four bytes has no size in front of it: no atom.
  r.telemetry.gpsBlockFound = tags.gps >= 4;
  r.telemetry.gBlockFound = tags.g >= 4;
  if (tags.gps >= 4) {
    const int64_t payload = int64_t{ReadBe32(clip, tags.gps - 4).value_or(0)} - 8;
    if (payload < 0 || payload > kMovGpsPayloadMaxBytes) {
      r.status = ReadStatus::kGpsOutOfRange;
      return r;
    }
    ReadGpsRecords(clip, tags.gps + 4, payload, localToday, r.telemetry);
  }
  if (tags.g >= 4) {
    // The samples are the bytes of the atom after its size, tag and the four
    // bytes that follow the tag.
    const int64_t payload = int64_t{ReadBe32(clip, tags.g - 4).value_or(0)} - 12;
    ReadGSamples(clip, tags.g + 8, payload, r.telemetry);
  }
  return r;
}

ReadResult ReadAviTelemetry(const std::string& path, double localToday) {
  return ReadFile(path, localToday, [](ByteSource& s, double today) { return ReadAviTelemetry(s, today); });
}

bool RefusedAsNotRiff(const std::string& path) {
  const std::unique_ptr<FileSource> file = FileSource::Open(path, nullptr);
  return file && !StartsAsRiff(*file);
}

ReadResult ReadMovTelemetry(const std::string& path, double localToday) {
  return ReadFile(path, localToday, [](ByteSource& s, double today) { return ReadMovTelemetry(s, today); });
}

ReadResult ReadGpsBlock(ByteSource& clip, ClipKind kind, int64_t gpsTag, double localToday) {
  ReadResult r;
  if (kind == ClipKind::kAvi && gpsTag >= 0) {
    if (const auto size = ReadLe32(clip, gpsTag + 4)) ReadGpsRecords(clip, gpsTag + 8, *size, localToday, r.telemetry);
  } else if (kind == ClipKind::kMov && gpsTag >= 4) {
    const int64_t payload = int64_t{ReadBe32(clip, gpsTag - 4).value_or(0)} - 8;
    if (payload < 0 || payload > kMovGpsPayloadMaxBytes) {
      r.status = ReadStatus::kGpsOutOfRange;
      return r;
    }
    ReadGpsRecords(clip, gpsTag + 4, payload, localToday, r.telemetry);
  }
  return r;
}

bool PlausibleFix(const TGPSDATA& fix) {
  return std::isfinite(fix.dwLat) && std::isfinite(fix.dwLon) && std::fabs(fix.dwLat) <= 90 &&
         std::fabs(fix.dwLon) <= 180 && fix.usSpeed >= 0 && fix.usSpeed <= kMaxSpeedKmh;
}

ClipKind ClipKindOf(const std::string& path) {
  const std::string ext = UpperExtension(path);
  return ext == ".AVI" ? ClipKind::kAvi : ext == ".MOV" ? ClipKind::kMov : ClipKind::kOther;
}

ClipKind TelemetryKindOf(const std::string& path) {
  const ClipKind kind = ClipKindOf(path);
  return kind == ClipKind::kOther && UpperExtension(path) == ".MP4" ? ClipKind::kMp4 : kind;
}

std::string DescribeFailure(const ReadResult& result, const std::string& path) {
  switch (result.status) {
    case ReadStatus::kOk:
      return {};
    case ReadStatus::kNotRiff:
      return path + ": not a RIFF file (the AVI reader needs \"RIFF\" as its first four bytes)";
    case ReadStatus::kGpsOutOfRange:
      return path + ": the GPS atom's payload lies outside 0..9600 bytes";
    case ReadStatus::kOpenFailed:
      return path + ": " + result.error;
    case ReadStatus::kHelperMissing:
      return path + ": its GPS is read by exiftool, which is not installed (Debian package libimage-exiftool-perl)";
    case ReadStatus::kHelperFailed:
      return path + ": exiftool " + result.error + "; its GPS is not read";
    case ReadStatus::kNameRefused:
      return path + ": the file's name holds a line break; its GPS is not read";
  }
  return path;
}

std::string DescribeDamage(const ClipTelemetry& t, const std::string& path) {
  std::string words;
  auto add = [&words](const std::string& part) { words += (words.empty() ? "" : "; ") + part; };
  if (t.blockBeyondFile) add("a telemetry block claims more bytes than the file holds");
  if (t.blockOverBound)
    add("a telemetry block claims more than " + std::to_string(kMaxBlockSeconds / 3600) +
        " hours of records; the rest is not read");
  if (t.fixesLeftOut > 0)
    add(std::to_string(t.fixesLeftOut) + (t.fixesLeftOut == 1 ? " fix" : " fixes") + " off the earth or faster than " +
        std::to_string(kMaxSpeedKmh) + " km/h left out");
  if (t.fixesOutsideClip > 0)
    add(std::to_string(t.fixesOutsideClip) + (t.fixesOutsideClip == 1 ? " fix" : " fixes") + " of the " +
        (t.gpsFrom.empty() ? std::string("clip") : t.gpsFrom) + " dated outside the clip left out");
  return words.empty() ? words : path + ": " + words;
}

}  // namespace brivan::telemetry
