// The clip in hand: what it plays, the list row it was opened from, and the
// GPS fixes and G samples read from it. The window holds one; the opening
// fills it, and the speed, map, graph, clock and snapshot read it.
#pragma once

#include <QString>

#include "source/clip_source.h"
#include "telemetry/readers.h"

namespace brivan::source {

struct OpenClip {
  ClipSource source;  // empty before the first opening
  // The list row (1..n) of the clip in hand; 0 when none. Sorting and
  // listing again move it with the clip.
  int row = 0;
  // Fix k is second k of the clip; `graph` holds one value per sample of
  // `samples` (the two always agree).
  telemetry::ClipTelemetry telemetry;

  const QString& Path() const { return source.Path(); }
  int SensorCount() const { return static_cast<int>(telemetry.graph.size()); }
};

}  // namespace brivan::source
