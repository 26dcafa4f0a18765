// Painting and behaviour of the glow button.
#include "widgets/glow_button.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace brivan::widgets {

// WA_Hover gives the widget the enter and leave events that set hover_.
GlowButton::GlowButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover, true);
}

void GlowButton::setImageIndex(int index) {
  imageIndex_ = index;
  update();
}

void GlowButton::setFaceColors(const QColor& face, const QColor& text) {
  face_ = face;
  text_ = text;
  update();
}

// UniqueConnection keeps repeated calls from connecting the click twice. The connection stays even
// if menu is later null, and ShowMenu checks for that.
void GlowButton::setDropDownMenu(QMenu* menu) {
  menu_ = menu;
  connect(this, &QAbstractButton::clicked, this, &GlowButton::ShowMenu, Qt::UniqueConnection);
}

void GlowButton::ShowMenu() {
  // The menu opens at the button's bottom-left corner, in screen coordinates.
  if (menu_) menu_->popup(mapToGlobal(QPoint(0, height())));
}

void GlowButton::enterEvent(QEnterEvent* e) {
  hover_ = true;
  update();
  QAbstractButton::enterEvent(e);
}

void GlowButton::leaveEvent(QEvent* e) {
  hover_ = false;
  update();
  QAbstractButton::leaveEvent(e);
}

void GlowButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The half-pixel inset puts the 1px outline on pixel centres, so antialiasing keeps it sharp.
  QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor face = face_;
  // A latched button (one of a group, or shown pressed) keeps the pressed look.
  if (isDown() || isChecked()) face = face.darker(140);
  else if (hover_ && isEnabled()) face = face.lighter(160);
  // The face is a vertical gradient from 125% light at the top to the state colour at the bottom.
  // Pressed or checked darkens it, and that wins over hover.
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, face.lighter(125));
  g.setColorAt(1, face);
  QPainterPath path;
  path.addRoundedRect(r, 3, 3);
  p.fillPath(path, g);
  if (hover_ && isEnabled()) {
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.drawPath(path);
  }
  // A disabled button draws its glyph and caption in a fixed grey, whatever text_ is.
  QColor ink = isEnabled() ? text_ : QColor(120, 120, 120);
  QString caption = text();
  if (imageIndex_ >= 0) {
    // With a caption, the glyph is a square of the button's height, 2 px in from the left. Without
    // one, it is a square of the shorter side, centred. A 29x29 button gives r of 28x28 after the
    // inset, so the glyph is 28x28.
    qreal side = qMin(r.height(), caption.isEmpty() ? r.width() : r.height());
    QRectF glyphRect(r.x() + (caption.isEmpty() ? (r.width() - side) / 2 : 2), r.y() + (r.height() - side) / 2, side, side);
    DrawGlyph(p, list_, imageIndex_, glyphRect, ink);
    // The caption is then centred in the space right of the glyph.
    if (!caption.isEmpty()) r.setLeft(glyphRect.right());
  }
  if (!caption.isEmpty()) {
    p.setPen(ink);
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, caption);
  }
  if (menu_) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // A small filled triangle 8 px from the right edge, at mid-height, marks a drop-down button.
    qreal cx = rect().right() - 8, cy = rect().center().y();
    p.drawPolygon(QPolygonF({QPointF(cx - 3, cy - 1.5), QPointF(cx + 3, cy - 1.5), QPointF(cx, cy + 2)}));
  }
}

}  // namespace brivan::widgets
