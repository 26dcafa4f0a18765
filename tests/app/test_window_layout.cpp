// The window's layout arithmetic: the smallest size as the window has always
// stood, larger sizes giving the room to the pictures at 16:9 with the bars
// and the list following, and a stored place fitted to a screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/window_layout.h"
#include "qt_print.h"

using brivan::app::ClientOfWindow;
using brivan::app::FitOnScreen;
using brivan::app::LayoutForClient;
using brivan::app::WindowLayout;

TEST(WindowLayout, SmallestSizeKeepsEveryPartInItsPlace) {
  // Smaller than the smallest (the enlarged view lets the window shrink):
  // the same places.
  for (QSize client : {QSize(1190, 610), QSize(800, 600), QSize(0, 0)}) {
    const WindowLayout l = LayoutForClient(client);
    EXPECT_EQ(l.front, QRect(-1, 70, 700, 393));
    EXPECT_EQ(l.rear, QRect(705, 70, 487, 273));
    EXPECT_EQ(l.control, QRect(0, 463, 699, 144));
    EXPECT_EQ(l.shader, QRect(-2, 6, 787, 144));
    EXPECT_EQ(l.seekStrip, QRect(0, 0, 785, 22));
    EXPECT_EQ(l.seekBar, QRect(0, 0, 593, 22));
    EXPECT_EQ(l.tripBarSwitch, QRect(593, 0, 22, 22));
    EXPECT_EQ(l.timeStamp, QRect(615, 0, 86, 22));
    EXPECT_EQ(l.box, QRect(0, 23, 785, 41));
    EXPECT_EQ(l.soundShift, 0);
    EXPECT_EQ(l.listArea, QRect(705, 346, 487, 261));
    EXPECT_EQ(l.list, QRect(0, 48, 485, 212));
    EXPECT_EQ(l.taskBar, QRect(0, 0, 1190, 30));
    EXPECT_EQ(l.minimize, QRect(1129, -1, 31, 29));
    EXPECT_EQ(l.close, QRect(1158, -1, 31, 29));
    EXPECT_EQ(l.top, QRect(0, 30, 1340, 41));
    EXPECT_EQ(l.frontGroupX, 489);
    EXPECT_EQ(l.rearGroupX, 976);
    EXPECT_EQ(l.switchButton, QPoint(713, 6));
    EXPECT_EQ(l.mapButton, QPoint(746, 6));
    EXPECT_EQ(l.dirFileMaxWidth, 420);
  }
  EXPECT_EQ(ClientOfWindow(QSize(1200, 620)), QSize(1190, 610));
}

TEST(WindowLayout, LargerWindowsGrowThePicturesAt16To9AndThePartsFollow) {
  struct Case {
    QSize client;
    QRect front, rear;
  } cases[] = {
      // 1920x1080 maximised: the width bounds both pictures.
      {{1910, 1070}, {-1, 70, 1124, 632}, {1129, 70, 781, 439}},
      // A tall window: the width still bounds them; the list takes the height.
      {{1400, 1000}, {-1, 70, 823, 462}, {828, 70, 572, 321}},
      // A wide, low window: the height bounds the front picture; the rear one
      // keeps the front's proportion and the list takes the column's width.
      {{2400, 700}, {-1, 70, 860, 483}, {865, 70, 598, 336}},
      // 4K at scale 1.
      {{3830, 2150}, {-1, 70, 2256, 1269}, {2261, 70, 1569, 882}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.client.width() << "x" << c.client.height());
    const WindowLayout l = LayoutForClient(c.client);
    EXPECT_EQ(l.front, c.front);
    EXPECT_EQ(l.rear, c.rear);
    // 16:9 to the pixel the integer sizes allow.
    for (const QRect& r : {l.front, l.rear}) EXPECT_EQ(r.height(), r.width() * 9 / 16);
    const int cw = c.client.width(), ch = c.client.height();
    const int frontEnd = l.front.x() + l.front.width();
    // Nothing leaves the window: the rear picture ends at most 2 pixels past
    // the client area, as at the smallest size; the front over the controls.
    EXPECT_LE(l.rear.x() + l.rear.width(), cw + 2);
    EXPECT_LE(l.front.bottom(), l.control.top());
    // The transport at the bottom under the front picture, as wide; the seek
    // bar grows, its switch, its time and the sound group stay at its right end.
    EXPECT_EQ(l.control, QRect(0, ch - 147, frontEnd, 144));
    EXPECT_EQ(l.seekBar.width() + l.tripBarSwitch.width() + l.timeStamp.width(), frontEnd + 2);
    EXPECT_EQ(l.tripBarSwitch.right() + 1, l.timeStamp.left());
    EXPECT_EQ(l.soundShift, frontEnd - 699);
    // The list under the rear picture, to the bottom and the right edge, at
    // least as large as at the smallest size.
    EXPECT_EQ(l.listArea.top(), l.rear.bottom() + 4);
    EXPECT_EQ(l.listArea.bottom(), ch - 4);
    EXPECT_EQ(l.listArea.x() + l.listArea.width(), cw + 2);
    EXPECT_GE(l.listArea.height(), 261);
    EXPECT_GE(l.list.width(), 485);
    // Each button group over its own picture's right end; the title bar's
    // buttons and clock at its end, clear of the note.
    EXPECT_EQ(l.frontGroupX + 210, frontEnd);
    EXPECT_EQ(l.rearGroupX + 216, l.rear.x() + l.rear.width());
    EXPECT_EQ(l.close.x() + 32, cw);
    EXPECT_LT(l.status.right(), l.clock.left());
    EXPECT_LT(l.clock.right(), l.maximize.left());
    EXPECT_GE(l.top.width(), cw);
  }
}

TEST(WindowLayout, StoredPlaceIsFittedToTheScreen) {
  const QSize minimum(1200, 620);
  const QRect screen(0, 0, 1920, 1050);  // a 1080 screen less its panel
  struct Case {
    QRect stored, expected;
  } cases[] = {
      {{100, 80, 1300, 700}, {100, 80, 1300, 700}},       // fits: as stored
      {{1500, 900, 1300, 700}, {620, 350, 1300, 700}},    // partly off: moved in
      {{-400, -50, 1300, 700}, {0, 0, 1300, 700}},        // off the top left
      {{0, 0, 2500, 1400}, {0, 0, 1920, 1050}},           // larger than the screen: the screen
      {{10, 10, 300, 200}, {10, 10, 1200, 620}},          // below the smallest: the smallest
      {{5000, 3000, 1200, 620}, {720, 430, 1200, 620}},   // on a screen that is gone
  };
  for (const Case& c : cases) EXPECT_EQ(FitOnScreen(c.stored, screen, minimum), c.expected) << testing::PrintToString(c.stored);
  // A screen smaller than the window: the smallest size, at its corner.
  EXPECT_EQ(FitOnScreen(QRect(50, 50, 1300, 700), QRect(0, 0, 1024, 600), minimum), QRect(0, 0, 1200, 620));
  // A second screen to the right.
  EXPECT_EQ(FitOnScreen(QRect(2000, 100, 1300, 700), QRect(1920, 0, 2560, 1440), minimum),
            QRect(2000, 100, 1300, 700));
}
