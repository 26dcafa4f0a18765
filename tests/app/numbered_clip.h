// A two-camera clip whose pictures carry their number, and reading that
// number off a panel: the window tests read which picture is on screen.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <cmath>

#include "support/media_test_util.h"

// A clip laid out as the camera writes it (front picture, sound, rear
// picture) whose pictures carry their number: picture n of the front is grey
// 40 + 3n, of the rear 220 - 3n; 60 pictures at 30 a second, a keyframe every
// 12. Named after the camera's clock: FILE240531_123404.AVI unless `name`
// says otherwise.
inline QString NumberedCameraClip(const QString& dir, const QString& name = "FILE240531_123404.AVI") {
  const QString path = dir + "/" + name;
  EXPECT_TRUE(brivan::media::test::RunFfmpeg(
      {"-v", "error", "-y", "-f", "lavfi", "-i",
       "color=black:s=64x36:r=30:d=2,format=yuv420p,geq=lum='40+3*N':cb=128:cr=128", "-f", "lavfi", "-i",
       "color=black:s=64x36:r=30:d=2,format=yuv420p,geq=lum='220-3*N':cb=128:cr=128", "-f", "lavfi", "-i",
       "anullsrc=r=8000:cl=mono", "-t", "2", "-map", "0:v", "-map", "2:a", "-map", "1:v", "-c:v", "libx264", "-qp", "0",
       "-g", "12", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", path.toStdString()}));
  return path;
}

// The number a panel shows in its middle (-1: black or none).
inline int PanelNumber(QWidget* panel, bool rear) {
  const QImage img = panel->grab().toImage();
  const int g = qGreen(img.pixel(img.width() / 2, img.height() / 2));
  if (g < 8) return -1;
  const double y = g * 219.0 / 255.0 + 16.0;  // back to the stored grey level
  return static_cast<int>(std::lround(rear ? (220.0 - y) / 3.0 : (y - 40.0) / 3.0));
}

// "hh:mm:ss.mmm" of picture n at 30 a second.
inline QString PictureTime(int n) {
  const int64_t ms = std::llround(n * 1e6 / 30) / 1000;
  return QString::asprintf("00:00:%02lld.%03lld", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
}

// The camera's clock of picture n of that clip: its name's second plus the
// picture's time.
inline QString CameraClock(int n) {
  const int64_t ms = std::llround(n * 1e6 / 30) / 1000;
  return QString::asprintf("2024/05/31 12:34:%02lld.%03lld", static_cast<long long>(4 + ms / 1000),
                           static_cast<long long>(ms % 1000));
}
