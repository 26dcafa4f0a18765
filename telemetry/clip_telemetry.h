// The one way into a clip's telemetry: a source says where the GPS fixes and
// G samples are kept, and ReadClipTelemetry picks the reader for it. Every
// caller (the window, the trips, the clip check, brivan-cli) comes through
// here, so a new place for the records (a GPS file the camera writes beside
// the clip) needs a reader here and nothing at the callers.
#pragma once

#include <string>

#include "telemetry/byte_source.h"
#include "telemetry/readers.h"
#include "telemetry/tag_search.h"

namespace brivan::telemetry {

struct TelemetrySource {
  // Where the records are kept. Today only in the clip itself, as GPS and
  // G-sensor blocks; a sidecar GPS file is another holder with its own reader.
  enum class Holder { kClip };

  std::string path;  // the file that holds the records, in the system's encoding
  Holder holder = Holder::kClip;
  ClipKind clipKind = ClipKind::kOther;  // kClip: which framing the blocks have, by the clip's extension

  // The clip's own blocks, framed as its extension says.
  static TelemetrySource OfClip(const std::string& clipPath);
};

// Reads the records of `source`. A clip's blocks go to the MOV reader for a
// MOV clip and to the AVI reader for any other: a file that is no AVI clip is
// then refused by its first four bytes (kNotRiff). A file that cannot be
// opened gives kOpenFailed with the system's reason. `localToday` stands in
// for the date of records that carry none (LocalTodayDays()).
ReadResult ReadClipTelemetry(const TelemetrySource& source, double localToday);
// The same with the tags found already (FindTelemetryTags, or a TagScanner fed
// the whole file): only the blocks are read.
ReadResult ReadClipTelemetry(const TelemetrySource& source, const TelemetryTags& tags, double localToday);
// Both on bytes the caller holds open; `source` still names the reader.
ReadResult ReadClipTelemetry(const TelemetrySource& source, ByteSource& bytes, double localToday);
ReadResult ReadClipTelemetry(const TelemetrySource& source, ByteSource& bytes, const TelemetryTags& tags,
                             double localToday);

}  // namespace brivan::telemetry
