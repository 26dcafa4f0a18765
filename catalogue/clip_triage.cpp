// The damaged-clip check: a walk of the container's top level (a few small
// reads), the stream probe and the telemetry read.
#include "catalogue/clip_triage.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "i18n/text_tables.h"
#include "media/ff_decoder.h"
#include "telemetry/byte_source.h"
#include "telemetry/clip_telemetry.h"
#include "telemetry/decode.h"
#include "telemetry/readers.h"

namespace brivan::catalogue {

namespace {

using telemetry::ByteSource;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

bool IsFrontPicture(const uint8_t* id) { return std::memcmp(id, "00dc", 4) == 0 || std::memcmp(id, "00db", 4) == 0; }

// A chunk id is four printable characters; anything else is damage.
bool PlausibleId(const uint8_t* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

// The main header's frame count and the first video stream's time base and
// length, from the "hdrl" list's bytes.
void ReadHeaderList(const std::vector<uint8_t>& hdrl, AviLayout& layout) {
  bool mainSeen = false, videoSeen = false;
  for (size_t pos = 0; pos + 8 <= hdrl.size();) {
    const uint8_t* id = hdrl.data() + pos;
    const uint32_t size = Le32(id + 4);
    if (std::memcmp(id, "LIST", 4) == 0) {  // "strl": step inside
      pos += 12;
      continue;
    }
    const size_t data = pos + 8;
    if (std::memcmp(id, "avih", 4) == 0 && data + 20 <= hdrl.size() && !mainSeen) {
      mainSeen = true;
      if (Le32(&hdrl[data + 16]) == 0) layout.headerLengthZero = true;
    } else if (std::memcmp(id, "strh", 4) == 0 && data + 36 <= hdrl.size() && !videoSeen &&
               std::memcmp(&hdrl[data], "vids", 4) == 0) {
      videoSeen = true;
      layout.frameScale = Le32(&hdrl[data + 20]);
      layout.frameRate = Le32(&hdrl[data + 24]);
      if (Le32(&hdrl[data + 32]) == 0) layout.headerLengthZero = true;
    }
    pos = data + size + (size & 1);
  }
}

int64_t CountIndexedFrontFrames(ByteSource& file, int64_t at, int64_t bytes) {
  int64_t frames = 0;
  std::vector<uint8_t> buffer(16 * 4096);
  for (int64_t done = 0; done + 16 <= bytes;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), bytes - done));
    const size_t got = file.ReadAt(at + done, buffer.data(), want - want % 16);
    if (got < 16) break;
    for (size_t i = 0; i + 16 <= got; i += 16) frames += IsFrontPicture(&buffer[i]);
    done += static_cast<int64_t>(got - got % 16);
  }
  return frames;
}

// Walks the "movi" list's chunks up to the first one the file does not hold
// whole, or the first damaged header, counting the front pictures.
int64_t CountFrontFramesInData(ByteSource& file, int64_t from, int64_t end) {
  int64_t frames = 0;
  uint8_t head[12];
  for (int64_t pos = from; pos + 8 <= end;) {
    if (file.ReadAt(pos, head, 12) < 8 || !PlausibleId(head)) break;
    const uint32_t size = Le32(head + 4);
    if (std::memcmp(head, "LIST", 4) == 0) {  // "rec " groups: their chunks follow
      pos += 12;
      continue;
    }
    if (pos + 8 + size > end) break;  // the last chunk, cut short
    frames += IsFrontPicture(head);
    pos += 8 + size + (size & 1);
  }
  return frames;
}

}  // namespace

const char* TriageStateName(TriageState state) {
  switch (state) {
    case TriageState::kOk:
      return "ok";
    case TriageState::kCut:
      return "cut";
    case TriageState::kNoPicture:
      return "no-picture";
    case TriageState::kBadTelemetry:
      return "bad-telemetry";
    case TriageState::kUnreadable:
      break;
  }
  return "unreadable";
}

int64_t AviLayout::FrontLengthUs() const {
  if (frameScale <= 0 || frameRate <= 0) return 0;
  return frontFrames * frameScale * 1000000 / frameRate;
}

AviLayout ReadAviLayout(const std::string& path) {
  AviLayout layout;
  std::string error;
  const auto file = telemetry::FileSource::Open(path, &error);
  if (!file) return layout;
  const int64_t fileBytes = file->Size();
  uint8_t head[12];
  if (file->ReadAt(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "AVI ", 4) != 0)
    return layout;
  layout.riff = true;
  const int64_t riffEnd = 8 + int64_t{Le32(head + 4)};
  const int64_t end = std::min(riffEnd, fileBytes);
  int64_t& moviFrom = layout.moviFrom;
  int64_t& moviEnd = layout.moviEnd;
  int64_t indexAt = -1, indexBytes = 0;
  for (int64_t pos = 12; pos + 8 <= end;) {
    if (file->ReadAt(pos, head, 12) < 8 || !PlausibleId(head)) break;
    const int64_t size = Le32(head + 4);
    const bool list = std::memcmp(head, "LIST", 4) == 0;
    if (list && std::memcmp(head + 8, "hdrl", 4) == 0 && size <= (1 << 20)) {
      std::vector<uint8_t> hdrl(static_cast<size_t>(std::max<int64_t>(size - 4, 0)));
      hdrl.resize(file->ReadAt(pos + 12, hdrl.data(), hdrl.size()));
      ReadHeaderList(hdrl, layout);
    } else if (list && std::memcmp(head + 8, "movi", 4) == 0) {
      moviFrom = pos + 12;
      moviEnd = std::min(pos + 8 + size, end);
    } else if (std::memcmp(head, "idx1", 4) == 0 && pos + 8 + size <= fileBytes) {
      indexAt = pos + 8;
      indexBytes = size;
    }
    pos += 8 + size + (size & 1);
  }
  layout.hasIndex = indexAt >= 0;
  if (layout.hasIndex)
    layout.frontFrames = CountIndexedFrontFrames(*file, indexAt, indexBytes);
  else if (moviFrom >= 0)
    layout.frontFrames = CountFrontFramesInData(*file, moviFrom, moviEnd);
  return layout;
}

int64_t AviDataLengthUs(const std::string& path) {
  AviLayout layout = ReadAviLayout(path);
  if (!layout.riff || layout.moviFrom < 0) return 0;
  std::string error;
  const auto file = telemetry::FileSource::Open(path, &error);
  if (!file) return 0;
  layout.frontFrames = CountFrontFramesInData(*file, layout.moviFrom, layout.moviEnd);
  return layout.FrontLengthUs();
}

bool MovHasIndex(const std::string& path) {
  std::string error;
  const auto file = telemetry::FileSource::Open(path, &error);
  if (!file) return false;
  uint8_t head[16];
  for (int64_t pos = 0; pos + 8 <= file->Size();) {
    if (file->ReadAt(pos, head, 16) < 8) return false;
    if (std::memcmp(head + 4, "moov", 4) == 0) return true;
    int64_t size = Be32(head);
    if (size == 1) size = static_cast<int64_t>(uint64_t{Be32(head + 8)} << 32 | Be32(head + 12));
    if (size == 0) return false;  // the last atom runs to the end of the file
    if (size < 8) return false;
    pos += size;
  }
  return false;
}

int OpenError(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno != 0 ? errno : ENOENT;
  ::close(fd);
  return 0;
}

namespace {

// The sentence for a file the system would not open: its own reason, never
// a verdict on a clip nobody has read.
int SystemErrorText(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return i18n::kTextTriageNoPermission;
    case ENOENT:
    case ENOTDIR:
      return i18n::kTextTriageNoSuchFile;
    default:
      return i18n::kTextTriageCannotOpen;
  }
}

// `given`: the clip's telemetry when the caller has read it; null: read here.
ClipTriage Triage(const std::string& path, const telemetry::ReadResult* given) {
  ClipTriage t;
  std::string error;
  const auto file = telemetry::FileSource::Open(path, &error);
  if (!file) {
    t.systemError = OpenError(path);
    t.reasonTextIds = {t.systemError != 0 ? SystemErrorText(t.systemError) : i18n::kTextTriageNotVideo};
    return t;
  }
  if (file->Size() == 0) {
    t.reasonTextIds = {i18n::kTextTriageEmpty};
    return t;
  }
  const telemetry::ClipKind kind = telemetry::ClipKindOf(path);
  // Another camera's MP4: its GPS is read through the same entry (exiftool,
  // a file beside it); it never had this camera's blocks to lose.
  const bool otherCamera =
      kind == telemetry::ClipKind::kOther && telemetry::TelemetryKindOf(path) != telemetry::ClipKind::kOther;
  if (kind == telemetry::ClipKind::kMov && !MovHasIndex(path)) {
    t.reasonTextIds = {i18n::kTextTriageMovNoIndex, i18n::kTextTriageNoTelemetry};
    return t;
  }
  AviLayout layout;
  if (kind == telemetry::ClipKind::kAvi) layout = ReadAviLayout(path);

  media::TFFDecoder probe;
  // An AVI name on a file that is no RIFF: a video of another container
  // plays (its telemetry is not read, as the window says); a file that only
  // opens as a bare stream lost its header, and noise is no video.
  if (!probe.LoadFile(path) ||
      (kind == telemetry::ClipKind::kAvi && !layout.riff && media::IsBareStreamFormat(probe.FormatName()))) {
    t.reasonTextIds = {i18n::kTextTriageNotVideo};
    return t;
  }
  t.videoStreams = probe.VideoStreamCount();
  t.lengthUs = probe.DurationUs();
  if (t.videoStreams == 0) {
    t.state = TriageState::kNoPicture;
    t.reasonTextIds = {i18n::kTextTriageSoundOnly};
    return t;
  }

  const double today = telemetry::LocalTodayDays();
  telemetry::ReadResult own;
  // The window and brivan-cli telemetry read nothing from a clip that is
  // neither AVI nor MOV: the check says so rather than "ok".
  if (!given && (kind != telemetry::ClipKind::kOther || otherCamera))
    own = telemetry::ReadClipTelemetry(telemetry::TelemetrySource::OfClip(path), today);
  const telemetry::ReadResult& read = given ? *given : own;
  t.telemetryBlocks = otherCamera || read.status != telemetry::ReadStatus::kOk || read.telemetry.BlocksFound();
  // Said after what the pictures lack: the telemetry's own damage.
  int telemetryReason = 0;
  if (kind == telemetry::ClipKind::kOther && !otherCamera)
    telemetryReason = i18n::kTextTriageTelemetryNotRead;
  else if (read.status == telemetry::ReadStatus::kNotRiff)
    telemetryReason = i18n::kTextNotRiff;
  else if (read.status != telemetry::ReadStatus::kOk)
    telemetryReason = i18n::kTextTriageTelemetryRefused;
  else if (read.telemetry.BlocksDamaged())
    telemetryReason = i18n::kTextTriageTelemetryDamaged;

  t.state = TriageState::kOk;
  if (kind == telemetry::ClipKind::kAvi && layout.riff) {
    if (layout.frameRate > 0) t.lengthUs = layout.FrontLengthUs();
    if (layout.frameRate > 0 && layout.frontFrames == 0) {
      // Headers, but not one whole picture after them.
      t.state = TriageState::kUnreadable;
      t.reasonTextIds = {i18n::kTextTriageNotVideo};
      if (!t.telemetryBlocks) t.reasonTextIds.push_back(i18n::kTextTriageNoTelemetry);
      return t;
    }
    if (!layout.hasIndex)
      t.reasonTextIds.push_back(i18n::kTextTriageNoIndex);
    else if (layout.headerLengthZero)
      t.reasonTextIds.push_back(i18n::kTextTriageNoLength);
    t.repairable = !t.reasonTextIds.empty();
  }
  if (!t.telemetryBlocks && !telemetryReason) t.reasonTextIds.push_back(i18n::kTextTriageNoTelemetry);
  if (!t.reasonTextIds.empty()) t.state = TriageState::kCut;
  if (telemetryReason) {
    t.reasonTextIds.push_back(telemetryReason);
    if (t.state == TriageState::kOk) t.state = TriageState::kBadTelemetry;
  }
  return t;
}

}  // namespace

ClipTriage TriageClip(const std::string& path) { return Triage(path, nullptr); }

ClipTriage TriageClip(const std::string& path, const telemetry::ReadResult& telemetry) {
  return Triage(path, &telemetry);
}

QString TriageReasonText(const ClipTriage& triage, const QStringList& table) {
  QStringList sentences;
  for (int id : triage.reasonTextIds) sentences << i18n::ValueOf(table, id);
  return sentences.join(QLatin1Char(' '));
}

}  // namespace brivan::catalogue
