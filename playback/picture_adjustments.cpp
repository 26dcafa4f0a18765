// The filter text of one picture's adjustments (see picture_adjustments.h).
#include "playback/picture_adjustments.h"

namespace brivan::playback {

std::string FilterText(const PictureAdjustments& a) {
  std::string text;
  const auto add = [&text](const std::string& part) {
    if (!text.empty()) text += ',';
    text += part;
  };
  if (a.mirror) add("hflip");
  if (a.upsideDown) add("vflip");
  if (a.magnifier && a.crop) add(CropText(*a.crop));
  if (!a.ColoursNeutral()) add(ColorFilterText(a.brightness, a.saturation, a.hue));
  return text;
}

}  // namespace brivan::playback
