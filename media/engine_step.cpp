// The engine's frame steps: one picture forward or back from the one on
// screen while paused. Steps inside the pictures the step cache holds cost no
// decoding; the earlier-pictures thread decodes the group of pictures before
// them in the background, so that a step back over a keyframe finds its
// picture waiting too. What the cache cannot answer is an exact seek, as
// before.
#include <algorithm>

#include "media/engine.h"
#include "media/ff_container.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace brivan::media {

namespace {

// Pictures wanted before the one on screen: a group of pictures of the
// camera's clips (one keyframe a second at 30 pictures a second).
constexpr int kWantBefore = 30;
// The most one background run keeps (its last pictures) for a clip with
// longer groups.
constexpr size_t kRunMax = 30;
// How long a picture is looked at, paused, before the pictures before it are
// read: seeks in a row (a drag along the seek bar) start no decoding.
constexpr double kLookSec = 0.15;
struct ThreadCounter {
  ThreadCounter() { ++Engine::runningThreads; }
  ~ThreadCounter() { --Engine::runningThreads; }
};

}  // namespace

void Engine::SignalDone(uint64_t id) {
  if (!id) return;
  {
    std::lock_guard lock(seekMu_);
    seekDoneId_ = std::max(seekDoneId_, id);
  }
  seekCv_.notify_all();
}

void Engine::DropPendingBackStep() {
  pendingBackSteps_ = 0;
  SignalDone(pendingBackId_);
  pendingBackId_ = 0;
}

void Engine::StepBack(int pictures, uint64_t id, double now) {
  stepsPending_ = 0;
  StepDone();
  // A step back still waiting for earlier pictures: this one goes on from
  // where that one was going.
  if (pendingBackSteps_ > 0) pictures += pendingBackSteps_;
  pendingBackSteps_ = 0;
  pendingBackId_ = 0;
  if (!hasVideo_ || !lastShown_.frame || lastShown_.ptsUs <= 0) {
    stepIdInFlight_ = id;
    StepDone();
    return;
  }
  if (!seekIdInFlight_ && shownSerial_ == videoq_.Serial() && StepBackCached(pictures, id, now)) {
    // Going back: the group before is read at once, without waiting for a look.
    steppedBack_ = true;
    lookingSince_ = now;
    return;
  }
  ++stepBackSeeks_;
  // Exact: the seek decodes from the keyframe before and shows the picture
  // that starts before the one on screen, never the keyframe itself.
  const int64_t durUs = lastShown_.durationUs > 0 ? lastShown_.durationUs : 33333;
  const int64_t base = seekIdInFlight_ ? currentPosUs_.load() : lastShown_.ptsUs;
  // Half a picture before it: timestamps rounded to microseconds make "one
  // microsecond before" land on the shown picture again.
  StartSeek(std::max<int64_t>(0, base - (pictures - 1) * durUs - durUs / 2), false, id, now);
  steppedBack_ = true;
}

bool Engine::StepBackCached(int pictures, uint64_t id, double now) {
  CachedPicture p;
  int64_t at = lastShown_.ptsUs;
  int found = 0;
  while (found < pictures) {
    CachedPicture before;
    if (!stepCache_.Before(at, &before)) break;
    FreeCachedPicture(&p);
    p = before;
    at = p.ptsUs;
    ++found;
  }
  if (found == pictures) {
    ShowCached(p, now);
    stepIdInFlight_ = id;
    StepDone();
    ReportPosition(now, true);
    return true;
  }
  FreeCachedPicture(&p);
  // The earlier-pictures thread reads what is missing (asked for now if it
  // was not): the step waits for it rather than decoding the same twice.
  WantEarlierPictures();
  bool coming;
  {
    std::lock_guard lock(earlierMu_);
    const int serial = stepCache_.Serial();
    coming = (earlierWanted_.serial == serial && earlierWanted_.beforeUs == at) ||
             (earlierRunning_.serial == serial && earlierRunning_.beforeUs == at);
  }
  if (!coming) return false;
  pendingBackSteps_ = pictures;
  pendingBackId_ = id;
  return true;
}

void Engine::RetryBackStep(double now) {
  if (pendingBackSteps_ <= 0) return;
  const int pictures = pendingBackSteps_;
  const uint64_t id = pendingBackId_;
  pendingBackSteps_ = 0;
  pendingBackId_ = 0;
  if (StepBackCached(pictures, id, now)) return;
  // The earlier pictures could not be read: decoded by a seek after all.
  ++stepBackSeeks_;
  const int64_t durUs = lastShown_.durationUs > 0 ? lastShown_.durationUs : 33333;
  StartSeek(std::max<int64_t>(0, lastShown_.ptsUs - (pictures - 1) * durUs - durUs / 2), false, id, now);
}

bool Engine::StepForward(double now) {
  QueuedFrame f;
  const int serial = videoq_.Serial();
  if (!frames_.Peek(&f) || f.serial != serial) return false;
  frames_.Pop(&f);
  lookingSince_ = now;
  ShowFromQueue(f);
  extclk_.Set(f.ptsUs / 1e6, now, serial);
  steppedAhead_ = true;
  if (--stepsPending_ <= 0) {
    stepsPending_ = 0;
    StepDone();
  }
  ReportPosition(now, true);
  return true;
}

bool Engine::StepForwardCached(double now) {
  if (!lastShown_.frame || seekIdInFlight_) return false;
  CachedPicture p;
  if (stepCache_.After(lastShown_.ptsUs, &p)) {
    lookingSince_ = now;
    ShowCached(p, now);
    if (--stepsPending_ <= 0) {
      stepsPending_ = 0;
      StepDone();
    }
    ReportPosition(now, true);
    return true;
  }
  if (pipelineHeadSerial_ != videoq_.Serial() || pipelineHeadUs_ == lastShown_.ptsUs) return false;
  // The decoder is ahead of the picture on screen (steps back came from the
  // cache) and the pictures between are no longer kept: on from the one on
  // screen by an exact seek.
  const int64_t durUs = lastShown_.durationUs > 0 ? lastShown_.durationUs : 33333;
  const int64_t target = lastShown_.ptsUs + stepsPending_ * durUs + durUs / 2;
  const uint64_t id = stepIdInFlight_;
  stepIdInFlight_ = 0;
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
  // The sound and the decoder stay where they were: play goes on from here
  // by a seek.
  steppedAhead_ = true;
}

void Engine::ShowFromQueue(QueuedFrame f) {
  // The picture before it from the same decoder, when nothing lies between
  // (a machine too slow for the pictures skips some while playing).
  int64_t prevUs = INT64_MIN;
  if (pipelineHeadSerial_ == f.serial && pipelineHeadUs_ != INT64_MIN &&
      f.ptsUs - pipelineHeadUs_ <= pipelineHeadDurUs_ + pipelineHeadDurUs_ / 2)
    prevUs = pipelineHeadUs_;
  pipelineHeadUs_ = f.ptsUs;
  pipelineHeadSerial_ = f.serial;
  pipelineHeadDurUs_ = f.durationUs > 0 ? f.durationUs : 33333;
  Show(f);
  // The look at a picture begins once it is on screen (a seek may take long).
  lookingSince_ = NowSec();
  if (!stepCache_.Wanted()) return;
  const AVFrame* decoded = f.source ? f.source : f.frame;
  if (AVFrame* kept = KeepPicture(decoded)) stepCache_.AddShown(f.serial, prevUs, {kept, f.ptsUs, f.durationUs});
}

AVFrame* Engine::KeepPicture(const AVFrame* frame) {
  if (!stepCache_.Wanted()) return nullptr;  // not while playing
  if (pictureBuffers_.Owns(frame)) return av_frame_clone(frame);
  return stepCache_.CopyPicture(frame);
}

void Engine::KeepShownPicture() {
  if (!hasVideo_ || !lastShown_.frame || shownSerial_ != videoq_.Serial()) return;
  const AVFrame* decoded = lastShown_.source ? lastShown_.source : lastShown_.frame;
  if (AVFrame* kept = KeepPicture(decoded))
    stepCache_.AddShown(lastShown_.serial, INT64_MIN, {kept, lastShown_.ptsUs, lastShown_.durationUs});
}

double Engine::EarlierDueIn(double now) {
  constexpr double kNothing = 3600;
  if (!paused_ || !hasVideo_ || !stepCache_.Wanted()) return kNothing;
  const double looked = now - lookingSince_;
  if (!steppedBack_ && looked < kLookSec) return kLookSec - looked;
  WantEarlierPictures();
  return kNothing;
}

void Engine::WantEarlierPictures() {
  if (!stepCache_.Wanted() || !lastShown_.frame || seekIdInFlight_) return;
  int64_t startUs = 0;
  const int before = stepCache_.CountBefore(lastShown_.ptsUs, &startUs);
  // Nothing before the clip's first picture.
  if (before < 0 || before >= kWantBefore || startUs <= 0) return;
  EarlierJob job{stepCache_.Serial(), startUs, lastShown_.ptsUs};
  {
    std::lock_guard lock(earlierMu_);
    if (job == earlierWanted_ || job == earlierRunning_ || job == earlierNothingBefore_) return;
    earlierWanted_ = job;
  }
  if (!earlierThread_.joinable())
    earlierThread_ = std::thread([this] {
      ThreadCounter count;
      EarlierLoop();
    });
  earlierCv_.notify_all();
}

// ---- earlier-pictures thread ----

void Engine::EarlierLoop() {
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  while (pkt && frame) {
    EarlierJob job;
    {
      std::unique_lock lock(earlierMu_);
      earlierRunning_ = {};
      earlierCv_.wait(lock, [&] { return abort_.load() || earlierWanted_.serial >= 0; });
      if (abort_) break;
      job = earlierWanted_;
      earlierWanted_ = {};
      earlierRunning_ = job;
    }
    std::vector<CachedPicture> run;
    const bool complete = DecodeEarlier(job, pkt, frame, &run);
    if (complete && run.empty()) {
      std::lock_guard lock(earlierMu_);
      earlierNothingBefore_ = job;
    }
    if (complete) {
      stepCache_.AddRun(job.serial, std::move(run), job.beforeUs, job.centreUs);
    } else {
      for (CachedPicture& p : run) FreeCachedPicture(&p);
    }
    {
      std::lock_guard lock(earlierMu_);
      earlierRunning_ = {};
    }
    Wake();  // a step back may be waiting for these
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&earlierCtx_);
  if (earlierIc_) avformat_close_input(&earlierIc_);
}

bool Engine::EarlierCancelled(const EarlierJob& job) {
  if (abort_ || !stepCache_.Wanted() || stepCache_.Serial() != job.serial) return true;
  std::lock_guard lock(earlierMu_);
  return earlierWanted_.serial >= 0;  // a newer request
}

bool Engine::DecodeEarlier(const EarlierJob& job, AVPacket* pkt, AVFrame* frame, std::vector<CachedPicture>* run) {
  int index;
  {
    std::lock_guard lock(readMu_);
    index = videoIndex_;
  }
  std::string why;
  // A second reader of the file: the playing one's position must not move.
  if (!earlierIc_ && !earlierBroken_ && OpenContainer(settings_.file, "", &earlierIc_, &why) != orOk)
    earlierBroken_ = true;
  if (!earlierIc_ || index < 0 || index >= static_cast<int>(earlierIc_->nb_streams)) return true;
  for (unsigned i = 0; i < earlierIc_->nb_streams; ++i)
    earlierIc_->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVStream* st = earlierIc_->streams[index];
  if (!earlierCtx_ || earlierCtxIndex_ != index) {
    avcodec_free_context(&earlierCtx_);
    earlierCtxIndex_ = -1;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx) return true;
    int opened = avcodec_parameters_to_context(ctx, st->codecpar);
    ctx->pkt_timebase = st->time_base;
    // Two threads: both players decode at once, and the smaller rear picture
    // is done first.
    ctx->thread_count = 2;
    pictureBuffers_.Attach(ctx);
    if (opened >= 0) opened = avcodec_open2(ctx, codec, nullptr);
    if (opened < 0) {
      avcodec_free_context(&ctx);
      return true;
    }
    earlierCtx_ = ctx;
    earlierCtxIndex_ = index;
  }
  AVCodecContext* ctx = earlierCtx_;
  avcodec_flush_buffers(ctx);
  int ret = 0;
  const AVRational tb = st->time_base;
  // The keyframe before the first picture kept: just before it, rounded
  // down, as the playing reader seeks.
  const int64_t ts = av_rescale_q_rnd(job.beforeUs - 1 + startUs_, AV_TIME_BASE_Q, tb, AV_ROUND_DOWN);
  ret = SeekToKeyframe(earlierIc_, index, ts, ownIndex_);
  // A reader or decoder that fails counts as done with nothing found: the
  // step back then seeks, as without the cache.
  bool complete = true;
  const int64_t frameDurUs = FrameDurationUs(earlierIc_, st);
  int64_t nextPtsUs = 0;
  bool done = ret < 0;
  int errorsInARow = 0;
  while (!done) {
    if (EarlierCancelled(job)) {
      complete = false;
      break;
    }
    ret = av_read_frame(earlierIc_, pkt);
    const bool drain = ret < 0;
    if (drain && ret != AVERROR_EOF && !avio_feof(earlierIc_->pb) && ++errorsInARow < 200) continue;
    if (!drain && pkt->stream_index != index) {
      av_packet_unref(pkt);
      continue;
    }
    errorsInARow = 0;
    avcodec_send_packet(ctx, drain ? nullptr : pkt);  // a damaged packet: its pictures are skipped
    if (!drain) av_packet_unref(pkt);
    while (avcodec_receive_frame(ctx, frame) == 0) {
      const int64_t ptsUs = FramePtsUs(frame, tb, startUs_, nextPtsUs);
      const int64_t durUs =
          frame->pkt_duration > 0 ? av_rescale_q(frame->pkt_duration, tb, AV_TIME_BASE_Q) : frameDurUs;
      nextPtsUs = ptsUs + durUs;
      if (ptsUs >= job.beforeUs) {
        av_frame_unref(frame);
        done = true;
        break;
      }
      AVFrame* ref = KeepPicture(frame);
      av_frame_unref(frame);
      if (!ref) continue;
      run->push_back({ref, ptsUs, durUs});
      if (run->size() > kRunMax) {
        FreeCachedPicture(&run->front());
        run->erase(run->begin());
      }
    }
    if (drain) done = true;
  }
  return complete;
}

}  // namespace brivan::media
