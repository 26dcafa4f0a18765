// The one way into a clip's telemetry: a source says where the GPS fixes and
// G samples are kept, and ReadClipTelemetry picks the reader for it. Every
// caller (the window, the trips, the clip check, brivan-cli) comes through
// here with the clip's path, and the readers are tried in this order:
//   1. this camera's own GPS and G blocks (AVI and MOV), read as always;
//   2. for an MP4 or MOV clip without them, the timed GPS (and G) that
//      exiftool finds in the file, through the one exiftool kept running;
//   3. a GPS file beside the clip with its name (".gps", ".nmea", ".gpx";
//      for a front and rear pair, the front clip's name).
// G samples found in step 2 stay when the fixes come from step 3.
#pragma once

#include <string>

#include "telemetry/byte_source.h"
#include "telemetry/readers.h"
#include "telemetry/tag_search.h"

namespace brivan::telemetry {

class ExifToolSession;

struct TelemetrySource {
  // Where the records are kept: in the clip itself, as this camera's blocks
  // or another camera's timed GPS, or in a GPS file beside it.
  enum class Holder { kClip };

  std::string path;  // the file that holds the records, in the system's encoding
  Holder holder = Holder::kClip;
  ClipKind clipKind = ClipKind::kOther;  // kClip: which framing the blocks have, by the clip's extension (TelemetryKindOf)
  // The exiftool to ask; null: the program's one (ExifToolSession::Shared()).
  ExifToolSession* exiftool = nullptr;

  // The clip's own blocks, framed as its extension says.
  static TelemetrySource OfClip(const std::string& clipPath);
};

// Reads the records of `source`. A clip's blocks go to the MOV reader for a
// MOV clip and to the AVI reader for an AVI or any other file but MP4: a file
// that is no AVI clip is then refused by its first four bytes (kNotRiff). A
// file that cannot be opened gives kOpenFailed with the system's reason.
// An MP4 clip whose GPS exiftool was needed for and could not read, with no
// GPS file beside it, gives kHelperMissing, kHelperFailed or kNameRefused.
// `localToday` stands in for the date of records that carry none
// (LocalTodayDays()).
ReadResult ReadClipTelemetry(const TelemetrySource& source, double localToday);
// The same with the tags found already (FindTelemetryTags, or a TagScanner fed
// the whole file): only the blocks are read.
ReadResult ReadClipTelemetry(const TelemetrySource& source, const TelemetryTags& tags, double localToday);
// Both on bytes the caller holds open; `source` still names the reader, and
// its path is what exiftool and the GPS file beside it are found by.
ReadResult ReadClipTelemetry(const TelemetrySource& source, ByteSource& bytes, double localToday);
ReadResult ReadClipTelemetry(const TelemetrySource& source, ByteSource& bytes, const TelemetryTags& tags,
                             double localToday);

}  // namespace brivan::telemetry
