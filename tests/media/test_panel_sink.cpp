// Pictures drawn into a panel: centred with black bars, following the panel's
// size, black again after a stop.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "media/ff_player.h"
#include "media/panel_sink.h"
#include "support/media_test_util.h"

namespace brivan::media::test {
namespace {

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
  ASSERT_TRUE(player.TryOpen(QString::fromStdString(TwoChannelAvi()), &panel, true));
  EXPECT_EQ(player.ScreenHandle(), &panel);
  player.Seek(2000000, sfNone, true);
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

}  // namespace
}  // namespace brivan::media::test
