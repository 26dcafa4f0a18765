// Sets environment variables for one test and puts the old values back.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtGlobal>

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second.isNull())
        qunsetenv(it->first.constData());
      else
        qputenv(it->first.constData(), it->second);
    }
  }
  // An empty value unsets the variable.
  void Set(const char* name, const QByteArray& value) {
    saved_.append({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
    if (value.isEmpty())
      qunsetenv(name);
    else
      qputenv(name, value);
  }

 private:
  QList<QPair<QByteArray, QByteArray>> saved_;
};
