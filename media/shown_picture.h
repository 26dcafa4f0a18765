// A picture a player showed, as the camera recorded it: the decoded frame at
// the stream's full resolution, before the picture adjustments (colour,
// mirror, upside-down, magnifier) and before the scaling to the panel. The
// caller holds its own reference, so the player goes on meanwhile; converting
// it may happen on any thread.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
struct AVFrame;
}

namespace brivan::media {

class ShownPicture {
 public:
  ShownPicture() = default;
  // Takes a new reference to `frame` (nothing when it is null).
  ShownPicture(const AVFrame* frame, int64_t ptsUs);
  ~ShownPicture();
  ShownPicture(ShownPicture&& other) noexcept;
  ShownPicture& operator=(ShownPicture&& other) noexcept;
  ShownPicture(const ShownPicture&) = delete;
  ShownPicture& operator=(const ShownPicture&) = delete;

  bool Empty() const { return frame_ == nullptr; }
  int Width() const;
  int Height() const;
  int64_t PtsUs() const { return ptsUs_; }

  // The picture as 24-bit RGB rows of 3 x Width() bytes, top row first, in
  // the colours the panel shows. False (rgb emptied) when it is empty or
  // cannot be converted.
  bool ToRgb24(std::vector<uint8_t>* rgb) const;

 private:
  AVFrame* frame_ = nullptr;
  int64_t ptsUs_ = 0;
};

}  // namespace brivan::media
