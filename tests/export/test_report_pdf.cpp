// The evidence report's PDF, laid out before the copies end and finished
// with their values: what its pages show is what a layout of the finished
// report from the start shows.
#include <gtest/gtest.h>

#include <QImage>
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

}  // namespace
}  // namespace brivan::exporting
