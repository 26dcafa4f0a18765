// The frame-step machinery's own part (see frame_stepper.h): its one reset on
// a seek, the pictures it keeps, and the earlier-pictures thread. The steps
// themselves, which show pictures and seek, are the engine's
// (engine_step.cpp).
#include "media/frame_stepper.h"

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
struct ThreadCounter {
  ThreadCounter() { ++Engine::runningThreads; }
  ~ThreadCounter() { --Engine::runningThreads; }
};

}  // namespace

FrameStepper::FrameStepper(PictureBuffers& buffers, Host host) : buffers_(buffers), host_(std::move(host)) {}

FrameStepper::~FrameStepper() {
  RequestAbort();
  Join();
}

void FrameStepper::SetSource(std::string file, int64_t startUs, bool ownIndex) {
  file_ = std::move(file);
  startUs_ = startUs;
  ownIndex_ = ownIndex;
}

void FrameStepper::RequestAbort() {
  {
    std::lock_guard lock(earlierMu_);
    abort_ = true;
  }
  earlierCv_.notify_all();
}

void FrameStepper::Join() {
  if (earlierThread_.joinable()) earlierThread_.join();
  cache_.Clear();
}

AVFrame* FrameStepper::KeepPicture(const AVFrame* frame) {
  if (!cache_.Wanted()) return nullptr;  // not while playing
  if (buffers_.Owns(frame)) return av_frame_clone(frame);
  return cache_.CopyPicture(frame);
}

size_t FrameStepper::RunLimit() const { return std::min(kRunMax, std::max<size_t>(1, cache_.Capacity())); }

void FrameStepper::OnSeek(int serial, double now) {
  cache_.Reset(serial);
  DropPendingBack();
  lookingSince = now;
  steppedBack = false;
  stepsPending = 0;
  FinishStep();
  steppedAhead = false;
}

void FrameStepper::FinishStep() {
  if (!stepIdInFlight) return;
  const uint64_t id = stepIdInFlight;
  stepIdInFlight = 0;
  host_.done(id);
}

void FrameStepper::DropPendingBack() {
  pendingBackSteps = 0;
  if (pendingBackId) host_.done(pendingBackId);
  pendingBackId = 0;
}

void FrameStepper::WantEarlier(int64_t shownUs) {
  if (!cache_.Wanted()) return;
  int64_t startUs = 0;
  const int before = cache_.CountBefore(shownUs, &startUs);
  // Half of what the cache holds at most: more would be let go again at once
  // and asked for anew, decoding in a loop while the user looks.
  const int want = std::min(kWantBefore, std::max(1, static_cast<int>(cache_.Capacity() / 2)));
  // Nothing before the clip's first picture.
  if (before < 0 || before >= want || startUs <= 0) return;
  EarlierJob job{cache_.Serial(), startUs, shownUs};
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

bool FrameStepper::EarlierComing(int64_t beforeUs) {
  std::lock_guard lock(earlierMu_);
  const int serial = cache_.Serial();
  return (earlierWanted_.serial == serial && earlierWanted_.beforeUs == beforeUs) ||
         (earlierRunning_.serial == serial && earlierRunning_.beforeUs == beforeUs);
}

// ---- earlier-pictures thread ----

void FrameStepper::EarlierLoop() {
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
      cache_.AddRun(job.serial, std::move(run), job.beforeUs, job.centreUs);
    } else {
      for (CachedPicture& p : run) FreeCachedPicture(&p);
    }
    {
      std::lock_guard lock(earlierMu_);
      earlierRunning_ = {};
    }
    host_.wake();  // a step back may be waiting for these
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&earlierCtx_);
  if (earlierIc_) avformat_close_input(&earlierIc_);
}

bool FrameStepper::EarlierCancelled(const EarlierJob& job) {
  if (abort_ || !cache_.Wanted() || cache_.Serial() != job.serial) return true;
  std::lock_guard lock(earlierMu_);
  return earlierWanted_.serial >= 0;  // a newer request
}

bool FrameStepper::DecodeEarlier(const EarlierJob& job, AVPacket* pkt, AVFrame* frame,
                                 std::vector<CachedPicture>* run) {
  const int index = host_.videoIndex();
  std::string why;
  // A second reader of the file: the playing one's position must not move.
  if (!earlierIc_ && !earlierBroken_ && OpenContainer(file_, "", &earlierIc_, &why) != orOk) earlierBroken_ = true;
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
    buffers_.Attach(ctx);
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
      if (run->size() > RunLimit()) {
        FreeCachedPicture(&run->front());
        run->erase(run->begin());
      }
    }
    if (drain) done = true;
  }
  return complete;
}

}  // namespace brivan::media
