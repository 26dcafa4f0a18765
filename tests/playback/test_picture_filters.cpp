// The picture adjustments' texts: numbers, colour filter, magnifier crop, and
// the one text a picture's adjustments make together.
#include <gtest/gtest.h>

#include <numbers>

#include "playback/picture_adjustments.h"
#include "playback/picture_filters.h"

using namespace brivan::playback;

// The cases are the single widened to double and printed with 15 significant digits: 0.1f is
// stored as 0.100000001490116…, and trailing zeros are dropped. -0 prints "0". Fixed notation
// holds down to 1e-5; below that it is scientific with "E", no plus sign and no padded exponent.
// 0.00001f is stored just under 1e-5, so it goes scientific. 123456789 becomes the nearest single,
// 123456792.
TEST(PictureFilters, NumbersAreFifteenDigitsOfTheStoredSingle) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.100000001490116"},
      {-0.1f, "-0.100000001490116"},
      {1.0f, "1"},
      {10.0f, "10"},
      {-2.5f, "-2.5"},
      {0.0f, "0"},
      {-0.0f, "0"},
      {static_cast<float>(std::numbers::pi / 2), "1.57079637050629"},
      {static_cast<float>(-std::numbers::pi), "-3.14159274101257"},
      {0.00002f, "0.0000199999994947575"},  // fixed down to 1e-5 ...
      {0.00001f, "9.99999974737875E-6"},    // ... (the single lies just below) scientific under it
      {123456789.0f, "123456792"},
      {1e15f, "999999986991104"},
      {1e16f, "1.00000002725642E16"},
  };
  for (const Case& c : cases) EXPECT_EQ(FilterNumber(c.value), c.text) << c.text;
}

// Traced from the cases: brightness and saturation are position / 10 (1 → 0.1, -25 → -2.5), and
// hue is position × π / 100 (50 → π/2), each then printed by FilterNumber.
TEST(PictureFilters, SliderPositionsGiveTheColourText) {
  struct Case {
    int bright, sat, hue;
    const char* text;
  } cases[] = {
      {0, 10, 0, "hue=b=0:s=1:H=0"},
      {1, 10, 50, "hue=b=0.100000001490116:s=1:H=1.57079637050629"},
      {-100, -25, -100, "hue=b=-10:s=-2.5:H=-3.14159274101257"},
      {100, 100, 100, "hue=b=10:s=10:H=3.14159274101257"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorFilterText(BrightnessOfPosition(c.bright), SaturationOfPosition(c.sat), HueOfPosition(c.hue)),
              c.text);
}

// The expected offsets fit (x − 131, y − 73) × 2.44 for the front and (x − 91, y − 51) × 2.34 for
// the rear, cut toward zero. For example, (10 − 131) × 2.44 = −295.24 gives −295.
TEST(PictureFilters, CropFollowsThePointerAndTruncatesTowardZero) {
  struct Case {
    int x, y;
    const Magnifier* m;
    const char* text;
  } cases[] = {
      {131, 73, &kFrontMagnifier, "crop=1/3*in_w:1/3*in_h:0:0"},
      {10, 10, &kFrontMagnifier, "crop=1/3*in_w:1/3*in_h:-295:-153"},  // -295.24, -153.72
      {156, 74, &kFrontMagnifier, "crop=1/3*in_w:1/3*in_h:61:2"},      // 25 * 2.44 is exactly 61
      {699, 392, &kFrontMagnifier, "crop=1/3*in_w:1/3*in_h:1385:778"},
      {91, 51, &kRearMagnifier, "crop=1/3*in_w:1/3*in_h:0:0"},
      {191, 50, &kRearMagnifier, "crop=1/3*in_w:1/3*in_h:234:-2"},     // -2.34 toward zero
  };
  for (const Case& c : cases) EXPECT_EQ(CropText(c.x, c.y, *c.m), c.text) << c.x << "," << c.y;
}

TEST(PictureAdjustments, EveryToolOfAPictureGoesIntoItsOneTextAndANeutralOneLeavesNoTrace) {
  const float two = BrightnessOfPosition(20), grey = SaturationOfPosition(0), half = HueOfPosition(50);
  // The same point as the 61:2 crop case above, so the "everything" text must carry crop offsets
  // 61:2.
  const CropCorner corner = CropCornerAt(156, 74, kFrontMagnifier);
  // Starts from a default PictureAdjustments and applies one change, so each case lists only what
  // differs from neutral.
  const auto with = [](auto change) {
    PictureAdjustments a;
    change(a);
    return a;
  };
  struct Case {
    const char* what;
    PictureAdjustments a;
    const char* text;
  } cases[] = {
      {"nothing", {}, ""},
      {"mirror", with([](auto& a) { a.mirror = true; }), "hflip"},
      {"upside-down", with([](auto& a) { a.upsideDown = true; }), "vflip"},
      {"both turns", with([](auto& a) { a.mirror = a.upsideDown = true; }), "hflip,vflip"},
      {"brightness", with([&](auto& a) { a.brightness = two; }), "hue=b=2:s=1:H=0"},
      {"grey", with([&](auto& a) { a.saturation = grey; }), "hue=b=0:s=0:H=0"},
      {"hue", with([&](auto& a) { a.hue = half; }), "hue=b=0:s=1:H=1.57079637050629"},
      // Brightness keeps the mirror, and the mirror keeps the brightness.
      {"mirror and brightness", with([&](auto& a) { a.mirror = true, a.brightness = two; }), "hflip,hue=b=2:s=1:H=0"},
      {"everything",
       with([&](auto& a) {
         // The crop appears only when the magnifier is on and a corner is set; the last cases
         // check each one alone.
         a.mirror = a.upsideDown = a.magnifier = true;
         a.crop = corner;
         a.brightness = two;
       }),
       "hflip,vflip,crop=1/3*in_w:1/3*in_h:61:2,hue=b=2:s=1:H=0"},
      // The magnifier crops once the pointer has chosen a part, and only while on.
      {"magnifier on, pointer not yet over the picture", with([](auto& a) { a.magnifier = true; }), ""},
      {"magnifier off after cropping", with([&](auto& a) { a.crop = corner; }), ""},
      {"colours back at neutral", with([&](auto& a) { a.brightness = BrightnessOfPosition(0); a.saturation = SaturationOfPosition(10); }), ""},
  };
  // The parts join with commas in a fixed order: hflip, vflip, crop, hue. Brightness position 0
  // and saturation position 10 are neutral and add no hue text.
  for (const Case& c : cases) EXPECT_EQ(FilterText(c.a), c.text) << c.what;
}
