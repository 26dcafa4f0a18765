// The evidence report's PDF, laid out before the copies end and finished
// with their values: what its pages show is what a layout of the finished
// report from the start shows, and a PDF reader's page shows each picture
// whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <functional>

#include "export/evidence_drawing.h"

namespace brivan::exporting {
namespace {

EvidenceReport Draft() {
  EvidenceReport r;
  r.title = QStringLiteral("FILE240531_123400.AVI");
  r.facts = {{QStringLiteral("Clip"), QStringLiteral("FILE240531_123400.AVI")},
             {QStringLiteral("Range copied"), QStringLiteral("front from 0.000 s; composite.mp4 0.000 s to 10.000 s")},
             {QStringLiteral("Made at"), QStringLiteral("2026-12-13T12:00:00Z")}};
  r.custody = {{QStringLiteral("Made by"), QStringLiteral("alice on card-desk")},
               {QStringLiteral("ffmpeg (composite.mp4)"), QString()},
               {QStringLiteral("Volume UUID"), QStringLiteral("1234-ABCD")}};
  r.notes = {QStringLiteral("Made without composite.mp4, as asked.")};
  r.images = {QStringLiteral("map.png"), QStringLiteral("gsensor.png")};
  const QByteArray open(64, '0');
  r.files = {{QStringLiteral("original/FILE240531_123400.AVI"), 16044, open},
             {QStringLiteral("front.avi"), 0, open},
             {QStringLiteral("rear.avi"), 0, open},
             {QStringLiteral("track.gpx"), 6220, QByteArray(64, 'a')},
             {QStringLiteral("map.png"), 19619, QByteArray(64, 'b')}};
  return r;
}

std::vector<std::pair<QString, QImage>> Pictures() {
  QImage map(80, 60, QImage::Format_RGB32), graph(80, 30, QImage::Format_RGB32);
  map.fill(Qt::darkGreen);
  graph.fill(Qt::black);
  return {{QStringLiteral("map.png"), map}, {QStringLiteral("gsensor.png"), graph}};
}

// What the pages of `report` show when it is laid out from the start.
QString FreshText(const EvidenceReport& report) {
  ReportPdf fresh(report, Pictures());
  EXPECT_FALSE(fresh.Finish(report).isEmpty());
  return fresh.Text();
}

TEST(ReportPdf, FinishedDraftShowsWhatAFreshLayoutShows) {
  struct Case {
    const char* what;
    std::function<void(EvidenceReport&)> finish;
  };
  const Case cases[] = {
      {"the copies' hashes, sizes and starts",
       [](EvidenceReport& r) {
         r.files[0].sha256 = "5ab0c3e5b7e1f0e8a8b2c4d6e8f0a2b4c6d8e0f2a4b6c8d0e2f4a6b8c0d2e4f6";
         r.files[1] = {QStringLiteral("front.avi"), 119700942, QByteArray(64, 'c')};
         r.files[2] = {QStringLiteral("rear.avi"), 38060198, QByteArray(64, 'd')};
         r.facts[1].second = QStringLiteral("front from 0.000 s, rear from 0.033 s; composite.mp4 0.000 s to 10.000 s");
       }},
      {"nothing changed", [](EvidenceReport&) {}},
      {"the tool's version in the record of custody",
       [](EvidenceReport& r) { r.custody[1].second = QStringLiteral("ffmpeg version 5.1.6-0+deb12u1"); }},
      {"text that HTML would read as markup or squeeze",
       [](EvidenceReport& r) { r.facts[1].second = QStringLiteral("  <b>front</b> &amp;   rear\t from 0.5 s "); }},
      {"a file more than the draft listed",
       [](EvidenceReport& r) { r.files.push_back({QStringLiteral("composite.mp4"), 1234, QByteArray(64, 'e')}); }},
      {"a note more", [](EvidenceReport& r) { r.notes << QStringLiteral("The clip has no rear picture."); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EvidenceReport draft = Draft();
    EvidenceReport final = draft;
    c.finish(final);
    ReportPdf pdf(draft, Pictures());
    const QByteArray bytes = pdf.Finish(final);
    ASSERT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
    EXPECT_EQ(pdf.Text().toStdString(), FreshText(final).toStdString());
    for (const PackageFile& f : final.files) EXPECT_TRUE(pdf.Text().contains(QString::fromLatin1(f.sha256)));
  }
}

TEST(ReportPdf, ASecondFinishLaysOutAgain) {
  const EvidenceReport draft = Draft();
  EvidenceReport final = draft;
  final.files[1].sha256 = QByteArray(64, 'f');
  ReportPdf pdf(draft, Pictures());
  ASSERT_FALSE(pdf.Finish(draft).isEmpty());
  ASSERT_FALSE(pdf.Finish(final).isEmpty());
  EXPECT_EQ(pdf.Text().toStdString(), FreshText(final).toStdString());
}

// Where a picture lies on a rendered page: the rows and columns mostly of
// its ground colour (more than a line of bold text is). Empty when no such
// block is on the page.
QRect GroundBlock(const QImage& page, const std::function<bool(QRgb)>& ground) {
  auto rowShare = [&](int y) {
    int n = 0;
    for (int x = 0; x < page.width(); ++x) n += ground(page.pixel(x, y));
    return double(n) / page.width();
  };
  int top = -1, bottom = -1;
  for (int y = 0; y < page.height(); ++y) {
    if (rowShare(y) > 0.5) {
      if (top < 0) top = y;
      bottom = y;
    } else if (top >= 0 && y - bottom > 6) {
      break;  // the first block of such rows
    }
  }
  if (top < 0) return {};
  int left = -1, right = -1;
  for (int x = 0; x < page.width(); ++x) {
    int n = 0;
    for (int y = top; y <= bottom; ++y) n += ground(page.pixel(x, y));
    if (double(n) / (bottom - top + 1) > 0.5) {
      if (left < 0) left = x;
      right = x;
    }
  }
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The mean difference of the rendered block from the picture scaled to it,
// per colour channel (0..255).
double Difference(const QImage& page, const QRect& block, const QImage& picture) {
  const QImage scaled = picture.scaled(block.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < block.height(); ++y)
    for (int x = 0; x < block.width(); ++x) {
      const QRgb a = page.pixel(block.left() + x, block.top() + y), b = scaled.pixel(x, y);
      sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
  return sum / (3.0 * block.width() * block.height());
}

bool Near(QRgb c, int r, int g, int b, int by) {
  return std::abs(qRed(c) - r) <= by && std::abs(qGreen(c) - g) <= by && std::abs(qBlue(c) - b) <= by;
}

// The PDF as a reader shows it: the map with its end marker and north arrow,
// and the G graph of a 60 s clip to its 60 s, each whole on its page, side
// for side as the PNG the package holds; and a title in its properties.
TEST(ReportPdf, PagesShowEachPictureWhole) {
  const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  if (pdftoppm.isEmpty()) GTEST_SKIP() << "needs pdftoppm (poppler-utils)";
  // A route that reaches the map's right edge, where the end marker sits.
  std::vector<RoutePoint> route;
  for (int i = 0; i <= 60; ++i) route.push_back({37.55 + 0.00002 * i, 127.02 + 0.0001 * i});
  std::vector<std::array<int, 3>> values;
  for (int i = 0; i < 600; ++i) values.push_back({int(20 * std::sin(i / 20.0)), 16, i == 590 ? 60 : -8});
  const QImage map = DrawRouteMap(route);
  const QImage graph = DrawGGraph(values, 0, 60, 590, QStringLiteral("largest knock"));
  EvidenceReport report = Draft();
  const std::vector<std::pair<QString, QImage>> pictures = {{QStringLiteral("map.png"), map},
                                                            {QStringLiteral("gsensor.png"), graph}};
  ReportPdf pdf(report, pictures);
  const QByteArray bytes = pdf.Finish(report);
  ASSERT_FALSE(bytes.isEmpty());
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("report.pdf")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  QProcess render;
  render.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), file.fileName(),
                          dir.filePath(QStringLiteral("page"))});
  ASSERT_TRUE(render.waitForFinished(60000));
  ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
  struct Picture {
    const char* name;
    QImage image;
    std::function<bool(QRgb)> ground;
  } shown[] = {
      {"map", map, [](QRgb c) { return Near(c, 0xf2, 0xee, 0xe3, 6); }},
      {"G graph", graph, [](QRgb c) { return Near(c, 0, 0, 0, 10); }},
  };
  const QStringList pages = QDir(dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
  ASSERT_FALSE(pages.isEmpty());
  for (const Picture& p : shown) {
    SCOPED_TRACE(p.name);
    QImage page;
    QRect block;
    for (const QString& name : pages) {
      page = QImage(dir.filePath(name)).convertToFormat(QImage::Format_RGB32);
      block = GroundBlock(page, p.ground);
      if (block.width() > 100) break;
    }
    ASSERT_GT(block.width(), 100) << "not on any page";
    // Whole: the block has the picture's proportions and lies inside the page's margins...
    EXPECT_NEAR(double(block.width()) / block.height(), double(p.image.width()) / p.image.height(), 0.04);
    EXPECT_LT(block.right(), page.width() - 40);
    // ...and shows what the picture shows, its right part too (the map's
    // end marker and north arrow, the graph's last seconds and "60.0 s").
    EXPECT_LT(Difference(page, block, p.image), 12.0);
    const QRect rightPart(block.left() + block.width() * 3 / 4, block.top(), block.width() / 4, block.height());
    const QImage right = p.image.copy(p.image.width() * 3 / 4, 0, p.image.width() / 4, p.image.height());
    EXPECT_LT(Difference(page, rightPart, right), 16.0);
  }
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {file.fileName()});
  if (info.waitForFinished(30000) && info.exitCode() == 0) {
    const QString shown = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("^Title: +Evidence: FILE240531_123400\\.AVI$"),
                                                  QRegularExpression::MultilineOption)))
        << shown.toStdString();
  }
}

// A hash on the page copies out as the hash: "ff" is never drawn as one
// ligature, which a PDF reader's text gives as one character.
TEST(ReportPdf, AHashReadsBackCharacterForCharacter) {
  const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (pdftotext.isEmpty()) GTEST_SKIP() << "needs pdftotext (poppler-utils)";
  const QString hash = QStringLiteral("ff00ffaa11ff22ff33ff44ff55ff66ff77ff88ff99ffbbffccffddffeeff0ff1");
  EvidenceReport draft = Draft();
  draft.facts.insert(draft.facts.begin(), {QStringLiteral("Package hash (SHA-256 of SHA256SUMS)"), QString(64, '0')});
  EvidenceReport final = draft;
  final.facts[0].second = hash;
  // A value that turns into a hash only when the report is finished.
  final.custody[2].second = QStringLiteral("ffeeffddffccffbbffaaff99ff88ff77ff66ff55ff44ff33ff22ff11ff00ffff");
  ReportPdf pdf(draft, Pictures());
  const QByteArray bytes = pdf.Finish(final);
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("report.pdf")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  QProcess text;
  text.start(pdftotext, {file.fileName(), QStringLiteral("-")});
  ASSERT_TRUE(text.waitForFinished(30000));
  QString shown = QString::fromUtf8(text.readAllStandardOutput());
  shown.remove(QRegularExpression(QStringLiteral("\\s")));  // a hash may wrap in its cell
  EXPECT_TRUE(shown.contains(hash)) << shown.toStdString();
  EXPECT_TRUE(shown.contains(final.custody[2].second)) << shown.toStdString();
}

}  // namespace
}  // namespace brivan::exporting
