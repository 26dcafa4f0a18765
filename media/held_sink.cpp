// Holding a clip's first picture until the clip takes over (see held_sink.h).
#include "media/held_sink.h"

#include <cstring>

namespace brivan::media {

void HeldVideoSink::TargetSize(int& width, int& height) { target_->TargetSize(width, height); }

bool HeldVideoSink::BeginFrame(int width, int height, PictureBuffer& out) {
  // Still held when released, so the target's own frame is also drawn under mu_ and Release()
  // cannot run between a BeginFrame and its EndFrame.
  mu_.lock();  // released in EndFrame: Release() never copies a half-filled picture
  inFrame_ = true;
  if (released_) return target_->BeginFrame(width, height, out);
  // Only the newest picture is held, 4 bytes a pixel with no row padding: a 640 x 360 picture
  // takes 921,600 bytes and a stride of 2,560.
  picture_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  width_ = width;
  height_ = height;
  out.data = picture_.data();
  out.stride = width * 4;
  out.width = width;
  out.height = height;
  return true;
}

void HeldVideoSink::EndFrame(int64_t ptsUs) {
  // EndFrame also comes without a BeginFrame (nothing to draw at 0 x 0).
  if (!inFrame_) mu_.lock();
  inFrame_ = false;
  if (released_) {
    target_->EndFrame(ptsUs);
  } else {
    // Set only here, once the picture is whole, so Holding() never reports a half-drawn picture.
    heldPts_ = ptsUs;
  }
  mu_.unlock();
}

void HeldVideoSink::Clear() {
  std::lock_guard lock(mu_);
  if (released_) {
    target_->Clear();
    return;
  }
  picture_.clear();
  width_ = height_ = 0;
  heldPts_ = kNone;
}

void HeldVideoSink::SetResizeNotifier(void (*notify)(void*), void* context) {
  std::lock_guard lock(mu_);
  if (released_) {
    target_->SetResizeNotifier(notify, context);
    return;
  }
  notify_ = notify;
  notifyContext_ = context;
}

void HeldVideoSink::Release() {
  std::lock_guard lock(mu_);
  if (released_) return;
  released_ = true;
  // A notifier given while holding reaches the target only now, and is passed even when no picture
  // is held.
  target_->SetResizeNotifier(notify_, notifyContext_);
  const int64_t pts = heldPts_.load();
  if (pts == kNone) return;
  PictureBuffer buf;
  // When nothing was drawn or the target refuses the size, the target still gets EndFrame with the
  // held time.
  if (width_ > 0 && height_ > 0 && target_->BeginFrame(width_, height_, buf)) {
    // Rows are copied one by one because the target's stride may be wider than width_ * 4.
    for (int y = 0; y < height_; ++y)
      std::memcpy(buf.data + static_cast<size_t>(y) * buf.stride, picture_.data() + static_cast<size_t>(y) * width_ * 4,
                  static_cast<size_t>(width_) * 4);
  }
  target_->EndFrame(pts);
  // Assigning an empty vector gives the held picture's memory back, which clear() would keep.
  picture_ = {};
}

}  // namespace brivan::media
