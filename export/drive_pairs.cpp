// The drive of a camera that writes front and rear apart: where each file
// stands on the drive's time line, each camera's concat list, and the join's
// and the side-by-side video's command lines over the two lists.
#include "export/drive_pairs.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdlib>

#include "export/drive_export.h"
#include "export/evidence_package.h"
#include "export/export_commands.h"
#include "platform/file_names.h"
#include "source/container_clock.h"

namespace brivan::exporting {

namespace {

// Lengths read from a container and the concat demuxer's own reading of it
// differ by a rounding; a file within this of the next one's start follows
// on without a directive, as a list made by hand would name it.
constexpr int64_t kFollowsOnUs = 1000;

// -itsoffset, -f concat -safe 0 -i LIST: one camera's input.
QStringList ConcatInput(const QString& list, const CameraJoin& join) {
  QStringList args;
  if (join.delayUs > 0) args << "-itsoffset" << SecondsArgument(join.delayUs);
  return args + QStringList{"-f", "concat", "-safe", "0", "-i", FileArgument(list)};
}

}  // namespace

CameraJoin CameraJoinOf(const std::vector<DrivePart>& parts) {
  struct Placed {
    const DrivePart* part;
    int64_t startUs;  // on the drive's time line
    int64_t inUs;     // the file's own position there
  };
  std::vector<Placed> kept;
  for (const DrivePart& p : parts) {
    int64_t start = p.atUs;
    // A file that begins no later than the one before it leaves that one no
    // room: the later recording is kept.
    while (!kept.empty() && start <= kept.back().startUs) kept.pop_back();
    if (kept.empty()) start = std::max<int64_t>(start, 0);
    const int64_t in = start - p.atUs;
    if (p.lengthUs >= 0 && in >= p.lengthUs) continue;  // over before the drive begins
    kept.push_back({&p, start, in});
  }
  CameraJoin join;
  if (kept.empty()) return join;
  join.delayUs = kept.front().startUs;
  join.files = static_cast<int>(kept.size());
  join.list = "ffconcat version 1.0\n";
  for (size_t k = 0; k < kept.size(); ++k) {
    const Placed& p = kept[k];
    join.list += "file " + ConcatQuoted(p.part->path) + '\n';
    if (p.inUs > 0) join.list += "inpoint " + SecondsArgument(p.inUs).toLatin1() + '\n';
    if (k + 1 == kept.size()) break;  // the last runs to its own end
    const int64_t room = kept[k + 1].startUs - p.startUs;
    const int64_t has = p.part->lengthUs >= 0 ? p.part->lengthUs - p.inUs : -1;
    if (has < 0 || std::llabs(room - has) > kFollowsOnUs) join.list += "duration " + SecondsArgument(room).toLatin1() + '\n';
    if (has < 0 || has > room + kFollowsOnUs) join.list += "outpoint " + SecondsArgument(p.inUs + room).toLatin1() + '\n';
  }
  return join;
}

DriveCameraParts PartsOfTrip(const catalogue::Trip& trip, const std::vector<catalogue::TripClip>& clips) {
  DriveCameraParts parts;
  int64_t at = 0;
  for (size_t i : trip.clips) {
    const catalogue::TripClip& c = clips[i];
    if (!c.durationKnown || c.durationUs <= 0) continue;
    const catalogue::ClipFile& f = c.file;
    const QString path = QFileInfo(f.path).absoluteFilePath();
    if (f.rearAlone) {
      parts.rear.push_back({path, at, c.durationUs});
    } else {
      parts.front.push_back({path, at, c.durationUs});
      // Rear position t + rearOffsetUs shows front position t: the rear
      // file's start stands at the front's place less the offset.
      if (f.separateCameras && !f.rearPath.isEmpty())
        parts.rear.push_back({QFileInfo(f.rearPath).absoluteFilePath(), at - f.rearOffsetUs, -1});
    }
    at += c.durationUs;
  }
  parts.spanUs = at;
  return parts;
}

int KeepReadableRears(DriveCameraParts* parts) {
  const auto unreadable = [](DrivePart& p) {
    if (p.lengthUs >= 0 || p.path.endsWith(QLatin1String(".avi"), Qt::CaseInsensitive)) return false;
    int64_t us = 0;
    if (!source::ContainerDurationUs(platform::FileNameBytes(p.path).toStdString(), &us) || us <= 0) return true;
    p.lengthUs = us;
    return false;
  };
  const auto gone = std::remove_if(parts->rear.begin(), parts->rear.end(), unreadable);
  const int left = static_cast<int>(parts->rear.end() - gone);
  parts->rear.erase(gone, parts->rear.end());
  return left;
}

bool TripOfSeparateCameras(const catalogue::Trip& trip, const std::vector<catalogue::TripClip>& clips) {
  return std::any_of(trip.clips.begin(), trip.clips.end(), [&](size_t i) { return clips[i].file.separateCameras; });
}

QString FormatOfFile(const QString& path) {
  if (path.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive)) return QStringLiteral("mov");
  if (path.endsWith(QLatin1String(".avi"), Qt::CaseInsensitive)) return QStringLiteral("avi");
  return QStringLiteral("mp4");
}

QStringList CameraJoinArguments(const QString& listFile, const CameraJoin& join, const QString& file,
                                const QString& format, bool sound) {
  // The concat demuxer gives a file's pictures before its inpoint (back to
  // the keyframe they need) times before the drive's start; FFmpeg would
  // start the file at them and draw the whole camera early. Kept as they
  // are, the output's edit list hides them.
  QStringList args = QStringList{"-copyts"} + ConcatInput(listFile, join) + QStringList{"-map", "0:v:0"};
  if (sound) args << "-map" << "0:a:0?";
  return args + QStringList{"-c", "copy", "-f", format, FileArgument(file)};
}

QStringList PairCompositeArguments(QStringList oneInput, const QString& frontList, const CameraJoin& front,
                                   const QString& rearList, const CameraJoin& rear) {
  const qsizetype i = oneInput.indexOf(QStringLiteral("-i"));
  if (i < 0 || i + 1 >= oneInput.size()) return oneInput;
  QStringList inputs = QStringList{"-copyts"} + ConcatInput(frontList, front);
  if (!rearList.isEmpty() && rear.files > 0) inputs += ConcatInput(rearList, rear);
  oneInput.remove(i, 2);
  for (qsizetype k = 0; k < inputs.size(); ++k) oneInput.insert(i + k, inputs[k]);
  // One clip holds the front as its first stream and the rear as its third;
  // here each is the first picture of its own input.
  const qsizetype g = oneInput.indexOf(QStringLiteral("-filter_complex"));
  if (g >= 0 && g + 1 < oneInput.size())
    oneInput[g + 1].replace(QLatin1String("[0:0]"), QLatin1String("[0:v:0]")).replace(QLatin1String("[0:2]"),
                                                                                      QLatin1String("[1:v:0]"));
  return oneInput;
}

}  // namespace brivan::exporting
