// The mount-table watch on Linux: poll reports POLLPRI on /proc/self/mountinfo
// after every mount and unmount, which Qt's exception notifier delivers.
#include "catalogue/drive_watch.h"

#include <QSocketNotifier>
#include <unistd.h>

#include "platform/drives.h"

namespace brivan::catalogue {

namespace {

QStringList CurrentDrives() {
  QStringList list;
  for (const std::string& d : platform::ListLogicalDrives()) list << QString::fromStdString(d);
  return list;
}

}  // namespace

DriveWatch::DriveWatch(QObject* parent) : QObject(parent), drives_(CurrentDrives()) {
  fd_ = platform::OpenMountTableWatch();
  if (fd_ >= 0) {
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DriveWatch::Refresh);
  }
}

DriveWatch::~DriveWatch() {
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

void DriveWatch::Refresh() {
  if (fd_ >= 0) {
    // Reading the table clears the mark until the next change.
    char buf[4096];
    ::lseek(fd_, 0, SEEK_SET);
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
  }
  const QStringList now = CurrentDrives();
  const QStringList before = drives_;
  drives_ = now;
  for (const QString& d : before)
    if (!now.contains(d)) emit driveRemoved(d);
  for (const QString& d : now)
    if (!before.contains(d)) emit driveAdded(d);
}

}  // namespace brivan::catalogue
