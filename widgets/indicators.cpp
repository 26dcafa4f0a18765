// Painting of the LED number and the level bar.
#include "widgets/indicators.h"

#include <QPainter>

namespace brivan::widgets {

namespace {

// Segments a..g of the digits 0..9, bit 0 = a.
constexpr unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Splits the cell into the seven segment rectangles and fills each with `on` when its bit in the
// digit's kSegments entry is set, else with `off`, so unlit segments still show faintly.
void DrawDigit(QPainter& p, const QRectF& r, int digit, const QColor& on, const QColor& off) {
  // Segments are a sixth of the cell width but never thinner than 2 pixels: a 30-pixel cell gives
  // 5, a 9-pixel cell gives 2.
  const qreal t = qMax<qreal>(2.0, r.width() / 6.0);  // segment thickness
  const qreal x0 = r.left(), x1 = r.right(), y0 = r.top(), ym = r.center().y(), y1 = r.bottom();
  const QRectF seg[7] = {
      {x0 + t, y0, x1 - x0 - 2 * t, t},          // a
      {x1 - t, y0 + t, t, ym - y0 - 1.5 * t},    // b
      {x1 - t, ym + 0.5 * t, t, y1 - ym - 1.5 * t},  // c
      {x0 + t, y1 - t, x1 - x0 - 2 * t, t},      // d
      {x0, ym + 0.5 * t, t, y1 - ym - 1.5 * t},  // e
      {x0, y0 + t, t, ym - y0 - 1.5 * t},        // f
      {x0 + t, ym - 0.5 * t, x1 - x0 - 2 * t, t},  // g
  };
  // Any value outside 0..9, such as the -1 that digitValue gives for a space, lights no segment.
  unsigned bits = (digit >= 0 && digit <= 9) ? kSegments[digit] : 0;
  for (int i = 0; i < 7; ++i) p.fillRect(seg[i], (bits >> i) & 1 ? on : off);
}

}  // namespace

LedLabel::LedLabel(QWidget* parent) : QWidget(parent) {}

void LedLabel::setMask(const QString& mask) {
  // An empty mask would leave no digit cell at all, so it becomes one digit.
  mask_ = mask.isEmpty() ? QStringLiteral("0") : mask;
  update();
}

void LedLabel::setValue(int value) {
  value_ = value;
  blank_ = false;
  update();
}

void LedLabel::clear() {
  blank_ = true;
  update();
}

QString LedLabel::text() const {
  if (blank_) return QString();
  // The number is zero-padded on the left to the mask's length but never cut: mask "000" and value
  // 60 give "060", and 1234 gives four cells.
  return QString::number(value_).rightJustified(mask_.size(), QLatin1Char('0'));
}

void LedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  // A blank label draws its cells with every segment unlit.
  const QString digits = blank_ ? QString(mask_.size(), QLatin1Char(' ')) : text();
  const int n = digits.size();
  const qreal pad = 3, gap = 4;
  // Cells share the width left after padding and gaps: 60 pixels and three digits give (60 - 6 -
  // 8) / 3 ≈ 15.3 pixels each.
  const qreal cellW = (width() - 2 * pad - gap * (n - 1)) / qMax(1, n);
  // Unlit segments use an eighth of each channel of the digit colour: (0, 255, 0) gives (0, 31,
  // 0).
  const QColor off(digit_.red() / 8, digit_.green() / 8, digit_.blue() / 8);
  for (int i = 0; i < n; ++i) {
    QRectF cell(pad + i * (cellW + gap), pad, cellW, height() - 2 * pad);
    DrawDigit(p, cell, digits[i].digitValue(), digit_, off);
  }
}

LevelBar::LevelBar(QWidget* parent) : QWidget(parent) {}

void LevelBar::setPosition(int pos) {
  // Out-of-range positions are clamped to 0..max_, and an unchanged position skips the repaint.
  pos = qBound(0, pos, max_);
  if (pos == pos_) return;
  pos_ = pos;
  update();
}

void LevelBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  // Each segment takes 3 pixel rows (2 lit, 1 gap): a 62-pixel bar holds 20. Lit count rounds to
  // nearest: 50 of 100 over 20 segments gives (1000 + 50) / 100 = 10.
  const int segH = 2, gapH = 1, count = qMax(1, (height() - 2) / (segH + gapH));
  const int lit = (pos_ * count + max_ / 2) / max_;
  for (int i = 0; i < count; ++i) {
    int y = height() - 2 - (i + 1) * (segH + gapH) + gapH;
    qreal level = static_cast<qreal>(i) / count;
    // Segment i counts from the bottom; with 20 segments, 0..11 are green, 12..16 yellow, 17..19
    // red.
    QColor c = level < 0.6 ? QColor(0, 220, 0) : level < 0.85 ? QColor(240, 220, 0) : QColor(240, 30, 30);
    // Segments above the level keep their zone colour, darkened.
    if (i >= lit) c = c.darker(400);
    p.fillRect(QRect(1, y, width() - 2, segH), c);
  }
}

}  // namespace brivan::widgets
