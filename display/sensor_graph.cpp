// Drawing of the G-sensor graph.
#include "display/sensor_graph.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "widgets/fonts.h"

namespace brivan::display {

namespace {

using G = SensorGraphGeometry;

const QColor kLime(0, 255, 0), kRed(255, 0, 0), kYellow(255, 255, 0);

int64_t RoundDiv(int64_t num, int64_t den) {  // den > 0, halves away from zero
  return num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
}

// A one-pixel pen with the classic canvas's rules: MoveTo sets the pen's place,
// LineTo draws from there up to, not including, the target pixel. Only the
// pixels inside the image are visited, so lines to far-off points cost no
// more than lines inside it.
class Pen {
 public:
  Pen(QImage& image, const QColor& color) : image_(image), rgb_(color.rgb()) {}
  void setColor(const QColor& color) { rgb_ = color.rgb(); }
  void MoveTo(int64_t x, int64_t y) { x_ = x, y_ = y; }
  void LineTo(int64_t x, int64_t y) {
    const int64_t dx = x - x_, dy = y - y_;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    if (adx >= ady) {
      // One pixel per column: steps k = 0 .. |dx| - 1, kept to the image's columns.
      const int64_t sx = dx < 0 ? -1 : 1;
      const auto [k0, k1] = StepsWithin(x_, sx, adx, image_.width());
      for (int64_t k = k0; k < k1; ++k) Plot(x_ + sx * k, y_ + RoundDiv(k * dy, adx));
    } else {
      const int64_t sy = dy < 0 ? -1 : 1;
      const auto [k0, k1] = StepsWithin(y_, sy, ady, image_.height());
      for (int64_t k = k0; k < k1; ++k) Plot(x_ + RoundDiv(k * dx, ady), y_ + sy * k);
    }
    MoveTo(x, y);
  }

 private:
  // The steps k in [0, count) for which from + step * k lies in [0, size).
  static std::pair<int64_t, int64_t> StepsWithin(int64_t from, int64_t step, int64_t count, int size) {
    int64_t lo = step > 0 ? -from : from - (size - 1);
    int64_t hi = step > 0 ? size - from : from + 1;
    return {std::max<int64_t>(0, lo), std::min(count, hi)};
  }
  void Plot(int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
    image_.setPixel(static_cast<int>(x), static_cast<int>(y), rgb_);
  }

  QImage& image_;
  QRgb rgb_;
  int64_t x_ = 0, y_ = 0;
};

void Text(QPainter& p, int x, int y, const QString& text) {
  p.drawText(QRect(x, y, 40, 12), Qt::AlignLeft | Qt::AlignTop, text);
}

}  // namespace

void DrawEmptySensorGraph(QImage& image) {
  if (image.depth() != 32) image = image.convertToFormat(QImage::Format_RGB32);
  const int w = image.width(), h = image.height();
  const int right = w - G::kRightMargin, bottom = h - G::kBottomMargin;
  image.fill(Qt::black);

  Pen pen(image, Qt::white);
  pen.MoveTo(G::kAxisX, G::kTopY);
  pen.LineTo(G::kAxisX, bottom);
  pen.MoveTo(G::kLineLeft, G::kZeroY);
  pen.LineTo(right, G::kZeroY);
  pen.MoveTo(G::kLineLeft, G::kTopY);
  pen.LineTo(right, G::kTopY);

  {
    // Scale texts in yellow on black, in a small face.
    QPainter p(&image);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::black);
    QFont font = widgets::UiFont(8);
    font.setStyleStrategy(QFont::NoAntialias);  // crisp pixels at this size
    p.setFont(font);
    p.setPen(kYellow);
    Text(p, 10, 0, QStringLiteral("2G"));
    Text(p, 15, 27, QStringLiteral("0"));
    Text(p, 5, 53, QStringLiteral("-2G"));
  }

  // The bottom line, then up the right-hand edge to the top line.
  pen.MoveTo(G::kLineLeft, bottom);
  pen.LineTo(right, bottom);
  pen.LineTo(right, G::kTopY - 1);
}

void DrawSensorSeries(QImage& image, const std::vector<telemetry::TGSensorData>& samples) {
  const size_t n = samples.size();
  if (n == 0 || image.depth() != 32) return;
  const int w = image.width(), h = image.height();
  const int right = w - G::kRightMargin;
  const int64_t half = h / 2;
  const double step = static_cast<double>(right) / static_cast<double>(n);

  Pen pen(image, kLime);
  const struct {
    int32_t telemetry::TGSensorData::*value;
    QColor color;
  } series[] = {{&telemetry::TGSensorData::x, kLime},
                {&telemetry::TGSensorData::y, kRed},
                {&telemetry::TGSensorData::z, kYellow}};
  for (const auto& s : series) {
    pen.setColor(s.color);
    for (size_t i = 0; i < n; ++i) {
      const int64_t py = G::kZeroY - (static_cast<int64_t>(samples[i].*s.value) * half) / 64;
      // Halves to even; the tail that would pass the plot's end lands on its
      // last column.
      const int64_t px = static_cast<int64_t>(std::nearbyint(static_cast<double>(i) * step)) + G::kPlotLeft;
      if (i == 0)
        pen.MoveTo(px, py);
      else
        pen.LineTo(px < right ? px : right, py);
    }
  }
}

void DrawKnockMarks(QImage& image, const std::vector<int>& samples, size_t count) {
  if (count == 0 || image.depth() != 32) return;
  const int w = image.width(), h = image.height();
  const int right = w - G::kRightMargin, bottom = h - G::kBottomMargin;
  const double step = static_cast<double>(right) / static_cast<double>(count);
  Pen pen(image, kKnockMarkColor);
  for (int i : samples) {
    if (i < 0 || static_cast<size_t>(i) >= count) continue;
    // The column DrawSensorSeries gives the sample, two pixels wide.
    const int64_t px = std::min<int64_t>(static_cast<int64_t>(std::nearbyint(i * step)) + G::kPlotLeft, right - 1);
    for (int64_t x : {px, px + 1}) {
      pen.MoveTo(x, G::kTopY + 1);
      pen.LineTo(x, bottom);
    }
  }
}

void DrawSensorFrame(QImage& image) {
  if (image.depth() != 32) return;
  const int w = image.width(), h = image.height();
  Pen pen(image, Qt::black);
  pen.MoveTo(0, 0);
  pen.LineTo(0, h);
  pen.LineTo(w, h);
  pen.LineTo(w, 0);
  pen.LineTo(0, 0);
}

}  // namespace brivan::display
