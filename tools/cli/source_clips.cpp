// Reading a command's SOURCE.
#include "cli/source_clips.h"

#include <QFile>
#include <QFileInfo>
#include <ostream>

#include "telemetry/readers.h"

namespace brivan::cli {

// A folder returns true with its scan, even an empty one. Anything else must exist, be a clip kind
// by its name and stat as a clip, and then replaces whatever `files` held with that one clip.
bool SourceClips(const QString& source, const char* command, std::vector<catalogue::ClipFile>* files,
                 std::ostream& err) {
  const QFileInfo info(source);
  if (info.isDir()) {
    *files = catalogue::ScanSubFolders(catalogue::WithTrailingSlash(info.absoluteFilePath()));
    return true;
  }
  catalogue::ClipFile file;
  // encodeName gives the path in the local 8-bit encoding the telemetry readers take.
  const bool clip =
      telemetry::TelemetryKindOf(QFile::encodeName(info.absoluteFilePath()).toStdString()) != telemetry::ClipKind::kOther;
  if (!info.exists() || !clip || !catalogue::StatClip(info.absoluteFilePath(), file)) {
    // One message serves both failures; `info.exists()` picks the wording.
    err << "brivan-cli " << command << ": " << source.toStdString()
        << (info.exists() ? ": not a card, folder or AVI/MOV/MP4 clip\n" : ": no such file or folder\n");
    return false;
  }
  files->assign(1, file);
  return true;
}

}  // namespace brivan::cli
