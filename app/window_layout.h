// Where the main window's parts stand for a given client size: the
// arithmetic of a growing window, without widgets. At the smallest (and
// first) size, 1190x610 inside the border, every part stands where the
// window has always had it; a larger window gives the room to the two
// pictures, which keep their 16:9 shape, and the bars and the list follow.
#pragma once

#include <QRect>
#include <QSize>

namespace brivan::app {

// The window's smallest and first size, and its border (the client area
// lies inside it; a press on it resizes the frameless window).
inline constexpr int kWindowMinWidth = 1200, kWindowMinHeight = 620, kWindowBorder = 5;

struct WindowLayout {
  // Title bar (in the client area) and what stands in it (in the bar).
  QRect taskBar;
  int dirFileMaxWidth = 0;  // the clip's path, from its place at the left
  QRect status;             // the automatic step's note, after the path
  QRect clock;
  QRect maximize, minimize, close;

  // Top bar (in the client area); the picture button groups over each
  // picture's right end, and the swap and map buttons (in the bar).
  QRect top;
  int frontGroupX = 0, rearGroupX = 0;
  QPoint switchButton, mapButton;

  // The pictures (in the client area), as they stand unswapped.
  QRect front, rear;

  // The control area under the front picture (in the client area), its
  // shaded panel, the seek bar's strip, the seek bar, its clip-or-trip
  // switch and its time, and the transport box (each in its parent).
  QRect control, shader, seekStrip, seekBar, tripBarSwitch, timeStamp, box;
  // The sound group of the transport box (brightness, sound, volume, level
  // meters) is moved this far right of its first place, to the box's end.
  int soundShift = 0;

  // The clip list's area under the rear picture (in the client area) and the
  // list in it.
  QRect listArea, list;
};

// The layout for a client area of `client` (the window less its border).
// Smaller than the smallest size: the smallest size's layout.
WindowLayout LayoutForClient(QSize client);

// The client area of a window of `outer` size.
inline QSize ClientOfWindow(QSize outer) {
  return {outer.width() - 2 * kWindowBorder, outer.height() - 2 * kWindowBorder};
}

// Where a window of `size` stands, from its stored place `stored`, on a
// screen whose free area is `screen`: as stored when it fits there, else
// moved (and at most shrunk to the screen, never below `minimum`) until it
// does.
QRect FitOnScreen(const QRect& stored, const QRect& screen, QSize minimum);

}  // namespace brivan::app
