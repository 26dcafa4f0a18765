// The AVI and MOV telemetry readers: find the GPS and G-sensor blocks of a clip
// and decode them. The window stores the result and shows any message; the
// readers themselves only answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "telemetry/byte_source.h"
#include "telemetry/records.h"
#include "telemetry/tag_search.h"

namespace brivan::telemetry {

// The telemetry of one clip.
struct ClipTelemetry {
  std::vector<TGPSDATA> gps;          // one fix per second of the clip
  std::vector<bool> gpsDateUsable;    // per fix: false when sUTC is the read day's midnight stand-in
  std::vector<TGSensorData> samples;  // raw G samples, each axis -128..127
  std::vector<TGSensorData> graph;    // graph value of each sample
  // Whether the clip holds the blocks at all: a clip cut by a power loss
  // lacks them (the camera writes them last), while a clip recorded without
  // a fix has the GPS block with no records in it.
  bool gpsBlockFound = false;
  bool gBlockFound = false;
  bool BlocksFound() const { return gpsBlockFound || gBlockFound; }
  // What a damaged or lying block left behind. A worn card or a broken write
  // leaves size fields of gigabytes: the records are read up to the end of the
  // file or kMaxBlockSeconds, whichever comes first, and the rest is not read.
  bool blockBeyondFile = false;     // a block claims more bytes than the file holds after it
  bool blockOverBound = false;      // a block claims more than kMaxBlockSeconds of records
  int64_t fixesLeftOut = 0;         // fixes off the earth or faster than kMaxSpeedKmh
  // Fixes another camera's file dates before the clip began or after it
  // ended (a GPS file of another clip or day): left out, never shown.
  int64_t fixesOutsideClip = 0;
  bool BlocksDamaged() const { return blockBeyondFile || blockOverBound || fixesLeftOut > 0 || fixesOutsideClip > 0; }
  // Where the fixes came from when not from this camera's blocks: "exiftool",
  // "nmea file", "gpx file"; empty for the camera's own blocks.
  std::string gpsFrom;
};

// The most one block may cost: three hours of records, far longer than any
// clip the camera writes. A minute is 60 fixes (1.9 KB on the card) and 600
// G samples (1.8 KB); the bound keeps a block under half a megabyte of fixes
// and 2.6 MB of samples and graph values in memory, whatever its size says.
inline constexpr int64_t kMaxBlockSeconds = 3 * 3600;
inline constexpr int64_t kMaxGpsFixes = kMaxBlockSeconds;        // one fix a second
inline constexpr int64_t kMaxGSamples = kMaxBlockSeconds * 10;   // ten samples a second
// No car drives faster: a fix above it is bytes that were never a fix.
inline constexpr int32_t kMaxSpeedKmh = 400;

// Whether a decoded fix can be one: on the earth (finite, |lat| <= 90,
// |lon| <= 180) and no faster than kMaxSpeedKmh. A record without a fix
// (0, 0) is one.
bool PlausibleFix(const TGPSDATA& fix);

enum class ReadStatus {
  kOk,             // read, also when the clip holds neither block
  kNotRiff,        // AVI reader: the file does not start with "RIFF"
  kGpsOutOfRange,  // MOV reader: the GPS payload lies outside 0..9600 bytes
  kOpenFailed,     // the file could not be opened; `error` says why
  // An MP4 or MOV clip of another camera whose GPS could not be asked for:
  kHelperMissing,  // exiftool is not installed
  kHelperFailed,   // exiftool gave no answer in time or went away; `error` says which
  kNameRefused,    // the file's name holds a line break, which no argument line can carry
};

struct ReadResult {
  ReadStatus status = ReadStatus::kOk;
  ClipTelemetry telemetry;  // filled only when status is kOk
  std::string error;        // the system's reason for kOpenFailed, the helper's for kHelperFailed
};

// The largest GPS payload a MOV clip may declare: 300 records, five minutes.
inline constexpr int64_t kMovGpsPayloadMaxBytes = 9600;

// AVI: the file must begin with "RIFF"; each block is its tag, a little-endian
// payload size, then the payload. `localToday` stands in for the date of
// records that carry none (LocalTodayDays()).
ReadResult ReadAviTelemetry(ByteSource& clip, double localToday);
ReadResult ReadAviTelemetry(const std::string& path, double localToday);
// Whether the AVI reader answers kNotRiff for the file, from its first four
// bytes alone (false when the file cannot be opened).
bool RefusedAsNotRiff(const std::string& path);

// MOV: no check of the container; each block is an atom whose big-endian size
// stands in front of its tag and counts the 8 header bytes. The G samples
// start after 4 bytes that follow the tag.
ReadResult ReadMovTelemetry(ByteSource& clip, double localToday);
ReadResult ReadMovTelemetry(const std::string& path, double localToday);

// Both readers with the tags found already (FindTelemetryTags or a
// TagScanner fed the whole file): only the blocks are read.
ReadResult ReadAviTelemetry(ByteSource& clip, const TelemetryTags& tags, double localToday);
ReadResult ReadMovTelemetry(ByteSource& clip, const TelemetryTags& tags, double localToday);

// Which reader a clip file takes, by its extension in any letter case: this
// camera's AVI and MOV. The window and the list take kOther for a file that
// is none of their clips.
enum class ClipKind { kAvi, kMov, kMp4, kOther };
ClipKind ClipKindOf(const std::string& path);
// The same for the telemetry entry, which also reads another camera's MP4
// (kMp4) for the GPS those cameras write (clip_telemetry.h).
ClipKind TelemetryKindOf(const std::string& path);

// Only the GPS block whose "gps0" tag the caller found at `gpsTag` (through
// the container's structure, see clip_container.h), framed as `kind` frames
// it; the G-sensor block is left unread. A MOV payload outside 0..9600 bytes
// gives kGpsOutOfRange, as the full read does.
ReadResult ReadGpsBlock(ByteSource& clip, ClipKind kind, int64_t gpsTag, double localToday);

// The words for a result that is not kOk, for logs and the command line.
std::string DescribeFailure(const ReadResult& result, const std::string& path);
// The words for a read whose blocks were damaged (BlocksDamaged()): what was
// left unread or left out; empty when nothing was.
std::string DescribeDamage(const ClipTelemetry& telemetry, const std::string& path);

}  // namespace brivan::telemetry
