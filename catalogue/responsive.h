// Runs slow file-system work off the main thread while the window keeps
// painting: the caller waits in a local event loop that leaves user input
// queued until the work is done, so no click can start a second listing
// half-way through the first.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <thread>
#include <utility>

namespace brivan::catalogue {

// How many RunResponsive waits are under way: what such a wait lets run (a
// mount-table change, a timer) can tell that a listing is half done and leave
// its work until after. Main thread only.
inline int& ResponsiveWaits() {
  static int waits = 0;
  return waits;
}

template <class Work>
auto RunResponsive(Work work) -> decltype(work()) {
  using Result = decltype(work());
  if (!QCoreApplication::instance()) return work();
  Result result{};
  QEventLoop loop;
  struct Counted {
    Counted() { ++ResponsiveWaits(); }
    ~Counted() { --ResponsiveWaits(); }
  } counted;
  std::thread worker([&] {
    result = work();
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  return result;
}

}  // namespace brivan::catalogue
