// Filter texts of the picture adjustments (see picture_filters.h).
#include "playback/picture_filters.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace brivan::playback {

// Example: 0.1f widens to 0.1000000014901161…, to_chars gives "1.00000001490116e-01", the digits
// become "100000001490116" with exponent -1, and the branch for negative exponents below yields
// "0.100000001490116".
std::string FilterNumber(float value) {
  const double v = value;  // the stored single, widened exactly
  // Catches -0 too, so no sign is written for it.
  if (v == 0) return "0";
  // Spelled out here because to_chars would write "inf" or "nan".
  if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
  // Fifteen significant digits, correctly rounded and free of the locale.
  char buf[64];
  // Fourteen digits after the point make fifteen significant ones; scientific form always puts the
  // exponent after an 'e', which the parsing below relies on.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  const std::string sci(buf, res.ptr);
  const size_t e = sci.find('e');
  const bool negative = sci[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  // atoi reads the exponent's sign and leading zeros, so "e-01" gives -1 and "e+00" gives 0.
  const int exponent = std::atoi(sci.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (negative) out += '-';
  // Very small or very large values use E notation: 2^-20 gives digits "95367431640625" with
  // exponent -7, written "9.5367431640625E-7".
  if (exponent < -5 || exponent >= 15) {
    out += digits[0];
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out.append("E").append(std::to_string(exponent));
  } else if (exponent < 0) {
    // 2^-9 gives digits "1953125" with exponent -3, so two zeros follow "0.": "0.001953125".
    out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  } else {
    // Exponent plus one is the count of whole digits: 12.5 gives "125" with whole 2, hence "12.5";
    // 100 gives "1" with whole 3, padded to "100".
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out.append(digits).append(whole - digits.size(), '0');
    } else {
      out.append(digits, 0, whole).append(".").append(digits, whole);
    }
  }
  return out;
}

float BrightnessOfPosition(int position) { return static_cast<float>(position / 10.0); }
float SaturationOfPosition(int position) { return static_cast<float>(position / 10.0); }
// Position 50 gives a hue of pi/2; the division happens in double before narrowing.
float HueOfPosition(int position) { return static_cast<float>(position / 100.0 * std::numbers::pi); }

std::string ColorFilterText(float brightness, float saturation, float hue) {
  return "hue=b=" + FilterNumber(brightness) + ":s=" + FilterNumber(saturation) + ":H=" + FilterNumber(hue);
}

// With the front magnifier, pointer (300, 200) gives (169·244/100, 127·244/100) = (412, 309); x
// 100 gives -7564/100 = -75, not -76.
CropCorner CropCornerAt(int x, int y, const Magnifier& m) {
  // Whole-number arithmetic: C++ division truncates toward zero, and the
  // factor has exactly two decimals.
  return {(x - m.offsetX) * m.factorPercent / 100, (y - m.offsetY) * m.factorPercent / 100};
}

// Corner values go in as computed, negative ones included.
std::string CropText(CropCorner corner) {
  return "crop=1/3*in_w:1/3*in_h:" + std::to_string(corner.x) + ":" + std::to_string(corner.y);
}

}  // namespace brivan::playback
