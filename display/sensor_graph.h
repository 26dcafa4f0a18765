// The G-sensor graph drawn into an image: the empty grid with its scale
// texts, the knocks, the three series, and the black frame. Lines follow the classic
// canvas rule that a line's last pixel is not drawn, so the pixels land where
// the window has always put them.
#pragma once

#include <QColor>
#include <QImage>
#include <vector>

#include "telemetry/records.h"

namespace brivan::display {

// Geometry in image pixels, for an image of width W and height H (559 x 65 in
// the window).
struct SensorGraphGeometry {
  static constexpr int kAxisX = 30;       // vertical axis
  static constexpr int kPlotLeft = 31;    // first sample
  static constexpr int kTopY = 5;         // +2 G
  static constexpr int kZeroY = 33;       // 0 G
  static constexpr int kLineLeft = 25;    // left end of the three horizontal lines
  static constexpr int kRightMargin = 5;  // plot ends at W - 5
  static constexpr int kBottomMargin = 4; // -2 G at H - 4
};

// Black background, white axis and lines, yellow "2G", "0", "-2G".
void DrawEmptySensorGraph(QImage& image);
// The x (lime), y (red) and z (yellow) series over the empty graph, samples
// spread evenly over the plot; the tail that would pass the plot's right end
// is drawn on it. Nothing is drawn for fewer than two samples.
void DrawSensorSeries(QImage& image, const std::vector<telemetry::TGSensorData>& samples);
// A knock's mark: an orange line across the plot at sample `i` of `count`,
// where DrawSensorSeries puts that sample.
inline const QColor kKnockMarkColor(255, 140, 0);
void DrawKnockMarks(QImage& image, const std::vector<int>& samples, size_t count);
// The black frame. It runs along x = W and y = H, outside the image, so only
// its left and top edges show.
void DrawSensorFrame(QImage& image);

}  // namespace brivan::display
