// The route map, the G graph and the PDF of the evidence package.
#include "export/evidence_drawing.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "telemetry/geo.h"

namespace brivan::exporting {

namespace {

constexpr double kEarthRadiusM = 6'371'000.0;
constexpr double kPi = 3.14159265358979323846;

QString MetresText(double m) {
  return m >= 1000 ? QStringLiteral("%1 km").arg(m / 1000) : QStringLiteral("%1 m").arg(m);
}

void DrawNorth(QPainter& p, int width) {
  const QPointF tip(width - 40, 20);
  QPainterPath arrow;
  arrow.moveTo(tip);
  arrow.lineTo(tip + QPointF(-10, 30));
  arrow.lineTo(tip + QPointF(0, 22));
  arrow.lineTo(tip + QPointF(10, 30));
  arrow.closeSubpath();
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::black);
  p.drawPath(arrow);
  p.drawText(QRectF(tip.x() - 15, tip.y() + 32, 30, 20), Qt::AlignCenter, QStringLiteral("N"));
}

}  // namespace

double DistanceMetres(const RoutePoint& a, const RoutePoint& b) {
  return telemetry::GreatCircleMetres(a.lat, a.lon, b.lat, b.lon);
}

double ScaleBarMetres(double metresAcross) {
  const double most = metresAcross / 4;
  if (!(most > 0) || !std::isfinite(most)) return 0;
  double unit = std::pow(10.0, std::floor(std::log10(most)));
  for (const double step : {5.0, 2.0, 1.0})
    if (step * unit <= most) return step * unit;
  return unit;
}

QImage DrawRouteMap(const std::vector<RoutePoint>& route, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0xf2, 0xee, 0xe3));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font = p.font();
  font.setPixelSize(14);
  p.setFont(font);
  const int margin = 50;
  // A faint grid so the ground does not read as an empty picture.
  p.setPen(QPen(QColor(0xdd, 0xd8, 0xc8), 1));
  for (int x = 0; x < width; x += 50) p.drawLine(x, 0, x, height);
  for (int y = 0; y < height; y += 50) p.drawLine(0, y, width, y);
  DrawNorth(p, width);
  if (route.empty()) {
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("No GPS position in this range"));
    return image;
  }
  // Local flat projection around the route's middle: metres east and north.
  double minLat = route[0].lat, maxLat = minLat, minLon = route[0].lon, maxLon = minLon;
  for (const RoutePoint& r : route) {
    minLat = std::min(minLat, r.lat);
    maxLat = std::max(maxLat, r.lat);
    minLon = std::min(minLon, r.lon);
    maxLon = std::max(maxLon, r.lon);
  }
  const double midLat = (minLat + maxLat) / 2, midLon = (minLon + maxLon) / 2;
  const double mPerDegLat = kEarthRadiusM * kPi / 180;
  const double mPerDegLon = mPerDegLat * std::cos(midLat * kPi / 180);
  const double spanX = std::max((maxLon - minLon) * mPerDegLon, 1.0);
  const double spanY = std::max((maxLat - minLat) * mPerDegLat, 1.0);
  // At least 200 m across, so a parked car is a dot and not a zoomed jitter.
  const double pxPerM = std::min({(width - 2.0 * margin) / std::max(spanX, 200.0),
                                  (height - 2.0 * margin) / std::max(spanY, 200.0)});
  auto at = [&](const RoutePoint& r) {
    return QPointF(width / 2.0 + (r.lon - midLon) * mPerDegLon * pxPerM,
                   height / 2.0 - (r.lat - midLat) * mPerDegLat * pxPerM);
  };
  QPainterPath path(at(route[0]));
  for (size_t i = 1; i < route.size(); ++i) path.lineTo(at(route[i]));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x20, 0x50, 0xc0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(0x20, 0xa0, 0x20));
  p.drawEllipse(at(route.front()), 7, 7);
  p.setBrush(QColor(0xd0, 0x20, 0x20));
  p.drawEllipse(at(route.back()), 7, 7);
  // Scale bar, bottom left.
  const double barM = ScaleBarMetres(width / pxPerM);
  const double barPx = barM * pxPerM;
  const QPointF left(20, height - 25);
  p.setPen(QPen(Qt::black, 3));
  p.drawLine(left, left + QPointF(barPx, 0));
  p.drawLine(left + QPointF(0, -6), left + QPointF(0, 6));
  p.drawLine(left + QPointF(barPx, -6), left + QPointF(barPx, 6));
  p.setPen(Qt::black);
  p.drawText(QPointF(left.x(), left.y() - 10), MetresText(barM));
  return image;
}

QImage DrawGGraph(const std::vector<std::array<int, 3>>& values, double startSeconds, double endSeconds, int knock,
                  const QString& knockLabel, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font = p.font();
  font.setPixelSize(12);
  p.setFont(font);
  const int left = 50, right = width - 10, top = 20, bottom = height - 30;
  int most = 32;  // at least +-2 G
  for (const auto& v : values)
    for (const int a : v) most = std::max(most, std::abs(a));
  const double zeroY = (top + bottom) / 2.0;
  const double pxPerCount = (bottom - top) / 2.0 / most;
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.drawLine(QPointF(left, zeroY), QPointF(right, zeroY));
  p.drawLine(left, top, left, bottom);
  p.setPen(Qt::yellow);
  p.drawText(QPointF(4, top + 5), QStringLiteral("%1G").arg(most / 16.0, 0, 'f', 1));
  p.drawText(QPointF(20, zeroY + 4), QStringLiteral("0"));
  p.drawText(QPointF(4, bottom + 4), QStringLiteral("-%1G").arg(most / 16.0, 0, 'f', 1));
  p.drawText(QPointF(left, height - 8), QStringLiteral("%1 s").arg(startSeconds, 0, 'f', 1));
  p.drawText(QRectF(right - 100, height - 22, 100, 20), Qt::AlignRight,
             QStringLiteral("%1 s").arg(endSeconds, 0, 'f', 1));
  if (values.empty()) {
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("No G-sensor data in this range"));
    return image;
  }
  const double step = values.size() > 1 ? double(right - left) / double(values.size() - 1) : 0;
  // Left/right lime, up/down red, front/rear yellow, as the window shows them.
  const QColor colours[3] = {QColor(0x00, 0xff, 0x00), QColor(0xff, 0x00, 0x00), QColor(0xff, 0xff, 0x00)};
  // Each axis as separate strokes from sample to sample, their square ends
  // closing the corners: the same picture as one path through all samples,
  // which the painter fills as one polygon of thousands of crossing edges,
  // at a fortieth of the time.
  std::vector<QLineF> strokes(values.size() - 1);
  for (int axis = 0; axis < 3; ++axis) {
    QPointF from(left, zeroY - values[0][axis] * pxPerCount);
    for (size_t i = 1; i < values.size(); ++i) {
      const QPointF to(left + i * step, zeroY - values[i][axis] * pxPerCount);
      strokes[i - 1] = QLineF(from, to);
      from = to;
    }
    p.setPen(QPen(colours[axis], 1.5, Qt::SolidLine, Qt::SquareCap));
    p.setBrush(Qt::NoBrush);
    p.drawLines(strokes.data(), static_cast<int>(strokes.size()));
  }
  if (knock >= 0 && knock < static_cast<int>(values.size())) {
    const double x = left + knock * step;
    p.setPen(QPen(Qt::white, 2, Qt::DashLine));
    p.drawLine(QPointF(x, top), QPointF(x, bottom));
    p.setPen(Qt::white);
    const bool textLeft = x > width / 2.0;
    p.drawText(QRectF(textLeft ? x - 506 : x + 6, top - 18, 500, 16), textLeft ? Qt::AlignRight : Qt::AlignLeft,
               knockLabel);
  }
  return image;
}

// One layout of the report on the PDF writer, written into memory: the
// caller hashes the bytes as it saves them, so the file is never read back.
struct ReportPdf::Pages {
  QByteArray bytes;
  QBuffer buffer{&bytes};
  QPdfWriter writer{&buffer};
  QTextDocument doc;

  Pages(const QString& title, const QString& html, const std::vector<std::pair<QString, QImage>>& pictures) {
    buffer.open(QIODevice::WriteOnly);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(150);
    writer.setCreator(QStringLiteral("brivan-cli evidence"));
    // A reader's window, its list of documents and a court's file index show the title.
    writer.setTitle(title);
    doc.setUndoRedoEnabled(false);
    // The pictures at their own size: the PDF keeps every pixel, and they
    // are shown as wide as the text below.
    for (const auto& [name, image] : pictures) doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
    // Laid out for the writer itself, so drawing the pages lays out nothing again.
    doc.documentLayout()->setPaintDevice(&writer);
    doc.setHtml(html);
    QTextFrameFormat frame = doc.rootFrame()->frameFormat();
    frame.setMargin(kMarginAt96Dpi);
    doc.rootFrame()->setFrameFormat(frame);
    doc.setPageSize(QSizeF(writer.width(), writer.height()));
    FitPictures(pictures);
    HashesInTypewriterFace();
    doc.pageCount();  // the layout, now
  }

  // Every SHA-256 in a fact's cell in the face the files table shows hashes
  // in: a proportional face joins "ff" into one ligature, which a reader's
  // copy of the text gives as one character, and a hash read out on the
  // telephone comes from that copy.
  static bool IsHash(const QString& text) {
    static const QRegularExpression kHash(QStringLiteral("^[0-9a-f]{64}$"));
    return kHash.match(text).hasMatch();
  }
  QTextCharFormat TypewriterFace() const {
    QTextCharFormat face;
    face.setFontFamilies({QStringLiteral("monospace")});
    face.setFontStyleHint(QFont::TypeWriter);
    face.setFontPointSize(doc.defaultFont().pointSizeF() * 0.85);
    return face;
  }
  void HashesInTypewriterFace() {
    const QTextCharFormat face = TypewriterFace();
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    for (QTextFrame* f : doc.rootFrame()->childFrames()) {
      auto* table = qobject_cast<QTextTable*>(f);
      if (!table || table->columns() != 2) continue;
      for (int row = 0; row < table->rows(); ++row) {
        const QTextTableCell cell = table->cellAt(row, 1);
        QTextCursor c = cell.firstCursorPosition();
        c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        if (IsHash(c.selectedText())) c.mergeCharFormat(face);
      }
    }
    edit.endEditBlock();
  }

  // Each picture in the width of the text and the height of a page,
  // its sides in proportion. The layout draws a picture at its pixel size
  // times the writer's resolution over 96 and cuts what passes the text's
  // right edge: an 800-pixel map on a 150 dpi page lost its right side.
  void FitPictures(const std::vector<std::pair<QString, QImage>>& pictures) {
    const double toDevice = writer.logicalDpiX() / 96.0;
    const double pageHeight = (writer.height() - 2.0 * kMarginAt96Dpi * toDevice) / toDevice * 0.9;
    doc.pageCount();  // a first layout, for the paragraphs' widths
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
      // A paragraph of the page grows with a picture wider than the text:
      // the text's width is the page's less the margins on both sides.
      const double left = doc.documentLayout()->blockBoundingRect(block).left();
      const double width = (doc.pageSize().width() - 2 * left) / toDevice - 2;
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
        QTextImageFormat image = fragment.charFormat().toImageFormat();
        const auto found = std::find_if(pictures.begin(), pictures.end(),
                                        [&](const auto& p) { return p.first == image.name(); });
        if (found == pictures.end() || found->second.isNull()) continue;
        const QSizeF natural = found->second.size();
        const double scale = std::min({1.0, width / natural.width(), pageHeight / natural.height()});
        image.setWidth(natural.width() * scale);
        image.setHeight(natural.height() * scale);
        QTextCursor c(&doc);
        c.setPosition(fragment.position());
        c.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        c.setCharFormat(image);
      }
    }
    edit.endEditBlock();
  }

  // The table cells of the draft that the final report changes, written in;
  // false when the page has not the draft's tables.
  bool Fill(const EvidenceReport& draft, const EvidenceReport& report) {
    std::vector<QTextTable*> tables;
    for (QTextFrame* f : doc.rootFrame()->childFrames())
      if (auto* t = qobject_cast<QTextTable*>(f)) tables.push_back(t);
    const size_t custody = report.custody.empty() ? 0 : 1;  // the custody table sits between the two
    if (tables.size() != 2 + custody || tables[0]->rows() != static_cast<int>(report.facts.size()) ||
        tables[0]->columns() != 2 ||
        (custody && (tables[1]->rows() != static_cast<int>(report.custody.size()) || tables[1]->columns() != 2)) ||
        tables.back()->rows() != static_cast<int>(report.files.size()) + 1 || tables.back()->columns() != 3)
      return false;
    QTextCursor edit(&doc);
    edit.beginEditBlock();  // one layout for all the changes
    bool ok = true;
    auto put = [&](QTextTable* table, int row, int column, const QString& was, const QString& text) {
      if (text == was) return;
      // HTML shows runs of white space as one, by rules of its own: such a
      // text is left to a layout from the start.
      if (text != text.simplified()) {
        ok = false;
        return;
      }
      const QTextTableCell cell = table->cellAt(row, column);
      QTextCursor c = cell.firstCursorPosition();
      if (c.block() != cell.lastCursorPosition().block()) {
        ok = false;  // a cell of more than one paragraph: not one of the report's
        return;
      }
      QTextCharFormat format = c.charFormat();
      if (IsHash(text) && column + 1 == table->columns() && table->columns() == 2) format.merge(TypewriterFace());
      c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
      c.insertText(text, format);
    };
    for (size_t i = 0; i < report.facts.size(); ++i)
      put(tables[0], static_cast<int>(i), 1, draft.facts[i].second, report.facts[i].second);
    for (size_t i = 0; custody && i < report.custody.size(); ++i)
      put(tables[1], static_cast<int>(i), 1, draft.custody[i].second, report.custody[i].second);
    for (size_t i = 0; i < report.files.size(); ++i) {
      const PackageFile& was = draft.files[i];
      const PackageFile& now = report.files[i];
      put(tables.back(), static_cast<int>(i) + 1, 1, QString::number(was.bytes), QString::number(now.bytes));
      put(tables.back(), static_cast<int>(i) + 1, 2, QString::fromLatin1(was.sha256), QString::fromLatin1(now.sha256));
    }
    edit.endEditBlock();
    return ok;
  }

  // Every page, with its number at the bottom right; the PDF's bytes, or
  // nothing when the writer fails.
  QByteArray Draw() {
    QPainter p(&writer);
    if (!p.isActive()) return {};
    const QSizeF page = doc.pageSize();
    const double margin = kMarginAt96Dpi * writer.logicalDpiY() / 96.0;
    const int count = doc.pageCount();
    for (int i = 0; i < count; ++i) {
      if (i > 0 && !writer.newPage()) return {};
      const QRectF view(0, i * page.height(), page.width(), page.height());
      p.save();
      p.translate(0, -view.top());
      p.setClipRect(view);
      QAbstractTextDocumentLayout::PaintContext context;
      context.clip = view;
      context.palette.setColor(QPalette::Text, Qt::black);
      doc.documentLayout()->draw(&p, context);
      p.restore();
      p.setFont(doc.defaultFont());
      p.drawText(QRectF(0, page.height() - margin, page.width() - margin, margin), Qt::AlignRight | Qt::AlignVCenter,
                 QString::number(i + 1));
    }
    if (!p.end()) return {};
    buffer.close();
    return bytes.size() >= 100 ? bytes : QByteArray();
  }

  // 2 cm, in the units a document's frame margins take.
  static constexpr int kMarginAt96Dpi = 75;
};

namespace {

QString PdfTitle(const EvidenceReport& report) { return QStringLiteral("Evidence: ") + report.title; }

// Whether two reports differ in their values only: the same facts, files,
// notes and pictures in the same order.
bool SameShape(const EvidenceReport& a, const EvidenceReport& b) {
  if (a.title != b.title || a.notes != b.notes || a.images != b.images || a.facts.size() != b.facts.size() ||
      a.custody.size() != b.custody.size() || a.files.size() != b.files.size())
    return false;
  for (size_t i = 0; i < a.facts.size(); ++i)
    if (a.facts[i].first != b.facts[i].first) return false;
  for (size_t i = 0; i < a.custody.size(); ++i)
    if (a.custody[i].first != b.custody[i].first) return false;
  for (size_t i = 0; i < a.files.size(); ++i)
    if (a.files[i].path != b.files[i].path) return false;
  return true;
}

}  // namespace

ReportPdf::ReportPdf(const EvidenceReport& draft, const std::vector<std::pair<QString, QImage>>& pictures)
    : pages_(std::make_unique<Pages>(PdfTitle(draft), ReportHtml(draft), pictures)), draft_(draft), pictures_(pictures) {}

ReportPdf::~ReportPdf() = default;

QByteArray ReportPdf::Finish(const EvidenceReport& report) {
  // A writer draws its pages once: a second call starts from nothing.
  if (drawn_ || !SameShape(draft_, report) || !pages_->Fill(draft_, report))
    pages_ = std::make_unique<Pages>(PdfTitle(report), ReportHtml(report), pictures_);
  drawn_ = true;
  return pages_->Draw();
}

QString ReportPdf::Text() const { return pages_->doc.toPlainText(); }

}  // namespace brivan::exporting
