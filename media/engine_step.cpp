// The engine's frame steps: one picture forward or back from the one on
// screen while paused. Steps inside the pictures the step cache holds cost no
// decoding; the earlier-pictures thread decodes the group of pictures before
// them in the background, so that a step back over a keyframe finds its
// picture waiting too. What the cache cannot answer is an exact seek, as
// before. The steps' state, the cache and that thread are the frame
// stepper's (frame_stepper.h); these routines show and seek with it.
#include <algorithm>

#include "media/engine.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace brivan::media {

namespace {

// How long a picture is looked at, paused, before the pictures before it are
// read: seeks in a row (a drag along the seek bar) start no decoding.
constexpr double kLookSec = 0.15;

}  // namespace

void Engine::SignalDone(uint64_t id) {
  if (!id) return;
  {
    std::lock_guard lock(seekMu_);
    seekDoneId_ = std::max(seekDoneId_, id);
  }
  seekCv_.notify_all();
}

void Engine::StepBack(int pictures, uint64_t id, double now) {
  FrameStepper& s = stepper_;
  s.stepsPending = 0;
  s.FinishStep();
  // A step back still waiting for earlier pictures: this one goes on from
  // where that one was going.
  if (s.pendingBackSteps > 0) pictures += s.pendingBackSteps;
  s.pendingBackSteps = 0;
  s.pendingBackId = 0;
  if (hasVideo_ && seekIdInFlight_) {
    // A seek not yet shown: the steps go back from the picture it lands on
    // (its target may lie anywhere inside that picture's time).
    s.pendingBackSteps = pictures;
    s.pendingBackId = id;
    return;
  }
  if (!hasVideo_ || !lastShown_.frame || lastShown_.ptsUs <= 0) {
    s.stepIdInFlight = id;
    s.FinishStep();
    return;
  }
  if (!seekIdInFlight_ && shownSerial_ == videoq_.Serial() && StepBackCached(pictures, id, now)) {
    // Going back: the group before is read at once, without waiting for a look.
    s.steppedBack = true;
    s.lookingSince = now;
    return;
  }
  StepBackBySeek(pictures, lastShown_.ptsUs, id, now);
}

void Engine::StepBackBySeek(int pictures, int64_t fromUs, uint64_t id, double now) {
  ++stepper_.stepBackSeeks;
  // Exact: the seek decodes from the keyframe before and shows the picture
  // that starts before the one at `fromUs`, never the keyframe itself.
  const int64_t durUs = lastShown_.durationUs > 0 ? lastShown_.durationUs : 33333;
  // Half a picture before it: timestamps rounded to microseconds make "one
  // microsecond before" land on the shown picture again.
  StartSeek(std::max<int64_t>(0, fromUs - (pictures - 1) * durUs - durUs / 2), false, id, now);
  stepper_.steppedBack = true;
}

bool Engine::StepBackCached(int pictures, uint64_t id, double now) {
  CachedPicture p;
  int64_t at = lastShown_.ptsUs;
  int found = 0;
  while (found < pictures) {
    CachedPicture before;
    if (!stepper_.Cache().Before(at, &before)) break;
    FreeCachedPicture(&p);
    p = before;
    at = p.ptsUs;
    ++found;
  }
  if (found == pictures) {
    ShowCached(p, now);
    stepper_.stepIdInFlight = id;
    stepper_.FinishStep();
    ReportPosition(now, true);
    return true;
  }
  FreeCachedPicture(&p);
  // The earlier-pictures thread reads what is missing (asked for now if it
  // was not): the step waits for it rather than decoding the same twice.
  WantEarlierPictures();
  if (!stepper_.EarlierComing(at)) return false;
  stepper_.pendingBackSteps = pictures;
  stepper_.pendingBackId = id;
  return true;
}

void Engine::RetryBackStep(double now) {
  FrameStepper& s = stepper_;
  if (s.pendingBackSteps <= 0 || seekIdInFlight_) return;
  const int pictures = s.pendingBackSteps;
  const uint64_t id = s.pendingBackId;
  s.pendingBackSteps = 0;
  s.pendingBackId = 0;
  if (!lastShown_.frame || lastShown_.ptsUs <= 0) {  // the seek landed on the first picture
    s.stepIdInFlight = id;
    s.FinishStep();
    return;
  }
  if (StepBackCached(pictures, id, now)) return;
  // The earlier pictures could not be read: decoded by a seek after all.
  StepBackBySeek(pictures, lastShown_.ptsUs, id, now);
}

bool Engine::StepForward(double now) {
  QueuedFrame f;
  const int serial = videoq_.Serial();
  if (!frames_.Peek(&f) || f.serial != serial) return false;
  frames_.Pop(&f);
  stepper_.lookingSince = now;
  ShowFromQueue(f);
  extclk_.Set(f.ptsUs / 1e6, now, serial);
  PublishClock(f.ptsUs / 1e6, now);
  stepper_.steppedAhead = true;
  if (--stepper_.stepsPending <= 0) {
    stepper_.stepsPending = 0;
    stepper_.FinishStep();
  }
  ReportPosition(now, true);
  return true;
}

bool Engine::StepForwardCached(double now) {
  FrameStepper& s = stepper_;
  if (!lastShown_.frame || seekIdInFlight_) return false;
  CachedPicture p;
  if (s.Cache().After(lastShown_.ptsUs, &p)) {
    s.lookingSince = now;
    ShowCached(p, now);
    if (--s.stepsPending <= 0) {
      s.stepsPending = 0;
      s.FinishStep();
    }
    ReportPosition(now, true);
    return true;
  }
  if (s.pipelineHeadSerial != videoq_.Serial() || s.pipelineHeadUs == lastShown_.ptsUs) return false;
  // The decoder is ahead of the picture on screen (steps back came from the
  // cache) and the pictures between are no longer kept: on from the one on
  // screen by an exact seek.
  const int64_t durUs = lastShown_.durationUs > 0 ? lastShown_.durationUs : 33333;
  const int64_t target = lastShown_.ptsUs + s.stepsPending * durUs + durUs / 2;
  const uint64_t id = s.stepIdInFlight;
  s.stepIdInFlight = 0;
  StartSeek(target, false, id, now);
  return true;
}

void Engine::ShowCached(CachedPicture p, double now) {
  const int serial = videoq_.Serial();
  std::vector<QueuedFrame> out;
  FilterPicture(p.frame, p.ptsUs, p.durationUs, serial, &out);
  FreeCachedPicture(&p);
  if (out.empty()) return;
  // One picture in, one out: the picture adjustments keep the count.
  for (size_t i = 1; i < out.size(); ++i) FreeQueuedFrame(&out[i]);
  out[0].ptsUs = p.ptsUs;
  out[0].durationUs = p.durationUs;
  Show(out[0]);
  extclk_.Set(p.ptsUs / 1e6, now, serial);
  // Whoever follows stands on this picture too: played on before this
  // engine, it would otherwise run to the picture before the steps.
  PublishClock(p.ptsUs / 1e6, now);
  // The sound and the decoder stay where they were: play goes on from here
  // by a seek.
  stepper_.steppedAhead = true;
}

void Engine::ShowFromQueue(QueuedFrame f) {
  FrameStepper& s = stepper_;
  // The picture before it from the same decoder, when nothing lies between
  // (a machine too slow for the pictures skips some while playing).
  int64_t prevUs = INT64_MIN;
  if (s.pipelineHeadSerial == f.serial && s.pipelineHeadUs != INT64_MIN &&
      f.ptsUs - s.pipelineHeadUs <= s.pipelineHeadDurUs + s.pipelineHeadDurUs / 2)
    prevUs = s.pipelineHeadUs;
  s.pipelineHeadUs = f.ptsUs;
  s.pipelineHeadSerial = f.serial;
  s.pipelineHeadDurUs = f.durationUs > 0 ? f.durationUs : 33333;
  Show(f);
  // The look at a picture begins once it is on screen (a seek may take long).
  s.lookingSince = NowSec();
  if (!s.Cache().Wanted()) return;
  const AVFrame* decoded = f.source ? f.source : f.frame;
  if (AVFrame* kept = s.KeepPicture(decoded)) s.Cache().AddShown(f.serial, prevUs, {kept, f.ptsUs, f.durationUs});
}

void Engine::KeepShownPicture() {
  if (!hasVideo_ || !lastShown_.frame || shownSerial_ != videoq_.Serial()) return;
  const AVFrame* decoded = lastShown_.source ? lastShown_.source : lastShown_.frame;
  if (AVFrame* kept = stepper_.KeepPicture(decoded))
    stepper_.Cache().AddShown(lastShown_.serial, INT64_MIN, {kept, lastShown_.ptsUs, lastShown_.durationUs});
}

double Engine::EarlierDueIn(double now) {
  constexpr double kNothing = 3600;
  if (!paused_ || !hasVideo_ || !stepper_.Cache().Wanted()) return kNothing;
  const double looked = now - stepper_.lookingSince;
  if (!stepper_.steppedBack && looked < kLookSec) return kLookSec - looked;
  WantEarlierPictures();
  return kNothing;
}

void Engine::WantEarlierPictures() {
  if (!lastShown_.frame || seekIdInFlight_) return;
  stepper_.WantEarlier(lastShown_.ptsUs);
}

}  // namespace brivan::media
