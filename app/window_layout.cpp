// The main window's layout arithmetic (see window_layout.h).
#include "app/window_layout.h"

#include <algorithm>

namespace brivan::app {

namespace {

// The client area at the smallest size, and the pictures there: the front
// picture from x = -1, 6 pixels apart from the rear one, which ends 2 pixels
// past the client area's right edge.
constexpr int kClientW0 = kWindowMinWidth - 2 * kWindowBorder, kClientH0 = kWindowMinHeight - 2 * kWindowBorder;
constexpr int kFrontW0 = 700, kFrontH0 = 393, kRearW0 = 487;
constexpr int kPicturesTop = 70, kPictureGap = 6, kFrontLeft = -1, kRearOverhang = 2;
// Below the front picture: the control area (144 high) and 3 pixels of edge.
constexpr int kControlHeight = 144, kBelowControl = 3;
// Below the rear picture: 3 pixels, then the clip list, at least 261 high.
constexpr int kAboveList = 3, kListMinHeight = 261;
constexpr int kTaskBarHeight = 30;

}  // namespace

WindowLayout LayoutForClient(QSize client) {
  const int cw = std::max(client.width(), kClientW0), ch = std::max(client.height(), kClientH0);
  const int dx = cw - kClientW0;
  WindowLayout l;

  // The pictures take the room: both grow by one factor, as far as the width
  // (both side by side) and the height (the front over the control area)
  // allow. The height bound keeps the first picture's 700:393 so that the
  // smallest size gives it exactly; the heights follow the width at 16:9.
  const int byWidth = (cw - kFrontLeft + kRearOverhang - kPictureGap) * kFrontW0 / (kFrontW0 + kRearW0);
  const int frontRoom = ch - kPicturesTop - kControlHeight - kBelowControl;
  const int byHeight = frontRoom * kFrontW0 / kFrontH0;
  const int frontW = std::min(byWidth, byHeight);
  const int frontH = std::min(frontW * 9 / 16, frontRoom);
  l.front = QRect(kFrontLeft, kPicturesTop, frontW, frontH);
  const int frontEnd = kFrontLeft + frontW;

  // The rear picture in the column right of the front one: as wide as the
  // column, kept to the front's proportion and to a list of its first height.
  const int rearLeft = frontEnd + kPictureGap;
  const int column = cw + kRearOverhang - rearLeft;
  const int rearByHeight = (ch - kPicturesTop - kAboveList - kListMinHeight) * 16 / 9;
  const int rearW = std::min({column, rearByHeight, frontW * kRearW0 / kFrontW0});
  const int rearH = rearW * 9 / 16;
  l.rear = QRect(rearLeft, kPicturesTop, rearW, rearH);

  // The clip list fills the column under the rear picture, to the bottom.
  const int listTop = kPicturesTop + rearH + kAboveList;
  l.listArea = QRect(rearLeft, listTop, column, ch - kBelowControl - listTop);
  l.list = QRect(0, 48, l.listArea.width() - 2, l.listArea.height() - 49);

  // The control area stands at the bottom, as wide as the front picture: the
  // seek bar grows with it, its time and the sound group stay at its end.
  l.control = QRect(0, ch - kBelowControl - kControlHeight, frontEnd, kControlHeight);
  l.shader = QRect(-2, 6, frontEnd + 88, kControlHeight);
  l.seekStrip = QRect(0, 0, frontEnd + 86, 22);
  l.seekBar = QRect(0, 0, frontEnd - 84 - 22, 22);
  l.tripBarSwitch = QRect(frontEnd - 84 - 22, 0, 22, 22);
  l.timeStamp = QRect(frontEnd - 84, 0, 86, 22);
  l.box = QRect(0, 23, frontEnd + 86, 41);
  l.soundShift = frontEnd - (kFrontLeft + kFrontW0);

  // The title bar: the window buttons and the clock at its right end, the
  // path given the added width, the note after it.
  l.taskBar = QRect(0, 0, cw, kTaskBarHeight);
  l.close = QRect(cw - 32, -1, 31, 29);
  l.minimize = QRect(cw - 61, -1, 31, 29);
  l.maximize = QRect(cw - 90, -1, 31, 29);
  l.clock = QRect(cw - 244, 1, 150, 28);
  l.dirFileMaxWidth = 420 + dx;
  const int statusLeft = 705 + dx;
  l.status = QRect(statusLeft, 1, l.clock.x() - 5 - statusLeft, 28);  // the bar's height: a note wraps

  // The top bar: each picture's button group over its right end, the swap and
  // map buttons after the front picture.
  l.top = QRect(0, kTaskBarHeight, std::max(1340, cw + 150), 41);
  l.frontGroupX = frontEnd - 210;
  l.rearGroupX = rearLeft + rearW - 216;
  l.switchButton = QPoint(frontEnd + 14, 6);
  l.mapButton = QPoint(frontEnd + 47, 6);
  return l;
}

QRect FitOnScreen(const QRect& stored, const QRect& screen, QSize minimum) {
  const int w = std::clamp(stored.width(), minimum.width(), std::max(minimum.width(), screen.width()));
  const int h = std::clamp(stored.height(), minimum.height(), std::max(minimum.height(), screen.height()));
  int x = std::min(stored.x(), screen.x() + screen.width() - w);
  int y = std::min(stored.y(), screen.y() + screen.height() - h);
  x = std::max(x, screen.x());
  y = std::max(y, screen.y());
  return {x, y, w, h};
}

}  // namespace brivan::app
