// The interface font: the window's own faces where a system has them, else the
// closest free faces (Liberation Sans keeps their width), with a CJK face for
// Japanese and Korean texts.
#pragma once

#include <QFont>

namespace brivan::widgets {

inline QFont UiFont(int pixelSize, bool bold = false) {
  QFont f;
  f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                 QStringLiteral("Noto Sans CJK JP")});
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

}  // namespace brivan::widgets
