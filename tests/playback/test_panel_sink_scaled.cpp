// The panel sink on a screen scaled by 2 (this program runs with
// QT_SCALE_FACTOR=2): the engine is asked for the panel's device pixels, and
// its picture fills the panel at that resolution, pixel for pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "media/picture.h"
#include "playback/panel_sink.h"
#include "support/media_test_util.h"

namespace brivan::playback::test {
namespace {

using media::FitPicture;
using media::PictureBuffer;
using media::test::WaitFor;

TEST(PanelSinkScaled, PictureMadeForTheDevicePixelsFillsThePanelSharp) {
  QWidget panel;
  panel.resize(350, 197);
  panel.show();
  ASSERT_DOUBLE_EQ(panel.devicePixelRatioF(), 2.0) << "run with QT_SCALE_FACTOR=2";
  PanelVideoSink sink(&panel);
  int areaW = 0, areaH = 0;
  sink.TargetSize(areaW, areaH);
  EXPECT_EQ(areaW, 700);
  EXPECT_EQ(areaH, 394);
  int w = 0, h = 0;
  FitPicture(1920, 1080, 1, 1, areaW, areaH, &w, &h);
  w &= ~1;
  h &= ~1;
  // Each device pixel tells where it is (red across, green down) and
  // alternates (blue), as no rescale would leave it.
  auto made = [&](int x, int y) -> uint32_t {
    return 0xff000000u | uint32_t(x * 255 / (w - 1)) << 16 | uint32_t(y * 255 / (h - 1)) << 8 |
           ((x + y) % 2 ? 0xffu : 0u);
  };
  PictureBuffer buf;
  ASSERT_TRUE(sink.BeginFrame(w, h, buf));
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(buf.data + static_cast<size_t>(y) * buf.stride);
    for (int x = 0; x < w; ++x) row[x] = made(x, y);
  }
  sink.EndFrame(0);
  // The grab is in device pixels too.
  QImage shot;
  ASSERT_TRUE(WaitFor([&] {
    shot = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return shot.width() == areaW && qRed(shot.pixel(areaW / 2, areaH / 2)) > 0;
  }, 3000));
  // Centred, a half pixel either way; every sampled pixel, to the far corner,
  // is the picture's own.
  int best = -1;
  for (int left : {(areaW - w) / 2, (areaW - w + 1) / 2}) {
    int same = 0, sampled = 0;
    for (int y = 0; y < h; y += 5)
      for (int x = 0; x < w; x += 3) {
        ++sampled;
        same += (shot.pixel(left + x, (areaH - h) / 2 + y) | 0xff000000u) == made(x, y);
      }
    same += (shot.pixel(left + w - 1, (areaH - h) / 2 + h - 1) | 0xff000000u) == made(w - 1, h - 1);
    if (same == sampled + 1) best = left;
  }
  EXPECT_GE(best, 0) << "the picture is not on the panel pixel for pixel";
}

}  // namespace
}  // namespace brivan::playback::test
