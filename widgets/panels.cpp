// Plain and gradient panels.
#include "widgets/panels.h"

#include <QMouseEvent>
#include <QPainter>

namespace brivan::widgets {

Panel::Panel(QWidget* parent) : QFrame(parent) {}

void Panel::setColor(const QColor& color) {
  color_ = color;
  update();
}

void Panel::setCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void Panel::setLoweredBevel(bool on) {
  lowered_ = on;
  update();
}

// A fully transparent colour skips the fill, so the parent's background shows. The bevel's dark
// top and left edges with lighter bottom and right edges make the panel look sunk. The caption is
// drawn last, centred over both.
void Panel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (color_.alpha() > 0) p.fillRect(rect(), color_);
  if (lowered_) {
    p.setPen(QColor(20, 20, 20));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(QColor(110, 110, 110));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
  }
  if (!caption_.isEmpty()) {
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, caption_);
  }
}

// Each mouse handler emits its signal before QFrame's own handling, so connected slots see the
// event first.
void Panel::mousePressEvent(QMouseEvent* e) {
  emit mouseDown(e);
  QFrame::mousePressEvent(e);
}

void Panel::mouseMoveEvent(QMouseEvent* e) {
  emit mouseMoved(e);
  QFrame::mouseMoveEvent(e);
}

void Panel::mouseDoubleClickEvent(QMouseEvent* e) {
  emit doubleClicked(e);
  QFrame::mouseDoubleClickEvent(e);
}

GradientPanel::GradientPanel(const QColor& from, const QColor& to, QWidget* parent)
    : QWidget(parent), from_(from), to_(to) {}

void GradientPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The gradient runs vertically from from_ at the top to to_ at the bottom. It is rebuilt from
  // the current height on every paint, so it always spans the panel.
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, from_);
  g.setColorAt(1, to_);
  p.fillRect(rect(), g);
}

}  // namespace brivan::widgets
