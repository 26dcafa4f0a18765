// The button pictures, drawn rather than loaded: two image lists whose index
// numbers say which look a button has (3 play, 4 pause, 8 sound, 9 muted, ...).
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace brivan::widgets {

enum class ImageList { kFirst = 1, kSecond = 2 };

// Draws picture `index` of `list` into `rect`. Unknown indices draw nothing.
void DrawGlyph(QPainter& p, ImageList list, int index, const QRectF& rect, const QColor& color);

// Pictures of the first list that buttons without a picture of their own use.
namespace glyph {
inline constexpr int kClose = 0, kMinimize = 1, kPlay = 3, kPause = 4, kPrevious = 5, kStop = 6, kNext = 7,
                     kSound = 8, kMuted = 9, kMaximize = 10, kRestoreWindow = 11, kSwitch = 12, kMap = 13,
                     kBright = 14, kEvidence = 15;
// Second list.
inline constexpr int kFullScreen = 8, kFlipLeftRight = 9, kFlipUpDown = 10, kSave = 11, kZoom = 16, kZoomOn = 17,
                     kStills = 20;
}  // namespace glyph

}  // namespace brivan::widgets
