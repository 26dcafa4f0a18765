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

void SeekBar::SetEvents(std::vector<SeekBarEvent> events) {
  if (events == events_) return;
  events_ = std::move(events);
  update();
}

QColor SeekBar::EventColor(SeekBarEventKind kind) {
  switch (kind) {
    case SeekBarEventKind::kKnock: return QColor(255, 40, 40);
    // Green: the played part of the groove is the style's blue.
    case SeekBarEventKind::kBrake: return QColor(60, 230, 80);
    case SeekBarEventKind::kSpeeding: return QColor(200, 80, 255);
  }
  return QColor(255, 40, 40);
}

int SeekBar::KnockRadius(double g) {
  // A bump of 1 G is a small mark; a crash of 6 G and more the largest.
  return std::clamp(2 + static_cast<int>(std::lround(g)), 3, 8);
}

int SeekBar::EventAt(int x) const {
  int best = -1, bestDistance = 0;
  for (size_t i = 0; i < events_.size(); ++i) {
    const SeekBarEvent& e = events_[i];
    const int reach = e.kind == SeekBarEventKind::kKnock ? KnockRadius(e.size) + 1 : 4;
    const int distance = std::abs(PixelOfShare(e.share) - x);
    if (distance <= reach && (best < 0 || distance < bestDistance)) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

void SeekBar::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  if (marks_.ticks.empty() && marks_.gaps.empty() && events_.empty()) return;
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
  // Events over the clip starts: a speeding stretch as a band under the
  // groove, then every event as a diamond on it, the knocks sized by their G.
  p.setPen(Qt::NoPen);
  const int middle = groove.center().y();
  for (const SeekBarEvent& e : events_) {
    if (e.kind != SeekBarEventKind::kSpeeding) continue;
    const int left = PixelOfShare(e.share), right = std::max(left + 1, PixelOfShare(e.endShare));
    p.fillRect(QRect(left, groove.bottom() + 1, right - left, 2), EventColor(e.kind));
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const SeekBarEvent& e : events_) {
    const int x = PixelOfShare(e.share);
    const int r = e.kind == SeekBarEventKind::kKnock ? KnockRadius(e.size) : 3;
    const QPoint diamond[] = {{x, middle - r}, {x + r, middle}, {x, middle + r}, {x - r, middle}};
    p.setBrush(EventColor(e.kind));
    p.drawPolygon(diamond, 4);
  }
}

}  // namespace brivan::widgets
