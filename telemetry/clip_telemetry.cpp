// The choice of reader for a telemetry source, made here once.
#include "telemetry/clip_telemetry.h"

#include <fstream>
#include <iterator>

#include "telemetry/clip_container.h"
#include "telemetry/exiftool_reader.h"
#include "telemetry/sidecar_gps.h"

namespace brivan::telemetry {

namespace {

// The camera writes MOV clips with atoms, and AVI clips (and whatever else
// the card holds) are left to the RIFF reader, which refuses what is not one.
bool FramedAsMov(const TelemetrySource& source) { return source.clipKind == ClipKind::kMov; }
bool IsMp4(const TelemetrySource& source) { return source.clipKind == ClipKind::kMp4; }

// Only a MOV clip goes to the MOV reader; every other kind goes to the AVI reader, which refuses a
// file that is not RIFF. MP4 clips never get here, since each ReadClipTelemetry sends them to
// OtherCameras first.
ReadResult OwnBlocks(const TelemetrySource& source, double localToday) {
  return FramedAsMov(source) ? ReadMovTelemetry(source.path, localToday) : ReadAviTelemetry(source.path, localToday);
}

// Whether the other readers get a turn: the camera's own read found no block
// in a clip it took, or the clip is another camera's MP4.
bool LooksFurther(const TelemetrySource& source, const ReadResult& own) {
  // An MP4 clip always goes on. A clip of this camera goes on only when its own read succeeded but
  // found no block, so a failed read such as kNotRiff or kOpenFailed is kept as it is.
  return IsMp4(source) || (own.status == ReadStatus::kOk && !own.telemetry.BlocksFound());
}

// Uses the caller's bytes when given, or else opens the path itself. `opened` keeps that file
// alive until the return, and a file that cannot be opened gives the default timing.
ClipTiming TimingOf(ByteSource* bytes, const std::string& path) {
  ClipTiming timing;
  std::unique_ptr<FileSource> opened;
  if (!bytes) {
    std::string error;
    opened = FileSource::Open(path, &error);
    bytes = opened.get();
  }
  if (!bytes) return timing;
  // Read as kMov with findGps false even for an MP4 clip, so the walk stops once the duration is
  // known. A creation time of 1700000000 s becomes a startUtcMs of 1700000000000.
  const ClipLayout layout = ReadClipLayout(*bytes, ClipKind::kMov, false);
  timing.durationUs = layout.durationUs;
  if (layout.creationUnixS >= 0) timing.startUtcMs = layout.creationUnixS * 1000;
  return timing;
}

// At most kMaxSidecarBytes are read, and a longer file is cut there. gcount shrinks the text to
// what was read, so an empty file gives empty text and true.
bool ReadSidecarText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->resize(static_cast<size_t>(kMaxSidecarBytes));
  in.read(text->data(), kMaxSidecarBytes);
  text->resize(static_cast<size_t>(in.gcount()));
  return true;
}

// Steps 2 and 3 of the header's order, after the camera's own read gave `own`.
ReadResult OtherCameras(const TelemetrySource& source, ByteSource* bytes, ReadResult own, double localToday) {
  // Only MP4 and MOV clips get header timing and an exiftool read; any other clip goes straight to
  // the GPS file beside it.
  const bool isobmff = IsMp4(source) || FramedAsMov(source);
  ClipTiming timing;
  if (isobmff) timing = TimingOf(bytes, source.path);

  ExifToolSession::Answer asked;
  asked.outcome = ExifToolSession::Outcome::kRead;
  if (isobmff) {
    ExifToolSession& exiftool = source.exiftool ? *source.exiftool : ExifToolSession::Shared();
    asked = exiftool.Read(source.path);
    if (asked.outcome == ExifToolSession::Outcome::kRead) {
      // The header's values win, and exiftool only fills in what the header lacked: a missing
      // duration with 12.5 s from exiftool becomes 12500000 us.
      ClipTiming told = timing;
      if (told.durationUs < 0 && asked.read.durationS >= 0)
        told.durationUs = static_cast<int64_t>(asked.read.durationS * 1e6);
      if (told.startUtcMs == kNoClockMs) told.startUtcMs = asked.read.createUtcMs;
      timing = told;
      if (!asked.read.fixes.empty()) {
        ReadResult r;
        r.telemetry = PlaceFixes(asked.read.fixes, asked.read.accelerations, timing, true, localToday);
        r.telemetry.gpsFrom = "exiftool";
        return r;
      }
    }
  }

  std::string sidecarPath;
  const SidecarKind kind = FindSidecar(source.path, &sidecarPath);
  std::string text;
  // A GPS file that is found but cannot be read falls through, as if there were none.
  if (kind != SidecarKind::kNone && ReadSidecarText(sidecarPath, &text)) {
    const SidecarRead side = kind == SidecarKind::kGpx ? ParseGpx(text) : ParseNmea(text);
    ReadResult r;
    const std::vector<TimedAcceleration> none;
    const bool withG = asked.outcome == ExifToolSession::Outcome::kRead;
    r.telemetry = PlaceFixes(side.fixes, withG ? asked.read.accelerations : none, timing, true, localToday);
    r.telemetry.gpsFrom = kind == SidecarKind::kGpx ? "gpx file" : "nmea file";
    return r;
  }

  // There are no fixes from exiftool or from a GPS file, but exiftool found G samples, so only
  // those are placed.
  if (isobmff && asked.outcome == ExifToolSession::Outcome::kRead && !asked.read.accelerations.empty()) {
    ReadResult r;
    r.telemetry = PlaceFixes({}, asked.read.accelerations, timing, false, localToday);
    r.telemetry.gpsFrom = "exiftool";
    return r;
  }
  // This camera's clips keep what their own read said.
  if (!IsMp4(source)) return own;
  // An MP4 clip with nothing found reports why exiftool gave nothing.
  ReadResult r;
  switch (asked.outcome) {
    case ExifToolSession::Outcome::kRead:
      break;
    case ExifToolSession::Outcome::kMissing:
      r.status = ReadStatus::kHelperMissing;
      break;
    case ExifToolSession::Outcome::kFailed:
      r.status = ReadStatus::kHelperFailed;
      r.error = asked.error;
      break;
    case ExifToolSession::Outcome::kNameRefused:
      r.status = ReadStatus::kNameRefused;
      break;
  }
  return r;
}

ReadResult OpenFailure(const TelemetrySource& source) {
  ReadResult r;
  const auto file = FileSource::Open(source.path, &r.error);
  r.status = file ? ReadStatus::kOk : ReadStatus::kOpenFailed;
  return r;
}

}  // namespace

TelemetrySource TelemetrySource::OfClip(const std::string& clipPath) {
  TelemetrySource source;
  source.path = clipPath;
  source.holder = Holder::kClip;
  source.clipKind = TelemetryKindOf(clipPath);
  return source;
}

ReadResult ReadClipTelemetry(const TelemetrySource& source, double localToday) {
  if (IsMp4(source)) {
    // Checked first, so an MP4 clip that cannot be opened gives kOpenFailed rather than an
    // exiftool outcome.
    ReadResult opened = OpenFailure(source);
    if (opened.status != ReadStatus::kOk) return opened;
    return OtherCameras(source, nullptr, std::move(opened), localToday);
  }
  ReadResult own = OwnBlocks(source, localToday);
  return LooksFurther(source, own) ? OtherCameras(source, nullptr, std::move(own), localToday) : own;
}

ReadResult ReadClipTelemetry(const TelemetrySource& source, const TelemetryTags& tags, double localToday) {
  ReadResult r;
  // `file` outlives the call below, which reads through it.
  const auto file = FileSource::Open(source.path, &r.error);
  if (!file) {
    r.status = ReadStatus::kOpenFailed;
    return r;
  }
  return ReadClipTelemetry(source, *file, tags, localToday);
}

ReadResult ReadClipTelemetry(const TelemetrySource& source, ByteSource& bytes, double localToday) {
  // An MP4 clip has no own read, so an empty result stands in as `own`.
  if (IsMp4(source)) return OtherCameras(source, &bytes, {}, localToday);
  ReadResult own = FramedAsMov(source) ? ReadMovTelemetry(bytes, localToday) : ReadAviTelemetry(bytes, localToday);
  return LooksFurther(source, own) ? OtherCameras(source, &bytes, std::move(own), localToday) : own;
}

ReadResult ReadClipTelemetry(const TelemetrySource& source, ByteSource& bytes, const TelemetryTags& tags,
                             double localToday) {
  // For an MP4 clip, `tags` go unused: only exiftool and a GPS file beside the clip are tried.
  if (IsMp4(source)) return OtherCameras(source, &bytes, {}, localToday);
  ReadResult own =
      FramedAsMov(source) ? ReadMovTelemetry(bytes, tags, localToday) : ReadAviTelemetry(bytes, tags, localToday);
  return LooksFurther(source, own) ? OtherCameras(source, &bytes, std::move(own), localToday) : own;
}

}  // namespace brivan::telemetry
