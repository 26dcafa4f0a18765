// The seek bar and its marks (see seek_bar.h).
#include "widgets/seek_bar.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "widgets/controls.h"

namespace brivan::widgets {

SeekBar::SeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void SeekBar::SetMarks(SeekBarMarks marks) {
  if (marks == marks_) return;
  marks_ = std::move(marks);
  update();
}

int SeekBar::PixelOfShare(double share) const {
  const QStyleOptionSlider opt = SliderOptionOf(this);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  const int first = groove.x() + (thumb.width() - 1) / 2;
  const int span = groove.width() - thumb.width();
  return first + static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * span));
}

void SeekBar::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  if (marks_.ticks.empty() && marks_.gaps.empty()) return;
  const QStyleOptionSlider opt = SliderOptionOf(this);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  QPainter p(this);
  // The thumb stays whole over the marks.
  p.setClipRegion(QRegion(rect()).subtracted(QRegion(thumb)));
  // A gap: the groove darkened and hatched, time on the clock with no picture.
  for (const auto& [from, to] : marks_.gaps) {
    const int left = PixelOfShare(from), right = PixelOfShare(to);
    if (right <= left) continue;
    const QRect stretch(left, groove.top(), right - left, groove.height());
    p.fillRect(stretch, QColor(0, 0, 0, 170));
    p.fillRect(stretch, QBrush(QColor(150, 150, 150), Qt::BDiagPattern));
  }
  // A clip's start: a short bright line across the groove.
  p.setPen(QPen(QColor(255, 200, 60), 1));
  const int top = std::max(0, groove.top() - 4), bottom = std::min(height() - 1, groove.bottom() + 4);
  for (double share : marks_.ticks) {
    const int x = PixelOfShare(share);
    p.drawLine(x, top, x, bottom);
  }
}

}  // namespace brivan::widgets
