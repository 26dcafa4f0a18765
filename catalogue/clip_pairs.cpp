// Pairing front and rear files into list rows, from their names, their
// folders and (when the names do not tell the time) their movie headers.
#include "catalogue/clip_pairs.h"

#include <QHash>
#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include "i18n/text_ids.h"
#include "platform/file_names.h"
#include "source/camera_names.h"
#include "source/container_clock.h"
#include "telemetry/clip_clock.h"

namespace brivan::catalogue {

namespace {

using source::CameraMark;

// The last folder of a path ("/card/Normal/Front/x.MP4" → "Front").
QString FolderName(const QString& path, int up) {
  return path.section(QLatin1Char('/'), -2 - up, -2 - up);
}

bool HasExtension(const QString& name, const char* ext) {
  return name.endsWith(QLatin1String(ext), Qt::CaseInsensitive);
}

// What the scan knows of one camera file.
struct Part {
  size_t index = 0;  // in the files given
  CameraMark camera = CameraMark::kNone;
  QString place;     // the folder, a camera folder taken off: fronts meet rears here
  char mode = 0;
  QString category;
  int64_t startMs = kNoClipClockMs;
  bool named = false;  // the name tells the start
  QString stem;        // the name without extension, for Front/ and Rear/ files named alike
};

Part ReadPart(const ClipFile& f, size_t index) {
  Part p;
  p.index = index;
  source::CameraName name;
  const std::string bytes = platform::FileNameBytes(f.name).toStdString();
  p.named = source::ParseCameraName(bytes, &name);
  if (p.named) {
    p.camera = name.camera;
    p.mode = name.mode;
    p.startMs = telemetry::CivilMs(name.start);
  } else if (int64_t ms = 0; source::ContainerCreationMs(platform::FileNameBytes(f.path).toStdString(), &ms)) {
    p.startMs = ms;
  }
  const QString folder = FolderName(f.path, 0);
  const CameraMark folderCamera = source::CameraOfFolder(platform::FileNameBytes(folder).toStdString());
  if (p.camera == CameraMark::kNone) p.camera = folderCamera;
  p.place = f.path.section(QLatin1Char('/'), 0, folderCamera != CameraMark::kNone ? -3 : -2);
  p.category = QLatin1String(CategoryOfMode(p.mode));
  if (p.category.isEmpty()) {
    // The place's folder, or the one above it ("Event/Front/...").
    for (int up = folderCamera != CameraMark::kNone ? 1 : 0, n = 0; n < 2 && p.category.isEmpty(); ++up, ++n)
      p.category = CategoryOfFolder(platform::FileNameBytes(FolderName(f.path, up)).constData());
  }
  if (p.category.isEmpty()) p.category = QStringLiteral("NORMAL");
  p.stem = f.name.left(f.name.lastIndexOf(QLatin1Char('.')));
  return p;
}

// Fronts meet rears of the same place and kind.
QString GroupKey(const Part& p) { return p.place + QLatin1Char('|') + p.category; }

}  // namespace

bool IsCameraFile(const ClipFile& file) {
  if (HasExtension(file.name, ".mp4")) return true;
  source::CameraName name;
  if (source::ParseCameraName(platform::FileNameBytes(file.name).toStdString(), &name)) return true;
  return source::CameraOfFolder(platform::FileNameBytes(FolderName(file.path, 0)).toStdString()) !=
         CameraMark::kNone;
}

const char* CategoryOfMode(char mode) {
  switch (mode) {
    case 'N': return "NORMAL";
    case 'E': return "EVENT";
    case 'P': return "PARKING";
    case 'M': return "MANUAL";
    default: return "";
  }
}

QString CategoryOfFolder(const char* folderName) {
  static const struct {
    const char* folder;
    const char* code;
  } kFolders[] = {{"Normal", "NORMAL"}, {"Emergency", "EVENT"}, {"Event", "EVENT"},  {"Manual", "MANUAL"},
                  {"Parking", "PARKING"}, {"Park", "PARKING"}};
  for (const auto& f : kFolders)
    if (::strcasecmp(folderName, f.folder) == 0) return QLatin1String(f.code);
  return QString();
}

std::vector<ClipFile> PairCameraFiles(std::vector<ClipFile> files) {
  std::vector<Part> parts;
  for (size_t i = 0; i < files.size(); ++i)
    if (IsCameraFile(files[i])) parts.push_back(ReadPart(files[i], i));
  if (parts.empty()) return files;

  // Every front and rear of one group that may be one clip, nearest first.
  struct Candidate {
    int64_t apartMs;
    size_t front, rear;  // into parts
  };
  std::vector<Candidate> candidates;
  QHash<QString, bool> placeHasRear;
  for (size_t r = 0; r < parts.size(); ++r) {
    if (parts[r].camera != CameraMark::kRear) continue;
    placeHasRear[parts[r].place] = true;
    for (size_t f = 0; f < parts.size(); ++f) {
      if (parts[f].camera == CameraMark::kRear || GroupKey(parts[f]) != GroupKey(parts[r])) continue;
      const bool timed = parts[f].startMs != kNoClipClockMs && parts[r].startMs != kNoClipClockMs;
      const int64_t apart = timed ? std::llabs(parts[f].startMs - parts[r].startMs) : 0;
      // Files named alike in Front/ and Rear/ are one clip; others by their times.
      const bool alike = !parts[f].named && !parts[r].named && parts[f].stem.compare(parts[r].stem, Qt::CaseInsensitive) == 0;
      if (alike || (timed && (parts[f].named == parts[r].named) && apart <= kPairWithinMs))
        candidates.push_back({alike ? -1 : apart, f, r});
    }
  }
  // Equals by the files' paths, so the disk's order of a folder never decides.
  const auto path = [&](size_t part) -> const QString& { return files[parts[part].index].path; };
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    if (a.apartMs != b.apartMs) return a.apartMs < b.apartMs;
    if (a.front != b.front) return path(a.front) < path(b.front);
    return path(a.rear) < path(b.rear);
  });
  std::vector<int> rearOf(parts.size(), -1), frontOf(parts.size(), -1);
  for (const Candidate& c : candidates) {
    if (rearOf[c.front] >= 0 || frontOf[c.rear] >= 0) continue;
    rearOf[c.front] = static_cast<int>(c.rear);
    frontOf[c.rear] = static_cast<int>(c.front);
  }
  // A second front of the same second in the same group: the camera wrote
  // two clips for one moment; the one left without a rear says so.
  std::vector<bool> twin(parts.size(), false);
  for (size_t a = 0; a < parts.size(); ++a)
    for (size_t b = 0; b < parts.size(); ++b)
      if (a != b && parts[a].camera != CameraMark::kRear && parts[b].camera != CameraMark::kRear &&
          GroupKey(parts[a]) == GroupKey(parts[b]) && parts[a].startMs != kNoClipClockMs &&
          parts[a].startMs / 1000 == parts[b].startMs / 1000 && rearOf[a] < 0 && (rearOf[b] >= 0 || path(b) < path(a)))
        twin[a] = true;

  std::vector<int> partOf(files.size(), -1);
  for (size_t p = 0; p < parts.size(); ++p) partOf[parts[p].index] = static_cast<int>(p);
  std::vector<ClipFile> out;
  out.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const int pi = partOf[i];
    if (pi < 0) {
      out.push_back(std::move(files[i]));
      continue;
    }
    const Part& p = parts[static_cast<size_t>(pi)];
    if (p.camera == CameraMark::kRear && frontOf[static_cast<size_t>(pi)] >= 0) continue;  // in its front's row
    ClipFile f = files[i];
    f.separateCameras = true;
    f.category = p.category;
    f.cameraStartMs = p.startMs;
    if (p.camera == CameraMark::kRear) {
      f.noteTextId = i18n::kTextPairRearOnly;
      f.rearAlone = true;
    } else if (const int r = rearOf[static_cast<size_t>(pi)]; r >= 0) {
      const Part& rear = parts[static_cast<size_t>(r)];
      const ClipFile& rf = files[rear.index];
      f.rearPath = rf.path;
      f.sizeBytes += rf.sizeBytes;
      if (p.startMs != kNoClipClockMs && rear.startMs != kNoClipClockMs)
        f.rearOffsetUs = (p.startMs - rear.startMs) * 1000;
    } else if (twin[static_cast<size_t>(pi)]) {
      f.noteTextId = i18n::kTextPairSameTime;
    } else if (p.camera == CameraMark::kFront && placeHasRear.value(p.place)) {
      f.noteTextId = i18n::kTextPairRearMissing;
    }
    out.push_back(std::move(f));
  }
  return out;
}

ClipFile PairedClipOf(const ClipFile& file) {
  if (!IsCameraFile(file)) return file;
  const QString folder = file.path.left(file.path.lastIndexOf(QLatin1Char('/')) + 1);
  const bool inCameraFolder =
      source::CameraOfFolder(platform::FileNameBytes(FolderName(file.path, 0)).toStdString()) != CameraMark::kNone;
  std::vector<ClipFile> files;
  if (inCameraFolder)
    ListCameraFolders(file.path.section(QLatin1Char('/'), 0, -3), files);
  else
    ListFolderClips(folder, files);
  for (ClipFile& row : PairCameraFiles(std::move(files)))
    if (row.separateCameras && (row.path == file.path || row.rearPath == file.path)) return row;
  return PairCameraFiles({file}).front();
}

}  // namespace brivan::catalogue
