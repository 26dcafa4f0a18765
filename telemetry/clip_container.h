// What a clip's container headers tell without reading its pictures: how
// long the clip is, and where its GPS block stands. An AVI clip names its
// streams' lengths at the very start; a MOV clip keeps its length in the
// movie header, which the camera writes after the pictures. Both are reached
// with a few small reads, so listing a card's trips costs little more than
// listing its files.
#pragma once

#include <cstdint>

#include "telemetry/byte_source.h"
#include "telemetry/readers.h"
#include "telemetry/tag_search.h"

namespace brivan::telemetry {

struct ClipLayout {
  int64_t durationUs = -1;  // -1: the headers are damaged or do not tell
  int64_t gpsTag = -1;      // offset of the "gps0" tag inside a top-level "gpsa"; -1 when none stands there
  // MOV and MP4: the movie header's creation time in seconds since 1970, -1
  // when it is 0 or unreadable. Other cameras write UTC there, some their
  // local clock.
  int64_t creationUnixS = -1;
  int64_t gTag = -1;        // offset of the "gsen" tag inside a top-level "gsea"; -1 when none stands there
};

// Walks the container's top level (and the AVI stream headers). With
// `findGps` false it stops as soon as the duration is known, which for an AVI
// clip is one read at its start; with it true it also finds the GPS block and
// the G-sensor block that the camera writes right after it. Bad input gives
// -1s, never a failure.
ClipLayout ReadClipLayout(ByteSource& clip, ClipKind kind, bool findGps);

// Where the telemetry blocks stand, from the container's top level: the
// camera writes a "gpsa" and a "gsea" chunk (atom) after the pictures, each
// with its block as the first child. A few small reads find them, where the
// byte search reads the whole clip up to them. `walked` is set to whether the
// walk went through the whole file, every chunk (atom) inside it; only then
// is the answer whole.
TelemetryTags FindTelemetryTagsInContainer(ByteSource& clip, ClipKind kind, bool* walked);

// The blocks as the readers take them: found by the walk when it went
// through the whole file and found a block; otherwise (a cut or damaged clip,
// a file that is no well-formed container, a clip whose blocks stand
// elsewhere) by the byte search, with exactly its answer.
TelemetryTags LocateTelemetryTags(ByteSource& clip, ClipKind kind);

}  // namespace brivan::telemetry
