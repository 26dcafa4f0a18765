// What a drop on the main window opens.
#include "app/dropped_source.h"

#include <QFile>
#include <QFileInfo>

#include "telemetry/readers.h"

namespace brivan::app {

// Returns the first dropped URL, in list order, that is a local folder or a local file whose name
// ClipKindOf does not class as kOther. Remote URLs and other files are skipped.
DroppedSource SourceOfDrop(const QList<QUrl>& urls) {
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    if (info.isDir()) {
      QString folder = info.absoluteFilePath();
      // Appends a slash only when it is missing, so "/media/card" becomes "/media/card/", the
      // folder form the header promises.
      if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
      return {DroppedSource::kFolder, folder};
    }
    if (info.isFile() &&
        telemetry::ClipKindOf(QFile::encodeName(info.fileName()).toStdString()) != telemetry::ClipKind::kOther)
      return {DroppedSource::kFile, info.absoluteFilePath()};
  }
  // With no match, or an empty list, the default gives kind kNone and an empty path.
  return {};
}

}  // namespace brivan::app
