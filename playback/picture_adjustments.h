// One picture's adjustments (front or rear): colour, mirror, upside-down and
// the magnifier's crop, and the one filter text they make together. The
// window keeps one per picture and hands its text to that picture's player
// whole, so that no tool replaces another's work. No widgets.
#pragma once

#include <optional>
#include <string>

#include "playback/picture_filters.h"

namespace brivan::playback {

struct PictureAdjustments {
  // The colour sliders' values (see picture_filters.h); the neutral ones
  // leave the colours as the camera recorded them.
  float brightness = 0.0f;
  float saturation = 1.0f;
  float hue = 0.0f;
  bool mirror = false;      // left and right exchanged
  bool upsideDown = false;  // top and bottom exchanged
  bool magnifier = false;   // switched on (its button shows it)
  // Where the magnifier crops, once the pointer has been over the picture
  // since it was switched on.
  std::optional<CropCorner> crop;

  bool ColoursNeutral() const { return brightness == 0.0f && saturation == 1.0f && hue == 0.0f; }
  bool operator==(const PictureAdjustments&) const = default;
};

// The filter text of a picture's adjustments: "hflip", "vflip", the crop,
// then the colour filter, each only when it changes something, joined by
// commas; "" when nothing does. The crop comes after the turns: the pointer
// chooses the part on the picture as the panel shows it.
std::string FilterText(const PictureAdjustments& a);

}  // namespace brivan::playback
