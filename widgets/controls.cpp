// Looks of the radio button and the track bar.
#include "widgets/controls.h"

#include <QFontMetrics>

namespace brivan::widgets {

// The button never takes keyboard focus. The 6px radius on the 11px indicator rounds it. The
// checked gradient jumps from 0.55 to 0.6 of the radius, which leaves a yellow dot inside a dark
// ring.
OfficeRadioButton::OfficeRadioButton(QWidget* parent) : QRadioButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet(
      "QRadioButton { color: yellow; spacing: 4px; }"
      "QRadioButton::indicator { width: 11px; height: 11px; border-radius: 6px; border: 1px solid #c8c8c8;"
      " background: #303030; }"
      "QRadioButton::indicator:checked { background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,"
      " stop:0 #ffff60, stop:0.55 #e0c000, stop:0.6 #303030); }");
}

// Same look as the radio button, but with a square indicator. The checked dot reaches 0.7 of the
// radius, so it is wider.
OfficeCheckBox::OfficeCheckBox(QWidget* parent) : QCheckBox(parent) {
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet(
      "QCheckBox { color: yellow; spacing: 4px; }"
      "QCheckBox::indicator { width: 11px; height: 11px; border: 1px solid #c8c8c8; background: #303030; }"
      "QCheckBox::indicator:checked { background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,"
      " stop:0 #ffff60, stop:0.55 #e0c000, stop:0.7 #303030); }");
}

// The -6px vertical margin lets the 10px-wide handle stand out above and below the 4px groove.
// sub-page colours the part of the groove left of the handle.
TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet(
      "QSlider { background: transparent; }"
      "QSlider::groove:horizontal { height: 4px; background: #1e1e1e; border: 1px solid #0a0a0a; border-radius: 2px; }"
      "QSlider::sub-page:horizontal { background: #7a9cc6; border-radius: 2px; }"
      "QSlider::handle:horizontal { width: 10px; margin: -6px 0; border-radius: 3px;"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e8e8e8, stop:1 #9a9a9a); }");
}

// Tries each size from largestPx down to smallestPx + 1, measuring the wrapped text inside box.
// smallestPx itself is never measured, only returned. With 14 and 9 it tries 14, 13, 12, 11 and
// 10. With largestPx at or below smallestPx nothing is tried.
int FittingPixelSize(const QFont& base, const QSize& box, const QString& text, int largestPx, int smallestPx) {
  for (int px = largestPx; px > smallestPx; --px) {
    QFont f = base;
    f.setPixelSize(px);
    const QRect need = QFontMetrics(f).boundingRect(QRect(QPoint(0, 0), box), Qt::TextWordWrap, text);
    if (need.width() <= box.width() && need.height() <= box.height()) return px;
  }
  return smallestPx;
}

}  // namespace brivan::widgets
