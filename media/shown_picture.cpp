// Holding and converting a shown picture (see shown_picture.h).
#include "media/shown_picture.h"

#include <new>
#include <utility>

#include "media/picture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace brivan::media {

// Keeps one reference to a decoded frame together with its time, hands it on by move and never
// copies it, and converts it on request to packed RGB24 at its own size with libswscale. A frame
// with no width or height is not kept, so the picture stays empty.
ShownPicture::ShownPicture(const AVFrame* frame, int64_t ptsUs) : ptsUs_(ptsUs) {
  if (frame && frame->width > 0 && frame->height > 0) frame_ = av_frame_clone(frame);
}

ShownPicture::~ShownPicture() { av_frame_free(&frame_); }

// The moved-from picture is left without a frame, so its destructor frees nothing.
ShownPicture::ShownPicture(ShownPicture&& other) noexcept
    : frame_(std::exchange(other.frame_, nullptr)), ptsUs_(other.ptsUs_) {}

ShownPicture& ShownPicture::operator=(ShownPicture&& other) noexcept {
  // Without this check a self-move would free the frame before taking it back.
  if (this != &other) {
    av_frame_free(&frame_);
    frame_ = std::exchange(other.frame_, nullptr);
    ptsUs_ = other.ptsUs_;
  }
  return *this;
}

int ShownPicture::Width() const { return frame_ ? frame_->width : 0; }
int ShownPicture::Height() const { return frame_ ? frame_->height : 0; }

bool ShownPicture::ToRgb24(std::vector<uint8_t>* rgb) const {
  // Emptied first, so every early false return leaves `rgb` empty.
  rgb->clear();
  if (!frame_) return false;
  const int w = frame_->width, h = frame_->height;
  SwsContext* c = sws_alloc_context();
  if (!c) return false;
  av_opt_set_int(c, "srcw", w, 0);
  av_opt_set_int(c, "srch", h, 0);
  av_opt_set_int(c, "src_format", frame_->format, 0);
  av_opt_set_int(c, "dstw", w, 0);
  av_opt_set_int(c, "dsth", h, 0);
  av_opt_set_int(c, "dst_format", AV_PIX_FMT_RGB24, 0);
  // Same size: only the chroma is interpolated, at full quality.
  av_opt_set_int(c, "sws_flags", SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, 0);
  bool ok = sws_init_context(c, nullptr, nullptr) >= 0;
  if (ok) {
    const PictureColors colors = ColorsOf(frame_);
    // Source coefficients and range come from the frame; the output uses default coefficients at
    // full range, and brightness 0 with contrast and saturation 1<<16 (1.0 in 16.16 fixed point)
    // leave the picture unchanged.
    sws_setColorspaceDetails(c, sws_getCoefficients(colors.colorspace), colors.fullRange,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    try {
      // Room past the last row: some converters write whole blocks of pixels.
      rgb->resize(static_cast<size_t>(w) * 3 * static_cast<size_t>(h) + 64);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (ok) {
    uint8_t* dst[4] = {rgb->data(), nullptr, nullptr, nullptr};
    // Packed rows with no padding: 1920 pixels wide gives 5760 bytes a row.
    const int dstStride[4] = {w * 3, 0, 0, 0};
    ok = sws_scale(c, frame_->data, frame_->linesize, 0, h, dst, dstStride) == h;
  }
  sws_freeContext(c);
  // Trimmed to the exact size, dropping the 64-byte margin: 1920 x 1080 gives 6,220,800 bytes.
  if (ok)
    rgb->resize(static_cast<size_t>(w) * 3 * static_cast<size_t>(h));
  else
    rgb->clear();
  return ok;
}

}  // namespace brivan::media
