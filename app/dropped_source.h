// What a drop on the main window opens: the first clip file (AVI or MOV) or
// folder among the dropped local files. Anything else opens nothing.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace brivan::app {

struct DroppedSource {
  enum Kind { kNone, kFile, kFolder };
  Kind kind = kNone;
  QString path;  // absolute; a folder's with a trailing slash
};

DroppedSource SourceOfDrop(const QList<QUrl>& urls);

}  // namespace brivan::app
