// A video decoder's picture memory, one mapping per picture (see
// picture_buffers.h).
#include "media/picture_buffers.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace brivan::media {

struct PictureBuffers::Shared {
  std::mutex mu;
  size_t keepReady = 0;                          // guarded by mu
  size_t readySize = 0;                          // guarded by mu: the size of the ready buffers
  std::vector<uint8_t*> ready;                   // guarded by mu
  std::unordered_map<const uint8_t*, size_t> out;  // guarded by mu: buffers out, by address, and their sizes
  size_t refs = 1;                               // guarded by mu: the owner and every buffer out
  bool ownerGone = false;                        // guarded by mu
};

namespace {

using Shared = PictureBuffers::Shared;

// Planes start on this boundary, and each has this much room after it (the
// decoders' block readers may look a little past a plane's end).
constexpr size_t kPlaneAlign = 64;
constexpr size_t kPlanePadding = 16 + kPlaneAlign;

void Unmap(uint8_t* data, size_t size) { munmap(data, size); }

// Let go by the last reference to a picture: ready for the next picture, or
// back to the system.
void Release(void* opaque, uint8_t* data) {
  auto* s = static_cast<Shared*>(opaque);
  size_t size = 0;
  bool keep = false, last = false;
  {
    std::lock_guard lock(s->mu);
    const auto it = s->out.find(data);
    if (it != s->out.end()) {
      size = it->second;
      s->out.erase(it);
    }
    keep = !s->ownerGone && size == s->readySize && s->ready.size() < s->keepReady;
    if (keep) s->ready.push_back(data);
    last = --s->refs == 0;
  }
  if (!keep && size) Unmap(data, size);
  if (last) delete s;
}

AVBufferRef* TakeBuffer(Shared* s, size_t size) {
  uint8_t* data = nullptr;
  std::vector<uint8_t*> stale;
  size_t staleSize = 0;
  {
    std::lock_guard lock(s->mu);
    if (size != s->readySize) {  // another picture size: the ready ones do not fit
      stale.swap(s->ready);
      staleSize = s->readySize;
      s->readySize = size;
    }
    if (!s->ready.empty()) {
      data = s->ready.back();
      s->ready.pop_back();
    }
  }
  for (uint8_t* p : stale) Unmap(p, staleSize);
  if (!data) {
    // Populated at once: one call rather than a fault per page as the
    // decoder writes the picture.
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mem == MAP_FAILED) return nullptr;
    data = static_cast<uint8_t*>(mem);
  }
  AVBufferRef* buf = av_buffer_create(data, size, Release, s, 0);
  if (!buf) {
    Unmap(data, size);
    return nullptr;
  }
  std::lock_guard lock(s->mu);
  s->out.emplace(data, size);
  ++s->refs;
  return buf;
}

int GetPicture(AVCodecContext* ctx, AVFrame* frame, int flags) {
  auto* s = static_cast<Shared*>(ctx->opaque);
  const auto fmt = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
  if (!s || ctx->hw_frames_ctx || ctx->codec_type != AVMEDIA_TYPE_VIDEO || !desc ||
      (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)))
    return avcodec_default_get_buffer2(ctx, frame, flags);
  // The decoder's own padding and line alignment, as FFmpeg's pool lays a
  // picture out: the width grows until every plane's line is aligned.
  int w = frame->width, h = frame->height;
  int lineAlign[AV_NUM_DATA_POINTERS];
  avcodec_align_dimensions2(ctx, &w, &h, lineAlign);
  int linesize[4] = {};
  for (int tries = 0;; ++tries) {
    if (tries > 16 || av_image_fill_linesizes(linesize, fmt, w) < 0)
      return avcodec_default_get_buffer2(ctx, frame, flags);
    w += w & ~(w - 1);
    bool unaligned = false;
    for (int i = 0; i < 4; ++i) unaligned |= lineAlign[i] > 0 && linesize[i] % lineAlign[i] != 0;
    if (!unaligned) break;
  }
  ptrdiff_t lines[4];
  for (int i = 0; i < 4; ++i) lines[i] = linesize[i];
  size_t planeSize[4] = {};
  if (av_image_fill_plane_sizes(planeSize, fmt, h, lines) < 0) return avcodec_default_get_buffer2(ctx, frame, flags);
  size_t offset[4] = {};
  size_t total = 0;
  for (int i = 0; i < 4; ++i) {
    if (!planeSize[i]) continue;
    offset[i] = total;
    total += (planeSize[i] + kPlanePadding + kPlaneAlign - 1) / kPlaneAlign * kPlaneAlign;
  }
  AVBufferRef* buf = TakeBuffer(s, total);
  if (!buf) return AVERROR(ENOMEM);
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    const bool plane = i < 4 && planeSize[i];
    frame->data[i] = plane ? buf->data + offset[i] : nullptr;
    frame->linesize[i] = plane ? linesize[i] : 0;
  }
  frame->extended_data = frame->data;
  // One buffer for every plane of the picture.
  frame->buf[0] = buf;
  return 0;
}

}  // namespace

PictureBuffers::PictureBuffers(size_t keepReady) : shared_(new Shared) {
  std::lock_guard lock(shared_->mu);
  shared_->keepReady = keepReady;
}

PictureBuffers::~PictureBuffers() {
  std::vector<uint8_t*> ready;
  size_t size;
  bool last;
  {
    std::lock_guard lock(shared_->mu);
    shared_->ownerGone = true;
    ready.swap(shared_->ready);
    size = shared_->readySize;
    last = --shared_->refs == 0;
  }
  for (uint8_t* p : ready) Unmap(p, size);
  if (last) delete shared_;
}

void PictureBuffers::SetKeepReady(size_t keepReady) {
  std::vector<uint8_t*> extra;
  size_t size;
  {
    std::lock_guard lock(shared_->mu);
    shared_->keepReady = keepReady;
    while (shared_->ready.size() > keepReady) {
      extra.push_back(shared_->ready.back());
      shared_->ready.pop_back();
    }
    size = shared_->readySize;
  }
  for (uint8_t* p : extra) Unmap(p, size);
}

void PictureBuffers::Attach(AVCodecContext* ctx) {
  if (!ctx->codec || !(ctx->codec->capabilities & AV_CODEC_CAP_DR1)) return;
  ctx->opaque = shared_;
  ctx->get_buffer2 = GetPicture;
}

bool PictureBuffers::Owns(const AVFrame* frame) const {
  if (!frame || !frame->buf[0] || frame->buf[1]) return false;
  std::lock_guard lock(shared_->mu);
  return shared_->out.count(frame->buf[0]->data) != 0;
}

size_t PictureBuffers::Mapped() const {
  std::lock_guard lock(shared_->mu);
  return shared_->out.size() + shared_->ready.size();
}

}  // namespace brivan::media
