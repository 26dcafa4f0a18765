// Pictures drawn into a panel: centred with black bars, following the panel's
// size, black again after a stop.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "media/ff_player.h"
#include "media/picture.h"
#include "playback/panel_sink.h"
#include "support/media_test_util.h"

namespace brivan::playback::test {
namespace {

using media::FitPicture;
using media::PictureBuffer;
using media::TFFPlayer;
using media::test::TwoChannelAvi;
using media::test::WaitFor;

bool IsBlack(QRgb c) { return qRed(c) < 8 && qGreen(c) < 8 && qBlue(c) < 8; }

// Rows (top to bottom) of the panel's middle column that show picture.
int PictureRows(const QImage& img) {
  int rows = 0;
  for (int y = 0; y < img.height(); ++y) {
    bool any = false;
    for (int x = img.width() / 4; x < img.width() * 3 / 4 && !any; ++x) any = !IsBlack(img.pixel(x, y));
    rows += any;
  }
  return rows;
}

TEST(PanelSink, DrawsIntoThePanelKeepingTheAspectAndFollowsResizes) {
  QWidget panel;
  panel.setAutoFillBackground(true);
  panel.setPalette(QPalette(Qt::black));
  panel.resize(400, 400);
  panel.show();
  TFFPlayer player;
  auto sink = std::make_shared<PanelVideoSink>(&panel);
  ASSERT_TRUE(player.TryOpen(QString::fromStdString(TwoChannelAvi()), sink, true));
  EXPECT_EQ(player.Sink(), sink.get());
  player.Seek(2000000, media::sfNone, true);
  QImage shot;
  // 16:9 in 400x400: 225 rows of picture, black above and below.
  ASSERT_TRUE(WaitFor([&] {
    shot = panel.grab().toImage();
    return PictureRows(shot) > 200;
  }, 3000));
  EXPECT_NEAR(PictureRows(shot), 225, 3);
  EXPECT_TRUE(IsBlack(shot.pixel(200, 10)));
  EXPECT_TRUE(IsBlack(shot.pixel(200, 390)));

  // Paused, the panel grows: the same picture, drawn again at the new size.
  panel.resize(800, 800);
  ASSERT_TRUE(WaitFor([&] {
    shot = panel.grab().toImage();
    return std::abs(PictureRows(shot) - 450) <= 3;
  }, 3000));

  player.Stop(true);
  ASSERT_TRUE(WaitFor([&] {
    shot = panel.grab().toImage();
    return PictureRows(shot) == 0;
  }, 3000));
}

// The picture as the engine makes it for the panel (its sizes even, so a
// pixel short of the fit) reaches the screen pixel for pixel: a pattern of
// single pixels stays black and white, without the greys of a rescale.
TEST(PanelSink, APictureMadeForThePanelIsDrawnPixelForPixel) {
  QWidget panel;
  panel.resize(700, 393);
  panel.show();
  PanelVideoSink sink(&panel);
  int areaW = 0, areaH = 0;
  sink.TargetSize(areaW, areaH);
  int w = 0, h = 0;
  FitPicture(1920, 1080, 1, 1, areaW, areaH, &w, &h);
  w &= ~1;
  h &= ~1;
  ASSERT_LT(w, areaW);  // the case at hand: short of the panel's width
  PictureBuffer buf;
  ASSERT_TRUE(sink.BeginFrame(w, h, buf));
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(buf.data + static_cast<size_t>(y) * buf.stride);
    for (int x = 0; x < w; ++x) row[x] = (x + y) % 2 ? 0xffffffffu : 0xff000000u;
  }
  sink.EndFrame(0);
  QImage shot;
  ASSERT_TRUE(WaitFor([&] {
    shot = panel.grab().toImage();
    return !IsBlack(shot.pixel(350, 196)) || !IsBlack(shot.pixel(351, 196));
  }, 3000));
  int greys = 0;
  for (int y = 150; y < 250; ++y)
    for (int x = 300; x < 400; ++x) {
      const int g = qGreen(shot.pixel(x, y));
      greys += g > 8 && g < 247;
    }
  EXPECT_EQ(greys, 0);
}

}  // namespace
}  // namespace brivan::playback::test
