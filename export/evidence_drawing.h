// The evidence package's pictures and PDF, drawn by the program itself with
// Qt's painter: the route on plain ground with a scale bar and north, the G
// graph of the range with its largest knock, and the report as a PDF. Needs
// Qt Gui (a QGuiApplication, the offscreen platform will do), no widgets and
// no network.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "export/evidence_report.h"

namespace brivan::exporting {

struct RoutePoint {
  double lat = 0;  // decimal degrees
  double lon = 0;
};

// The route, north up, fitted into width x height with a margin; the first
// point marked green, the last red. Empty points: plain ground and a note.
QImage DrawRouteMap(const std::vector<RoutePoint>& route, int width = 800, int height = 600);

// The length in metres of the scale bar for `metresAcross` of ground over
// `pixelsAcross`: a 1, 2 or 5 times a power of ten that takes at most a
// quarter of the picture.
double ScaleBarMetres(double metresAcross);

// Great-circle distance in metres.
double DistanceMetres(const RoutePoint& a, const RoutePoint& b);

// The G graph: one x/y/z value per sample in 1/16 G (left/right,
// up/down, front/rear), spread evenly from `startSeconds` to `endSeconds`
// of the clip; `knock` (an index into `values`, -1 for none) is marked with
// `knockLabel`.
QImage DrawGGraph(const std::vector<std::array<int, 3>>& values, double startSeconds, double endSeconds, int knock,
                  const QString& knockLabel, int width = 800, int height = 300);

// The report page as a PDF, by Qt's own writer. The copies take most of a
// package's time and the report lists their hashes, so the page is laid out
// while they run, with those values still open (fonts loaded, pictures
// placed), and only the open values are written in and the pages drawn once
// they end.
class ReportPdf {
 public:
  // Lays out `draft`, the report with some values still open (any text: an
  // empty hash, 0 bytes); the named pictures are taken from `pictures`
  // instead of the disk.
  ReportPdf(const EvidenceReport& draft, const std::vector<std::pair<QString, QImage>>& pictures);
  ~ReportPdf();
  ReportPdf(const ReportPdf&) = delete;
  ReportPdf& operator=(const ReportPdf&) = delete;

  // The PDF of `report`: the draft's layout with each value that changed
  // written in. A report that differs from the draft in more than its
  // values (another fact, file, note or picture), or a second call, lays the
  // page out anew. Empty when the writer fails.
  QByteArray Finish(const EvidenceReport& report);

  // The text of the pages last laid out, paragraph by paragraph: what the
  // PDF shows, for checks.
  QString Text() const;

 private:
  struct Pages;
  std::unique_ptr<Pages> pages_;
  bool drawn_ = false;
  EvidenceReport draft_;
  std::vector<std::pair<QString, QImage>> pictures_;
};

}  // namespace brivan::exporting
