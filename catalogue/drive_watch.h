// Follows volumes coming and going: the kernel marks the mount table when it
// changes; the watcher reads the list of drives again and reports the
// difference on the thread that owns it.
#pragma once

#include <QObject>
#include <QStringList>

class QSocketNotifier;

namespace brivan::catalogue {

class DriveWatch : public QObject {
  Q_OBJECT

 public:
  explicit DriveWatch(QObject* parent = nullptr);
  ~DriveWatch() override;

  QStringList Drives() const { return drives_; }
  // Reads the drive list again and reports what changed (also called by the
  // mount-table notifier).
  void Refresh();

 signals:
  void driveAdded(const QString& root);
  void driveRemoved(const QString& root);

 private:
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QStringList drives_;
};

}  // namespace brivan::catalogue
