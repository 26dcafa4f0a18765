// Clicks where the user clicks: on whatever the window shows at a point, so a
// control covered by another widget is not reached through it.
#pragma once

#include <QHeaderView>
#include <QTest>
#include <QWidget>

// The centre of `w` in the coordinates of its ancestor `area`.
inline QPoint CentreIn(QWidget* area, QWidget* w) { return w->mapTo(area, w->rect().center()); }

// Clicks the widget `area` shows at `at` (in its coordinates); answers that widget.
inline QWidget* ClickAt(QWidget* area, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  QWidget* target = area->childAt(at);
  if (target) QTest::mouseClick(target, button, {}, target->mapFrom(area, at));
  return target;
}

// A click on the middle of a header section.
inline void ClickHeader(QHeaderView* header, int section) {
  const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// A double click as the system delivers it to a widget: press, release, then
// the second press as a double click, and its release.
inline void DoubleClick(QWidget* w, QPoint at) {
  QTest::mousePress(w, Qt::LeftButton, {}, at);
  QTest::mouseRelease(w, Qt::LeftButton, {}, at);
  QTest::mouseDClick(w, Qt::LeftButton, {}, at);
  QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}
