// Readable Qt values in test failure messages.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <ostream>

// GoogleTest calls a PrintTo overload found beside the type to show a value in a failed
// expectation; without these it would print the object's raw bytes.
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "QPoint(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << "QSize(" << s.width() << " x " << s.height() << ")"; }
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// Lets a QString follow << in an expectation's message; unlike PrintTo it adds no quotes.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
