// The choice of reader for a telemetry source, made here once.
#include "telemetry/clip_telemetry.h"

namespace brivan::telemetry {

namespace {

// The camera writes MOV clips with atoms, and AVI clips (and whatever else
// the card holds) are left to the RIFF reader, which refuses what is not one.
bool FramedAsMov(const TelemetrySource& source) { return source.clipKind == ClipKind::kMov; }

}  // namespace

TelemetrySource TelemetrySource::OfClip(const std::string& clipPath) {
  TelemetrySource source;
  source.path = clipPath;
  source.holder = Holder::kClip;
  source.clipKind = ClipKindOf(clipPath);
  return source;
}

ReadResult ReadClipTelemetry(const TelemetrySource& source, double localToday) {
  return FramedAsMov(source) ? ReadMovTelemetry(source.path, localToday) : ReadAviTelemetry(source.path, localToday);
}

ReadResult ReadClipTelemetry(const TelemetrySource& source, const TelemetryTags& tags, double localToday) {
  ReadResult r;
  const auto file = FileSource::Open(source.path, &r.error);
  if (!file) {
    r.status = ReadStatus::kOpenFailed;
    return r;
  }
  return ReadClipTelemetry(source, *file, tags, localToday);
}

ReadResult ReadClipTelemetry(const TelemetrySource& source, ByteSource& bytes, double localToday) {
  return FramedAsMov(source) ? ReadMovTelemetry(bytes, localToday) : ReadAviTelemetry(bytes, localToday);
}

ReadResult ReadClipTelemetry(const TelemetrySource& source, ByteSource& bytes, const TelemetryTags& tags,
                             double localToday) {
  return FramedAsMov(source) ? ReadMovTelemetry(bytes, tags, localToday) : ReadAviTelemetry(bytes, tags, localToday);
}

}  // namespace brivan::telemetry
