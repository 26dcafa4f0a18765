// Fuzz entry over the telemetry code: both readers and the container header
// walk on the input as a clip, the NMEA, GPX and exiftool-answer parsers on
// it as text with the placing of their fixes, the record and sample decoders
// on its first bytes, and the searches checked
// against a plain search. Built with libFuzzer (run_fuzz.sh) and, in the
// ordinary build, by the corpus replay.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "telemetry/clip_container.h"
#include "telemetry/decode.h"
#include "telemetry/events.h"
#include "telemetry/exiftool_reader.h"
#include "telemetry/readers.h"
#include "telemetry/sidecar_gps.h"
#include "telemetry/tag_search.h"
#include "telemetry/timed_fixes.h"

namespace {

using namespace brivan::telemetry;

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

int64_t PlainFind(std::span<const uint8_t> data, const uint8_t* pattern, size_t length, int64_t start) {
  start = std::max<int64_t>(start, 0);
  if (length == 0 || start > static_cast<int64_t>(data.size())) return -1;
  const auto it = std::search(data.begin() + start, data.end(), pattern, pattern + length);
  return it == data.end() ? -1 : it - data.begin();
}

void CheckResult(const ReadResult& r, size_t size) {
  const ClipTelemetry& t = r.telemetry;
  if (r.status != ReadStatus::kOk) FUZZ_CHECK(t.gps.empty() && t.samples.empty());
  FUZZ_CHECK(t.gpsDateUsable.size() == t.gps.size());
  FUZZ_CHECK(t.gps.size() <= size / kGpsRecordBytes);
  FUZZ_CHECK(t.samples.size() <= size / kGSampleBytes);
  FUZZ_CHECK(t.graph.size() == t.samples.size());
  for (const TGSensorData& s : t.samples) {
    FUZZ_CHECK(s.x >= -128 && s.x <= 127 && s.y >= -128 && s.y <= 127 && s.z >= -128 && s.z <= 127);
  }
  for (const TGPSDATA& f : t.gps) FUZZ_CHECK(f.lAltitude >= 0 && f.usSpeed >= 0 && f.usSpeed <= 65279);
  // The events of whatever was read: in time order, each at a sample or a
  // fix of the clip.
  const int64_t lengthUs = static_cast<int64_t>(t.gps.size()) * 1'000'000;
  EventRules rules;
  rules.speedKmh = 60;
  const std::vector<ClipEvent> events = FindClipEvents(t, lengthUs, rules);
  for (size_t i = 0; i < events.size(); ++i) {
    const ClipEvent& e = events[i];
    FUZZ_CHECK(i == 0 || events[i - 1].us <= e.us);
    FUZZ_CHECK(e.us >= 0 && e.endUs >= e.us && e.size > 0);
    FUZZ_CHECK(e.fix < static_cast<int>(t.gps.size()));
    FUZZ_CHECK(e.sample < static_cast<int>(t.samples.size()));
  }
}

// Another camera's fixes placed on a clip: one date flag per second, every
// kept fix on the earth, samples in the camera's range.
void CheckPlaced(const ClipTelemetry& t, size_t fixes) {
  FUZZ_CHECK(t.gpsDateUsable.size() == t.gps.size());
  FUZZ_CHECK(t.gps.size() <= static_cast<size_t>(kMaxGpsFixes));
  FUZZ_CHECK(static_cast<size_t>(t.fixesOutsideClip + t.fixesLeftOut) <= fixes);
  for (const TGPSDATA& f : t.gps) FUZZ_CHECK(f.byValid == 'V' || PlausibleFix(f));
  FUZZ_CHECK(t.graph.size() == t.samples.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  MemorySource clip(bytes);
  constexpr double kToday = 45000.0;

  const ReadResult avi = ReadAviTelemetry(clip, kToday);
  CheckResult(avi, size);
  const ReadResult mov = ReadMovTelemetry(clip, kToday);
  CheckResult(mov, size);
  FUZZ_CHECK(mov.status == ReadStatus::kOk || mov.status == ReadStatus::kGpsOutOfRange);

  // The header walk: a GPS or G block it points at lies inside the input and
  // reads like any other.
  for (const ClipKind kind : {ClipKind::kAvi, ClipKind::kMov}) {
    const ClipLayout layout = ReadClipLayout(clip, kind, true);
    FUZZ_CHECK(layout.durationUs >= -1);
    FUZZ_CHECK(layout.gpsTag >= -1 && layout.gpsTag < static_cast<int64_t>(size));
    if (layout.gpsTag >= 0) CheckResult(ReadGpsBlock(clip, kind, layout.gpsTag, kToday), size);
    // And the G block after it, read with it as the trips read both.
    FUZZ_CHECK(layout.gTag >= -1 && layout.gTag < static_cast<int64_t>(size));
    if (layout.gTag >= 0) {
      TelemetryTags tags;
      tags.gps = layout.gpsTag;
      tags.g = layout.gTag;
      CheckResult(kind == ClipKind::kAvi ? ReadAviTelemetry(clip, tags, kToday) : ReadMovTelemetry(clip, tags, kToday), size);
    }
    FUZZ_CHECK(ReadClipLayout(clip, kind, false).durationUs == layout.durationUs);

    // The blocks' walk: each tag it gives stands inside the input and is the
    // tag it names, behind its outer chunk's.
    bool walked = false;
    const TelemetryTags found = FindTelemetryTagsInContainer(clip, kind, &walked);
    const auto at = [&](int64_t offset, const char* name) {
      return offset >= 0 && offset + 4 <= static_cast<int64_t>(size) && std::equal(name, name + 4, data + offset);
    };
    FUZZ_CHECK(found.gps < 0 || (at(found.gps, "gps0") && at(found.gpsOuter, "gpsa") && found.gpsOuter < found.gps));
    FUZZ_CHECK(found.g < 0 || (at(found.g, "gsen") && at(found.gOuter, "gsea") && found.gOuter < found.g));
  }

  // The input as a GPS file beside a clip, and as exiftool's answer.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ClipTiming timing{size > 0 ? (data[0] % 8) * 1'000'000LL : -1, size > 1 && data[1] % 2 ? 1717158840000 : kNoClockMs};
  for (const SidecarRead& side : {ParseNmea(text), ParseGpx(text)}) {
    FUZZ_CHECK(side.linesPassedOver >= 0);
    CheckPlaced(PlaceFixes(side.fixes, {}, timing, true, kToday), side.fixes.size());
  }
  const ExifToolRead answer = ParseExifToolArgs(text);
  CheckPlaced(PlaceFixes(answer.fixes, answer.accelerations, timing, true, kToday), answer.fixes.size());

  if (size >= kGpsRecordBytes) {
    bool usable = false;
    const TGPSDATA fix = DecodeGpsRecord(bytes.first<kGpsRecordBytes>(), kToday, &usable);
    FUZZ_CHECK(usable || fix.sUTC == kToday);
    CivilDateTime t;
    FUZZ_CHECK(DecodeDateTime(fix.sUTC, &t));
  }

  // The single pass and the four chunked searches, with small chunks so that
  // short inputs cross many boundaries, against a plain search.
  const size_t chunk = size > 0 ? 4 + data[0] % 29 : 4;
  const TelemetryTags tags = FindTelemetryTags(clip, chunk);
  FUZZ_CHECK(tags == FindTelemetryTags(clip));
  auto tag = [](const char* t) { return reinterpret_cast<const uint8_t*>(t); };
  TelemetryTags plain;
  plain.gpsOuter = PlainFind(bytes, tag("gpsa"), 4, 0);
  plain.gps = PlainFind(bytes, tag("gps0"), 4, plain.gpsOuter);
  plain.gOuter = PlainFind(bytes, tag("gsea"), 4, 0);
  plain.g = PlainFind(bytes, tag("gsen"), 4, plain.gOuter);
  FUZZ_CHECK(tags == plain);
  FUZZ_CHECK(StreamFindBytes(clip, tag("gps0"), 4, plain.gpsOuter, chunk) == plain.gps);
  FUZZ_CHECK(StreamFindBytes(clip, tag("gsen"), 4, plain.gOuter, chunk) == plain.g);

  // Any pattern taken from the input, from any start.
  if (size >= 3) {
    const size_t length = 1 + data[1] % 8;
    const int64_t start = static_cast<int64_t>(data[2] % 64) - 8;
    if (size >= 3 + length) {
      const uint8_t* pattern = data + 3;
      FUZZ_CHECK(StreamFindBytes(clip, pattern, static_cast<int>(length), start, chunk) ==
                 PlainFind(bytes, pattern, length, start));
    }
  }
  return 0;
}
