// Converting a decoded picture for the screen: fitted into the sink's area
// with its aspect ratio kept, scaled to that size (a bilinear filter making
// it smaller, bicubic making it larger) and converted to 32-bit RGB, once per
// shown picture.
#pragma once

#include <cstdint>

#include "media/video_sink.h"

extern "C" {
struct AVFrame;
struct SwsContext;
}

namespace brivan::media {

// The largest width x height with the picture's display aspect ratio that
// fits into target (at least 1 x 1). sarNum/sarDen 0: square pixels.
void FitPicture(int frameW, int frameH, int sarNum, int sarDen, int targetW, int targetH, int* outW, int* outH);

// How a picture's colours are read: its matrix (an SWS_CS_ value) and
// whether it uses the full range of values. Pictures without a stated
// matrix: HD ones are BT.709, smaller ones BT.601.
struct PictureColors {
  int colorspace;
  int fullRange;
};
PictureColors ColorsOf(const AVFrame* frame);

// The swscale filter for a picture of srcW x srcH shown at dstW x dstH, and
// its name as the ffmpeg tool's scale filter takes it.
int ScaleFlags(int srcW, int srcH, int dstW, int dstH);
const char* ScaleFilterName(int srcW, int srcH, int dstW, int dstH);

// Owned by the presenting thread.
class PictureConverter {
 public:
  PictureConverter() = default;
  ~PictureConverter();
  PictureConverter(const PictureConverter&) = delete;
  PictureConverter& operator=(const PictureConverter&) = delete;

  // Shows `frame` through `sink` (converting only when the sink has an area).
  void Present(VideoSink& sink, const AVFrame* frame, int64_t ptsUs);

 private:
  bool Prepare(const AVFrame* frame, int dstW, int dstH);

  // Two passes: scaling in YUV, then converting at the final size. swscale's
  // converter to packed RGB is fast only unscaled (about a quarter of the
  // time of doing both at once).
  SwsContext* scale_ = nullptr;
  SwsContext* convert_ = nullptr;
  AVFrame* scaled_ = nullptr;
  // The RGB picture before it goes to the sink: swscale's fast converters
  // write whole blocks of pixels, past the end of a row of any width, so they
  // get a padded frame of their own rather than the sink's buffer.
  AVFrame* rgb_ = nullptr;
  int srcW_ = 0, srcH_ = 0, srcFormat_ = -1, dstW_ = 0, dstH_ = 0, colorspace_ = -1, range_ = -1;
};

}  // namespace brivan::media
