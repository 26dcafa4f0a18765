// The texts the picture adjustments hand to the players: numbers as the
// filters receive them, the colour filter and the magnifier's crop. No widgets.
#pragma once

#include <string>

namespace brivan::playback {

// A single-precision value as written into filter texts and commands: up to
// 15 significant digits of the stored value, full stop as separator, general
// format (0.1f -> "0.100000001490116", 1 -> "1", 1e-6 -> "1E-6").
std::string FilterNumber(float value);

// The adjustment values of the three slider positions (-100..100).
float BrightnessOfPosition(int position);  // position / 10
float SaturationOfPosition(int position);  // position / 10
float HueOfPosition(int position);         // position / 100 * pi, radians

// "hue=b=<brightness>:s=<saturation>:H=<hue>": all three values in the one
// text, so a rebuilt chain keeps what the sliders show.
std::string ColorFilterText(float brightness, float saturation, float hue);

// The magnifier of one picture: where the pointer's client position maps to
// the crop's corner in frame pixels, and how far the pointer jumps from the
// button onto the picture when the magnifier is switched on.
struct Magnifier {
  int offsetX, offsetY;
  int factorPercent;  // frame pixels per hundred panel pixels
  int jumpX, jumpY;
};
inline constexpr Magnifier kFrontMagnifier{131, 73, 244, -250, 230};
inline constexpr Magnifier kRearMagnifier{91, 51, 234, -125, 160};

// The crop's corner in frame pixels for the pointer at (x, y) of the panel:
// cx = trunc((x - offsetX) * factor), likewise cy, truncated toward zero.
// Offsets outside the frame are kept as computed.
struct CropCorner {
  int x = 0, y = 0;
  bool operator==(const CropCorner&) const = default;
};
CropCorner CropCornerAt(int x, int y, const Magnifier& m);

// "crop=1/3*in_w:1/3*in_h:<cx>:<cy>": a third of the picture from the corner.
std::string CropText(CropCorner corner);
inline std::string CropText(int x, int y, const Magnifier& m) { return CropText(CropCornerAt(x, y, m)); }

}  // namespace brivan::playback
