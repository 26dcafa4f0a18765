// Colours as the window uses them: a 24-bit number with red in the low byte.
#pragma once

#include <QColor>

namespace brivan::widgets {

inline QColor TColor(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

// Colours the window uses by name.
inline constexpr int kWindowGrey = 5987163;   // grey 91
inline constexpr int kShaderGrey = 5197647;   // grey 79
inline constexpr int kListGrey = 4802889;     // grey 73
inline constexpr int kGridLineGrey = 4473924; // grey 68

}  // namespace brivan::widgets
