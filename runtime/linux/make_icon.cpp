// Build step: draws the program's icon, a dash camera seen from the front
// with its recording light, once as SVG for the desktop's scalable icons and
// once as PNG at each size the icon theme asks for. One list of shapes feeds
// both, so the two never drift apart.
//   make_icon OUTPUT_FOLDER   writes brivan.svg and brivan-<N>.png
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// On a 256 × 256 canvas.
struct Shape {
  enum Kind { kRoundRect, kCircle } kind;
  double x, y, w, h, radius;  // a circle: centre x, y and radius
  const char* fill;
};

const std::vector<Shape> kShapes = {
    {Shape::kRoundRect, 8, 8, 240, 240, 48, "#1d2a3a"},       // tile
    {Shape::kRoundRect, 28, 72, 200, 124, 26, "#d9dee5"},     // camera body
    {Shape::kRoundRect, 92, 52, 72, 28, 10, "#d9dee5"},       // mount on the windscreen
    {Shape::kCircle, 128, 134, 50, 0, 0, "#0e1620"},          // lens ring
    {Shape::kCircle, 128, 134, 34, 0, 0, "#2f6fb5"},          // glass
    {Shape::kCircle, 116, 122, 10, 0, 0, "#a9d0ff"},          // reflection
    {Shape::kCircle, 200, 98, 11, 0, 0, "#e53935"},           // recording light
    {Shape::kRoundRect, 44, 96, 30, 14, 5, "#8a96a6"},        // front/rear switch
};

std::string Svg() {
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n";
  char line[256];
  for (const Shape& sh : kShapes) {
    if (sh.kind == Shape::kRoundRect)
      std::snprintf(line, sizeof line, "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\" fill=\"%s\"/>\n",
                    sh.x, sh.y, sh.w, sh.h, sh.radius, sh.fill);
    else
      std::snprintf(line, sizeof line, "  <circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"%s\"/>\n", sh.x, sh.y, sh.w, sh.fill);
    s += line;
  }
  return s + "</svg>\n";
}

QImage Png(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 256.0, size / 256.0);
  p.setPen(Qt::NoPen);
  for (const Shape& sh : kShapes) {
    p.setBrush(QColor(QString::fromLatin1(sh.fill)));
    if (sh.kind == Shape::kRoundRect)
      p.drawRoundedRect(QRectF(sh.x, sh.y, sh.w, sh.h), sh.radius, sh.radius);
    else
      p.drawEllipse(QPointF(sh.x, sh.y), sh.w, sh.w);
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::ofstream(folder + "/brivan.svg") << Svg();
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString path = QString::fromStdString(folder + "/brivan-" + std::to_string(size) + ".png");
    if (!Png(size).save(path, "PNG")) {
      std::fprintf(stderr, "make_icon: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
