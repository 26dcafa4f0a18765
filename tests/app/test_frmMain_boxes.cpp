// A message box on a display without a window manager (the tests' X server
// as it is, no openbox): nothing there keeps a dialog above its window, so
// the box does it itself. When the window is raised over it (as a second
// start raises it), the box comes back above, where the user can answer it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "app/frmMain.h"
#include "i18n/text_ids.h"
#include "qt_print.h"
#include "shown_window.h"

namespace {

// The display's top-level windows, bottom first, as X stacks them
// (`topFirst`: xwininfo lists the top one first).
QList<WId> StackedWindows(bool topFirst) {
  QList<WId> ids;
  QProcess tree;
  tree.start("xwininfo", {"-root", "-children"});
  if (!tree.waitForFinished(5000)) return ids;
  for (const QString& line : QString::fromLocal8Bit(tree.readAllStandardOutput()).split('\n')) {
    const QString t = line.trimmed();
    if (t.startsWith("0x")) ids << t.section(' ', 0, 0).toULongLong(nullptr, 16);
  }
  if (topFirst) std::reverse(ids.begin(), ids.end());
  return ids;
}

TEST(NoWindowManager, AMessageBoxStaysAboveTheWindowItBlocks) {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X server (run the tests under xvfb-run)";
  if (QStandardPaths::findExecutable("xwininfo").isEmpty()) GTEST_SKIP() << "xwininfo is not installed";
  QTemporaryDir exe;
  auto w = ShownEnglishWindow(exe);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));

  // Which end of xwininfo's list is the top: a window mapped last is on top.
  bool topFirst = false;
  {
    QWidget probe;
    probe.setGeometry(w->geometry().adjusted(10, 10, -10, -10));
    probe.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
    QTest::qWait(100);
    const QList<WId> listed = StackedWindows(false);
    ASSERT_TRUE(listed.contains(probe.winId()) && listed.contains(w->winId()));
    topFirst = listed.indexOf(probe.winId()) < listed.indexOf(w->winId());
  }
  auto above = [&](WId upper, WId lower) {
    const QList<WId> stack = StackedWindows(topFirst);
    return stack.indexOf(upper) > stack.indexOf(lower) && stack.indexOf(lower) >= 0;
  };

  bool shownAbove = false, aboveAfterRaise = false;
  QWidget* parent = nullptr;
  int step = 0;
  QTimer driver;
  driver.setInterval(150);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    switch (step++) {
      case 0:
        parent = box->parentWidget();
        shownAbove = above(box->winId(), w->winId());
        // What a second start does to the window.
        w->raise();
        w->activateWindow();
        break;
      case 1:
        break;  // the box's own raise follows the window's
      default:
        aboveAfterRaise = above(box->winId(), w->winId());
        QTest::keyClick(box, Qt::Key_Return);
    }
  });
  driver.start();
  w->ShowMessageId(brivan::i18n::kTextFileMissing);
  driver.stop();
  EXPECT_EQ(parent, w.get());
  EXPECT_TRUE(shownAbove);
  EXPECT_TRUE(aboveAfterRaise);
}

}  // namespace
