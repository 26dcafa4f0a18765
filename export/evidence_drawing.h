// The evidence package's pictures and PDF, drawn by the program itself with
// Qt's painter: the route on plain ground with a scale bar and north, the G
// graph of the range with its largest knock, and the report as a PDF. Needs
// Qt Gui (a QGuiApplication, the offscreen platform will do), no widgets and
// no network.
#pragma once

#include <QImage>
#include <QString>
#include <array>
#include <vector>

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

// Writes the report page as a PDF with Qt's own writer; the named pictures
// are taken from `pictures` instead of the disk. False with `error` set when
// the file cannot be written.
bool WriteReportPdf(const QString& html, const std::vector<std::pair<QString, QImage>>& pictures,
                    const QString& path, QString* error);

}  // namespace brivan::exporting
