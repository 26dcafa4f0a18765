// The engine's picture on screen: showing a picture, handing out a reference
// to it, filtering it again when the filter text changed (paused too) and
// drawing it again. Control thread, except GrabShown.
#include "media/engine.h"

#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace brivan::media {

void Engine::Show(QueuedFrame& f) {
  // Filtered before the text changed (decoded ahead, or waiting in the
  // queue): the picture goes out as the text is now, so that a tool turned
  // off leaves no trace on the pictures after the change.
  Refilter(&f);
  {
    std::lock_guard lock(shownMu_);
    FreeQueuedFrame(&lastShown_);
    lastShown_ = f;
  }
  SetPositionUnlessSought(f.ptsUs);
  std::lock_guard lock(sinkMu_);
  if (sink_) converter_.Present(*sink_, f.frame, f.ptsUs);
}

ShownPicture Engine::GrabShown() {
  // A new reference only: the decoder's buffer is shared, not copied, so
  // the control thread waits on the lock no longer than that takes.
  std::lock_guard lock(shownMu_);
  return ShownPicture(lastShown_.source ? lastShown_.source : lastShown_.frame, lastShown_.ptsUs);
}

bool Engine::Refilter(QueuedFrame* f) {
  if (!f->frame || f->filterVersion == filterVersion_.load()) return false;
  AVFrame* decoded = f->source ? f->source : f->frame;
  std::vector<QueuedFrame> out;
  FilterPicture(decoded, f->ptsUs, f->durationUs, f->serial, &out);
  if (out.empty()) return false;
  // One picture in, one out: the picture adjustments keep the count.
  for (size_t i = 1; i < out.size(); ++i) FreeQueuedFrame(&out[i]);
  out[0].ptsUs = f->ptsUs;
  out[0].durationUs = f->durationUs;
  FreeQueuedFrame(f);
  *f = out[0];
  return true;
}

void Engine::RefilterShown() {
  if (!hasVideo_ || !lastShown_.frame || seekIdInFlight_ || stepper_.stepsPending > 0 ||
      shownSerial_ != videoq_.Serial())
    return;
  // The new picture is made beside the shown one, which stays whole for
  // GrabShown until it is replaced under the lock.
  QueuedFrame f;
  {
    std::lock_guard lock(shownMu_);
    f = lastShown_;
    f.frame = av_frame_clone(lastShown_.frame);
    f.source = lastShown_.source ? av_frame_clone(lastShown_.source) : nullptr;
  }
  if (!f.frame || !Refilter(&f)) {
    FreeQueuedFrame(&f);
    return;
  }
  {
    std::lock_guard lock(shownMu_);
    FreeQueuedFrame(&lastShown_);
    lastShown_ = f;
  }
  Redraw();
}

void Engine::Redraw() {
  if (!lastShown_.frame) return;
  std::lock_guard lock(sinkMu_);
  if (sink_) converter_.Present(*sink_, lastShown_.frame, lastShown_.ptsUs);
}

}  // namespace brivan::media
