// The drive watch on Linux: poll reports POLLPRI on /proc/self/mountinfo after
// every mount and unmount, which Qt's exception notifier delivers; the
// kernel's device events (a netlink socket) tell when a reader gains or loses
// its card, before anything is mounted.
#include "catalogue/drive_watch.h"

#include <QSocketNotifier>
#include <QTimer>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brivan::catalogue {

namespace {

QStringList Roots(const std::vector<platform::Volume>& volumes) {
  QStringList list;
  for (const platform::Volume& v : volumes) list << QString::fromStdString(v.root);
  return list;
}

// The kernel's device events; -1 where they cannot be heard (some containers).
int OpenDeviceEvents() {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return -1;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = 1;  // the kernel's own events
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

DriveWatch::DriveWatch(QObject* parent) : DriveWatch(platform::SystemRoots{}, parent) {}

DriveWatch::DriveWatch(platform::SystemRoots roots, QObject* parent) : QObject(parent), roots_(std::move(roots)) {
  const std::vector<platform::Volume> volumes = platform::ListVolumes(roots_);
  tracker_.Reset(volumes, platform::ListRemovableDisks(roots_));
  drives_ = Roots(volumes);
  StartWatching();
}

void DriveWatch::StartWatching() {
  mountFd_ = platform::OpenMountTableWatch(roots_);
  if (mountFd_ >= 0) {
    mountNotifier_ = new QSocketNotifier(mountFd_, QSocketNotifier::Exception, this);
    connect(mountNotifier_, &QSocketNotifier::activated, this, &DriveWatch::Refresh);
  }
  ueventFd_ = OpenDeviceEvents();
  if (ueventFd_ >= 0) {
    ueventNotifier_ = new QSocketNotifier(ueventFd_, QSocketNotifier::Read, this);
    connect(ueventNotifier_, &QSocketNotifier::activated, this, [this] {
      char buf[8192];
      while (::recv(ueventFd_, buf, sizeof buf, 0) > 0) {
      }
      NoteDisks();
    });
  } else {
    diskPoll_ = new QTimer(this);
    connect(diskPoll_, &QTimer::timeout, this, &DriveWatch::NoteDisks);
    diskPoll_->start(2000);
  }
}

DriveWatch::~DriveWatch() {
  delete mountNotifier_;
  delete ueventNotifier_;
  if (mountFd_ >= 0) ::close(mountFd_);
  if (ueventFd_ >= 0) ::close(ueventFd_);
}

void DriveWatch::NoteDisks() { tracker_.NoteDisks(platform::ListRemovableDisks(roots_)); }

void DriveWatch::Refresh() {
  if (mountFd_ >= 0) {
    // Reading the table clears the mark until the next change.
    char buf[4096];
    ::lseek(mountFd_, 0, SEEK_SET);
    while (::read(mountFd_, buf, sizeof buf) > 0) {
    }
  }
  const std::vector<platform::Volume> volumes = platform::ListVolumes(roots_);
  drives_ = Roots(volumes);
  for (const platform::VolumeChange& c : tracker_.Update(volumes, platform::ListRemovableDisks(roots_))) {
    const QString root = QString::fromStdString(c.root);
    switch (c.event) {
      case platform::VolumeEvent::kDriveAdded:
        emit driveAdded(root);
        break;
      case platform::VolumeEvent::kMediaInserted:
        emit mediaInserted(root);
        break;
      case platform::VolumeEvent::kDriveRemoved:
        emit driveRemoved(root);
        break;
      case platform::VolumeEvent::kMediaRemoved:
        emit mediaRemoved(root);
        break;
    }
  }
  emit volumesChanged();
}

}  // namespace brivan::catalogue
