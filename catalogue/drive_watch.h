// Follows drives and media coming and going. The kernel marks the mount table
// when it changes; the watcher reads the volumes again and reports, on the
// thread that owns it, a removable drive added (a USB stick, a card reader
// plugged in with its card), a card inserted into a reader that was there,
// and any volume that went away. Other mounts (a network share, a loop
// device, a memory file system) are listed but never reported as added.
#pragma once

#include <QObject>
#include <QStringList>

#include "platform/drives.h"

class QSocketNotifier;
class QTimer;

namespace brivan::catalogue {

class DriveWatch : public QObject {
  Q_OBJECT

 public:
  explicit DriveWatch(QObject* parent = nullptr);
  // Reads the system's tables from other roots (a test's fake /sys and mount table).
  DriveWatch(platform::SystemRoots roots, QObject* parent);
  ~DriveWatch() override;

  QStringList Drives() const { return drives_; }
  // Reads the volumes again and reports what changed (also called by the
  // mount-table notifier).
  void Refresh();
  // Notes which card readers are there and empty (also called when the
  // kernel reports a device change), so that a card put in later counts as
  // media inserted rather than a new drive.
  void NoteDisks();

 signals:
  void driveAdded(const QString& root);
  void mediaInserted(const QString& root);
  void driveRemoved(const QString& root);
  void mediaRemoved(const QString& root);
  // Any change of the mount table, whatever was mounted or unmounted.
  void volumesChanged();

 private:
  void StartWatching();

  // All fields belong to the thread that owns the watcher (the main thread).
  platform::SystemRoots roots_;
  platform::RemovableMediaTracker tracker_;
  int mountFd_ = -1;
  int ueventFd_ = -1;
  QSocketNotifier* mountNotifier_ = nullptr;
  QSocketNotifier* ueventNotifier_ = nullptr;
  QTimer* diskPoll_ = nullptr;  // only when the kernel's device events cannot be heard
  QStringList drives_;
};

}  // namespace brivan::catalogue
