// A card pulled while a clip plays or while its clips are listed. The mount
// table tells when a volume goes; when it held the source or the open clip,
// both players stop, the list keeps the clips that are still there and one
// message says what happened. A lazily unmounted card still reads through
// the files already open, so the window cannot wait for the players to fail.
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "app/frmMain.h"
#include "catalogue/drive_watch.h"
#include "catalogue/responsive.h"
#include "i18n/text_ids.h"
#include "platform/drives.h"
#include "platform/file_names.h"

namespace brivan::app {

namespace {

QStringList MountPoints() {
  QFile table(QStringLiteral("/proc/self/mountinfo"));
  if (!table.open(QIODevice::ReadOnly)) return {};
  QStringList points;
  for (const platform::MountEntry& m : platform::ParseMountInfo(table.readAll().toStdString()))
    points << QString::fromStdString(m.mountPoint);
  return points;
}

// path lies on the volume mounted at point, or the volume lies inside the
// folder path (a card's category folder mounted under the chosen folder).
bool OnOrUnder(const QString& point, const QString& path) {
  if (path.isEmpty() || point == QLatin1String("/")) return false;
  const QString folder = point + QLatin1Char('/');
  return path.startsWith(folder) || path == point || (path.endsWith(QLatin1Char('/')) && folder.startsWith(path));
}

}  // namespace

void TfrmMain::prWatchCard() {
  knownMounts_ = MountPoints();
  cardWatch_ = new catalogue::DriveWatch(this);
  connect(cardWatch_, &catalogue::DriveWatch::volumesChanged, this, [this] { prCheckCardStillThere(); });
  cardLookAgain_ = new QTimer(this);
  cardLookAgain_->setSingleShot(true);
  cardLookAgain_->setInterval(100);
  connect(cardLookAgain_, &QTimer::timeout, this, [this] { prCheckCardStillThere(); });
}

bool TfrmMain::prCheckCardStillThere() {
  const QStringList now = MountPoints();
  if (catalogue::ResponsiveWaits() > 0) {
    // The list is half built: its rows come after this. A volume that came
    // meanwhile is noted, so that its going is seen then.
    for (const QString& point : now)
      if (!knownMounts_.contains(point)) knownMounts_ << point;
    cardLookAgain_->start();
    return false;
  }
  bool pulled = false;
  for (const QString& point : knownMounts_)
    if (!now.contains(point) && (OnOrUnder(point, SourceRoot()) || OnOrUnder(point, OpenClipPath())))
      pulled = true;
  knownMounts_ = now;
  if (pulled) prCardPulled();
  return pulled;
}

void TfrmMain::prCardPulled() {
  // No step to a next clip that has gone too.
  prCancelPendingStep();
  const QString open = OpenClipPath();
  if (!open.isEmpty() && !platform::PathExists(open) &&
      (!PlayersStopped() || !ShownClipPath().isEmpty()))
    btnStopClick();
  prDropVanishedClips();
  prFollowOpenClip();
  ShowMessageId(i18n::kTextCardRemoved);
}

}  // namespace brivan::app
