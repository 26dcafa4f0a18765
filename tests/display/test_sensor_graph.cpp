// The G-sensor graph, pixel by pixel where its geometry fixes the pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "display/sensor_graph.h"

using brivan::display::DrawEmptySensorGraph;
using brivan::display::DrawSensorFrame;
using brivan::display::DrawSensorSeries;
using brivan::telemetry::TGSensorData;

namespace {

constexpr int W = 559, H = 65;
const QColor kBlack(0, 0, 0), kWhite(255, 255, 255), kLime(0, 255, 0), kRed(255, 0, 0), kYellow(255, 255, 0);

QImage EmptyGraph() {
  QImage image(W, H, QImage::Format_RGB32);
  DrawEmptySensorGraph(image);
  return image;
}

struct Pixel {
  int x, y;
  QColor color;
};

void ExpectPixels(const QImage& image, std::initializer_list<Pixel> pixels) {
  for (const Pixel& p : pixels)
    EXPECT_EQ(image.pixelColor(p.x, p.y).name().toStdString(), p.color.name().toStdString()) << "at (" << p.x << ", " << p.y << ")";
}

bool AnyOfColorIn(const QImage& image, const QRect& area, const QColor& color) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) == color) return true;
  return false;
}

}  // namespace

TEST(SensorGraph, EmptyGraphHasItsAxisLinesAndScaleTexts) {
  const QImage g = EmptyGraph();
  ExpectPixels(g, {
                      // vertical axis x = 30 from y = 5 down to the bottom line
                      {30, 4, kBlack}, {30, 5, kWhite}, {30, 20, kWhite}, {30, 60, kWhite},
                      // top, zero and bottom lines from x = 25 to the right edge
                      {24, 5, kBlack}, {25, 5, kWhite}, {300, 5, kWhite},
                      {24, 33, kBlack}, {25, 33, kWhite}, {553, 33, kWhite},
                      {24, 61, kBlack}, {25, 61, kWhite}, {300, 61, kWhite},
                      // right-hand edge x = 554 from the bottom line up to the top line
                      {554, 61, kWhite}, {554, 20, kWhite}, {554, 5, kWhite}, {554, 4, kBlack},
                      {555, 33, kBlack}, {558, 61, kBlack},
                      // inside the plot and below the bottom line: black
                      {100, 20, kBlack}, {100, 62, kBlack}, {100, 64, kBlack},
                  });
  EXPECT_TRUE(AnyOfColorIn(g, QRect(10, 0, 15, 12), kYellow)) << "2G";
  EXPECT_TRUE(AnyOfColorIn(g, QRect(15, 27, 10, 12), kYellow)) << "0";
  EXPECT_TRUE(AnyOfColorIn(g, QRect(5, 53, 20, 12), kYellow)) << "-2G";
  EXPECT_FALSE(AnyOfColorIn(g, QRect(31, 6, 500, 26), kYellow)) << "no text in the plot";
}

TEST(SensorGraph, SeriesPlaceSamplesAsTheScaleAndSpacingSay) {
  // 1108 samples over 554 pixels: half a pixel per sample, so sample 5 sits at
  // 2.5 pixels, which rounds to even (2), and the samples from 1046 on would
  // pass the plot's end and are drawn on its last column.
  std::vector<TGSensorData> samples(1108);
  for (TGSensorData& s : samples) {
    s.x = 0;   // lime on the zero line, except the spikes
    s.y = -3;  // red: -96 / 64 truncates to -1, one pixel below zero
    s.z = 16;  // yellow: a quarter of the way up, y = 25
  }
  samples[5].x = 64;     // lime spike to y = 1 at x = 31 + 2
  samples[1100].x = 64;  // lime spike in the tail, at x = 554
  QImage g = EmptyGraph();
  DrawSensorSeries(g, samples);

  ExpectPixels(g, {
                      {33, 1, kLime}, {34, 1, kBlack}, {32, 1, kBlack},  // the spike's top
                      {200, 33, kLime},                                           // x over the zero line
                      {200, 34, kRed},                                            // y truncated toward zero
                      {31, 25, kYellow}, {300, 25, kYellow}, {553, 25, kYellow},  // z, drawn last
                      {554, 1, kLime}, {554, 20, kLime},                          // the tail's spike
                      {30, 25, kWhite},                                           // nothing left of the axis
                  });
  for (const QColor& c : {kLime, kRed, kYellow})
    EXPECT_FALSE(AnyOfColorIn(g, QRect(555, 0, W - 555, H), c)) << "right of the plot: " << c.name().toStdString();
}

TEST(SensorGraph, SeriesOrderLetsTheLaterSeriesCoverTheEarlier) {
  std::vector<TGSensorData> samples(10, TGSensorData{32, 32, 32});  // all three at y = 17
  QImage g = EmptyGraph();
  DrawSensorSeries(g, samples);
  ExpectPixels(g, {{100, 17, kYellow}});
  samples.assign(10, TGSensorData{32, 32, 0});
  g = EmptyGraph();
  DrawSensorSeries(g, samples);
  ExpectPixels(g, {{100, 17, kRed}, {100, 33, kYellow}});
}

TEST(SensorGraph, OneSampleDrawsNothing) {
  const QImage empty = EmptyGraph();
  QImage g = empty;
  DrawSensorSeries(g, {TGSensorData{64, 64, 64}});
  EXPECT_EQ(g, empty);
  DrawSensorSeries(g, {});
  EXPECT_EQ(g, empty);
}

TEST(SensorGraph, FrameRunsAlongTheTopAndLeftEdgesOnly) {
  // The frame's right and bottom sides lie at x = W and y = H, outside the
  // image; a white image shows which edges it covers.
  QImage g(W, H, QImage::Format_RGB32);
  g.fill(Qt::white);
  DrawSensorFrame(g);
  ExpectPixels(g, {{0, 0, kBlack}, {0, 32, kBlack}, {0, H - 1, kBlack}, {300, 0, kBlack}, {W - 1, 0, kBlack},
                   {W - 1, 32, kWhite}, {300, H - 1, kWhite}, {1, 1, kWhite}});
}
