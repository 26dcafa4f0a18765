// A throw-away folder tree of empty "clips" with chosen sizes and times.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/time.h>
#include <utime.h>

class CardTree {
 public:
  QString root() const { return dir_.path() + "/"; }
  // Makes root/relative with `size` bytes and the given last-write time.
  void File(const QString& relative, qint64 size = 0, qint64 mtimeSecs = 1717158896) {
    const QString path = root() + relative;
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    if (size) f.resize(size);
    f.close();
    struct utimbuf times {static_cast<time_t>(mtimeSecs), static_cast<time_t>(mtimeSecs)};
    ::utime(QFile::encodeName(path).constData(), &times);
  }
  void Folder(const QString& relative) { QDir().mkpath(root() + relative); }

 private:
  QTemporaryDir dir_;
};
