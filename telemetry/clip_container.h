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

namespace brivan::telemetry {

struct ClipLayout {
  int64_t durationUs = -1;  // -1: the headers are damaged or do not tell
  int64_t gpsTag = -1;      // offset of the "gps0" tag inside a top-level "gpsa"; -1 when none stands there
};

// Walks the container's top level (and the AVI stream headers). With
// `findGps` false it stops as soon as the duration is known, which for an AVI
// clip is one read at its start. Bad input gives -1s, never a failure.
ClipLayout ReadClipLayout(ByteSource& clip, ClipKind kind, bool findGps);

}  // namespace brivan::telemetry
