// Vector button pictures in the player's flat style.
#include "widgets/glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace brivan::widgets {

namespace {

QPolygonF Tri(QPointF a, QPointF b, QPointF c) { return QPolygonF({a, b, c}); }

// at() maps fractions of r to points, so every glyph scales with r: at(0.5, 0.5) is its centre.
// The pen is a twelfth of the width but at least 1.5, so 24 px gives 2. The brush is the colour
// too, so closed shapes here come out filled unless a case clears it.
void DrawFirst(QPainter& p, int index, const QRectF& r, const QColor& c) {
  const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
  auto at = [&](qreal fx, qreal fy) { return QPointF(x + fx * w, y + fy * h); };
  QPen pen(c, qMax<qreal>(1.5, w / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(c);
  switch (index) {
    case glyph::kClose:
      p.drawLine(at(0.3, 0.3), at(0.7, 0.7));
      p.drawLine(at(0.7, 0.3), at(0.3, 0.7));
      break;
    case glyph::kMinimize:
      p.drawLine(at(0.3, 0.68), at(0.7, 0.68));
      break;
    case glyph::kMaximize:
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(at(0.32, 0.32), at(0.68, 0.68)));
      break;
    case glyph::kRestoreWindow:
      // Two windows, the front one over the back one's corner.
      p.setBrush(Qt::NoBrush);
      // Only the part of the back window's outline that the front window leaves visible is drawn,
      // as an open polyline.
      p.drawPolyline(QPolygonF{at(0.4, 0.36), at(0.4, 0.28), at(0.72, 0.28), at(0.72, 0.6), at(0.64, 0.6)});
      p.drawRect(QRectF(at(0.28, 0.4), at(0.6, 0.72)));
      break;
    case glyph::kPlay:
      // Filled shapes drop the pen so that no stroke widens their edges.
      p.setPen(Qt::NoPen);
      p.drawPolygon(Tri(at(0.33, 0.25), at(0.33, 0.75), at(0.75, 0.5)));
      break;
    case glyph::kPause:
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(at(0.3, 0.27), at(0.44, 0.73)));
      p.drawRect(QRectF(at(0.56, 0.27), at(0.7, 0.73)));
      break;
    // A bar, then two triangles pointing left; kNext mirrors it.
    case glyph::kPrevious:
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(at(0.25, 0.3), at(0.32, 0.7)));
      p.drawPolygon(Tri(at(0.52, 0.3), at(0.52, 0.7), at(0.32, 0.5)));
      p.drawPolygon(Tri(at(0.75, 0.3), at(0.75, 0.7), at(0.55, 0.5)));
      break;
    case glyph::kStop:
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(at(0.3, 0.3), at(0.7, 0.7)));
      break;
    case glyph::kNext:
      p.setPen(Qt::NoPen);
      p.drawPolygon(Tri(at(0.25, 0.3), at(0.25, 0.7), at(0.45, 0.5)));
      p.drawPolygon(Tri(at(0.48, 0.3), at(0.48, 0.7), at(0.68, 0.5)));
      p.drawRect(QRectF(at(0.68, 0.3), at(0.75, 0.7)));
      break;
    case glyph::kSound:
    case glyph::kMuted: {
      QPolygonF speaker({at(0.22, 0.42), at(0.34, 0.42), at(0.5, 0.28), at(0.5, 0.72), at(0.34, 0.58), at(0.22, 0.58)});
      // The speaker body is filled by the brush set above, before the brush is cleared for the
      // waves or the cross.
      p.drawPolygon(speaker);
      p.setBrush(Qt::NoBrush);
      if (index == glyph::kSound) {
        // Qt arc angles are in sixteenths of a degree, counted anticlockwise from three o'clock. A
        // start of -50° with a span of 100° runs from -50° to +50°, opening to the right. Two
        // sizes give two waves.
        p.drawArc(QRectF(at(0.42, 0.36), at(0.66, 0.64)), -50 * 16, 100 * 16);
        p.drawArc(QRectF(at(0.4, 0.26), at(0.78, 0.74)), -50 * 16, 100 * 16);
      } else {
        p.drawLine(at(0.58, 0.4), at(0.76, 0.6));
        p.drawLine(at(0.76, 0.4), at(0.58, 0.6));
      }
      break;
    }
    case glyph::kSwitch:
      // Two arrows point opposite ways: each shaft is a pen line and each head a filled triangle.
      p.drawLine(at(0.25, 0.38), at(0.72, 0.38));
      p.drawPolygon(Tri(at(0.75, 0.38), at(0.62, 0.28), at(0.62, 0.48)));
      p.drawLine(at(0.28, 0.62), at(0.75, 0.62));
      p.drawPolygon(Tri(at(0.25, 0.62), at(0.38, 0.52), at(0.38, 0.72)));
      break;
    case glyph::kMap: {
      QPainterPath pin;
      pin.moveTo(at(0.5, 0.78));
      pin.cubicTo(at(0.25, 0.5), at(0.3, 0.22), at(0.5, 0.22));
      pin.cubicTo(at(0.7, 0.22), at(0.75, 0.5), at(0.5, 0.78));
      p.drawPath(pin);
      // The pin's outline and fill use the colour, but its hole is always filled black.
      p.setBrush(Qt::black);
      p.setPen(Qt::NoPen);
      p.drawEllipse(at(0.5, 0.4), w * 0.07, h * 0.07);
      break;
    }
    case glyph::kBright:
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(at(0.5, 0.5), w * 0.12, h * 0.12);
      // Draws eight rays 45° apart, each from 0.2 to 0.28 of the height away from the centre. A
      // fresh transform each time keeps the rotations from adding up.
      for (int i = 0; i < 8; ++i) {
        QTransform t;
        t.translate(x + w / 2, y + h / 2);
        t.rotate(45.0 * i);
        p.drawLine(t.map(QPointF(0, -h * 0.2)), t.map(QPointF(0, -h * 0.28)));
      }
      break;
    case glyph::kEvidence: {
      // A folder with a tick: the package that proves itself.
      p.setBrush(Qt::NoBrush);
      QPolygonF folder;
      folder << at(0.18, 0.3) << at(0.4, 0.3) << at(0.46, 0.37) << at(0.82, 0.37) << at(0.82, 0.74) << at(0.18, 0.74);
      p.drawPolygon(folder);
      // The tick is an open polyline inside the folder outline.
      p.drawPolyline(QPolygonF{at(0.36, 0.55), at(0.47, 0.65), at(0.66, 0.46)});
      break;
    }
    // An index not handled here draws nothing.
    default:
      break;
  }
}

// Uses a thinner pen (a fourteenth of the width, at least 1.5) and no brush by default, so glyphs
// here are outlines unless a case sets a fill.
void DrawSecond(QPainter& p, int index, const QRectF& r, const QColor& c) {
  const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
  auto at = [&](qreal fx, qreal fy) { return QPointF(x + fx * w, y + fy * h); };
  QPen pen(c, qMax<qreal>(1.5, w / 14.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (index) {
    case glyph::kFullScreen:
      for (QPointF corner : {at(0.25, 0.25), at(0.75, 0.25), at(0.25, 0.75), at(0.75, 0.75)}) {
        // The sign points each stroke inward: a corner in the left half gets a stroke to the
        // right, one in the top half a stroke downward, each 0.14 long.
        qreal dx = corner.x() < x + w / 2 ? w * 0.14 : -w * 0.14;
        qreal dy = corner.y() < y + h / 2 ? h * 0.14 : -h * 0.14;
        p.drawLine(corner, corner + QPointF(dx, 0));
        p.drawLine(corner, corner + QPointF(0, dy));
      }
      break;
    case glyph::kFlipLeftRight:
      p.drawLine(at(0.5, 0.22), at(0.5, 0.78));
      // A filled triangle and a hollow one show a shape and its mirror image; the brush is cleared
      // again after the filled one.
      p.setBrush(c);
      p.drawPolygon(Tri(at(0.42, 0.3), at(0.42, 0.7), at(0.22, 0.5)));
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(Tri(at(0.58, 0.3), at(0.58, 0.7), at(0.78, 0.5)));
      break;
    case glyph::kFlipUpDown:
      p.drawLine(at(0.22, 0.5), at(0.78, 0.5));
      p.setBrush(c);
      p.drawPolygon(Tri(at(0.3, 0.42), at(0.7, 0.42), at(0.5, 0.22)));
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(Tri(at(0.3, 0.58), at(0.7, 0.58), at(0.5, 0.78)));
      break;
    case glyph::kSave:
      p.drawRect(QRectF(at(0.25, 0.25), at(0.75, 0.75)));
      p.drawRect(QRectF(at(0.35, 0.25), at(0.62, 0.42)));
      p.drawLine(at(0.35, 0.6), at(0.65, 0.6));
      break;
    case glyph::kZoom:
    case glyph::kZoomOn:
      // The lit version fills the lens with the colour at alpha 110 of 255.
      if (index == glyph::kZoomOn) p.setBrush(QColor(c.red(), c.green(), c.blue(), 110));
      p.drawEllipse(at(0.44, 0.44), w * 0.17, h * 0.17);
      p.drawLine(at(0.57, 0.57), at(0.76, 0.76));
      p.drawLine(at(0.36, 0.44), at(0.52, 0.44));
      p.drawLine(at(0.44, 0.36), at(0.44, 0.52));
      break;
    case glyph::kStills:
      p.drawRect(QRectF(at(0.2, 0.32), at(0.8, 0.74)));
      p.drawRect(QRectF(at(0.38, 0.24), at(0.58, 0.32)));
      p.drawEllipse(at(0.5, 0.53), w * 0.12, h * 0.12);
      break;
    default:
      break;
  }
}

}  // namespace

// save and restore keep the pen, brush and antialiasing hint set here from leaking into the
// caller's painter. Any list other than kFirst draws from the second set.
void DrawGlyph(QPainter& p, ImageList list, int index, const QRectF& rect, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  if (list == ImageList::kFirst)
    DrawFirst(p, index, rect, color);
  else
    DrawSecond(p, index, rect, color);
  p.restore();
}

}  // namespace brivan::widgets
