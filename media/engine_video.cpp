// The engine's video decoder thread: decoding, the exact-seek drop, and the
// filter chain built from the player's filter text (and vertical flip).
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "media/engine.h"
#include "media/ff_filter_graph.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace brivan::media {

namespace {

// Pictures dropped for lateness in a row at most: one in so many is shown,
// so the picture keeps moving while the decoder catches up.
constexpr int kMaxLateDropsInARow = 4;
// How long a paused seek's picture holds back the decoding of the pictures
// after it.
constexpr double kHoldAheadSec = 0.1;

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Pictures before an exact seek's target kept for steps back while paused.
constexpr int64_t kKeepBeforeTarget = 15;

}  // namespace

bool IsDrainPacket(const AVPacket* pkt) { return !pkt->data && pkt->size == 0; }

int64_t FramePtsUs(const AVFrame* frame, AVRational tb, int64_t startUs, int64_t fallbackUs) {
  return frame->best_effort_timestamp != AV_NOPTS_VALUE
             ? av_rescale_q(frame->best_effort_timestamp, tb, AV_TIME_BASE_Q) - startUs
             : fallbackUs;
}

int Engine::NextPacket(PacketQueue& q, AVCodecContext* ctx, AVPacket* pkt, DecodeSerial* at) {
  for (;;) {
    int serial = 0;
    if (q.Get(pkt, &serial, true) < 0) return -1;
    if (serial != q.Serial()) {  // flushed meanwhile
      av_packet_unref(pkt);
      continue;
    }
    if (serial == at->serial) return 0;
    avcodec_flush_buffers(ctx);
    at->serial = serial;
    at->keyframeOnly = false;
    at->dropBeforeUs = q.DropBeforeUs(serial, &at->keyframeOnly);
    return 1;
  }
}

void Engine::VideoLoop() {
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVFrame* held = nullptr;  // the last picture before the seek target
  // While paused, the pictures an exact seek decodes before its target: the
  // steps back from the target find them in the step cache.
  std::vector<CachedPicture> beforeTarget;
  const auto dropBeforeTarget = [&] {
    for (CachedPicture& p : beforeTarget) FreeCachedPicture(&p);
    beforeTarget.clear();
  };
  int64_t heldPtsUs = 0, heldDurUs = 0;
  DecodeSerial at;
  int64_t dropBeforeUs = INT64_MIN;
  bool shownSince = false;  // a picture of this serial went out
  int64_t nextPtsUs = 0;
  bool skipToKeyframe = false;
  int64_t resumedAtUs = INT64_MIN;  // where decoding went on after a skip
  int lateDrops = 0;                // pictures dropped for lateness in a row
  const AVRational tb{videoTbNum_, videoTbDen_};
  while (pkt && frame && !abort_) {
    const int turn = NextPacket(videoq_, vctx_, pkt, &at);
    if (turn < 0) break;
    if (turn > 0) {
      dropBeforeUs = at.keyframeOnly ? INT64_MIN : at.dropBeforeUs;
      av_frame_free(&held);
      dropBeforeTarget();
      shownSince = false;
      skipToKeyframe = false;
      resumedAtUs = INT64_MIN;
    }
    const int serial = at.serial;
    const bool drain = IsDrainPacket(pkt);
    if (!drain && dropBeforeUs == INT64_MIN) {
      // A machine too slow for the pictures: once they are shown more than
      // half a second late, the ones up to the next keyframe are not decoded,
      // so that the picture catches up with the clock (and the other player).
      const bool key = pkt->flags & AV_PKT_FLAG_KEY;
      // Never past the file's end: the last pictures before a power cut have
      // no keyframe after them, and skipping would lose them.
      if (!skipToKeyframe && !key && lateByUs_.load() > 500000 && latePtsUs_.load() >= resumedAtUs &&
          videoEndQueuedSerial_.load() != serial)
        skipToKeyframe = true;
      if (skipToKeyframe) {
        if (!key) {
          av_packet_unref(pkt);
          continue;
        }
        skipToKeyframe = false;
        resumedAtUs = pkt->pts != AV_NOPTS_VALUE ? av_rescale_q(pkt->pts, tb, AV_TIME_BASE_Q) - startUs_ : nextPtsUs;
      }
    }
    // Pictures no other picture refers to are not decoded when they would
    // not be shown anyway: before an exact seek's target, or while playback
    // is behind (the pictures are late, and the decoder catches up faster).
    bool skipNonRef = false;
    if (!drain) {
      const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (dropBeforeUs != INT64_MIN) {
        skipNonRef = ts != AV_NOPTS_VALUE && av_rescale_q(ts + std::max<int64_t>(pkt->duration, 0), tb,
                                                          AV_TIME_BASE_Q) - startUs_ <= dropBeforeUs;
      } else {
        skipNonRef = playingSerial_.load() == serial && lateByUs_.load() > frameDurUs_ &&
                     videoEndQueuedSerial_.load() != serial;
      }
    }
    vctx_->skip_frame = skipNonRef ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    // The decoder's own time: sending the packet and each receiving, not
    // the handing on of the pictures in between.
    double decodeFrom = NowSec();
    avcodec_send_packet(vctx_, drain ? nullptr : pkt);  // a damaged packet: its pictures are skipped
    av_packet_unref(pkt);
    for (;; decodeFrom = NowSec()) {
      const int ret = avcodec_receive_frame(vctx_, frame);
      decodeNs_ += static_cast<uint64_t>((NowSec() - decodeFrom) * 1e9);
      if (ret >= 0) ++picturesDecoded_;
      if (ret == AVERROR_EOF) {
        // Drained: a seek beyond the last picture shows the last one.
        if (held && !shownSince && serial == videoq_.Serial()) {
          OutputPicture(held, heldPtsUs, heldDurUs, serial);
          shownSince = true;
        }
        av_frame_free(&held);
        if (!beforeTarget.empty()) stepper_.Cache().AddRun(serial, std::move(beforeTarget), INT64_MIN, heldPtsUs);
        beforeTarget.clear();
        avcodec_flush_buffers(vctx_);
        videoFinished_ = serial;
        Wake();
        break;
      }
      if (ret < 0) break;
      if (serial != videoq_.Serial()) {
        av_frame_unref(frame);
        continue;
      }
      const int64_t ptsUs = FramePtsUs(frame, tb, startUs_, nextPtsUs);
      const int64_t durUs =
          frame->pkt_duration > 0 ? av_rescale_q(frame->pkt_duration, tb, AV_TIME_BASE_Q) : frameDurUs_;
      nextPtsUs = ptsUs + durUs;
      if (dropBeforeUs != INT64_MIN) {
        // Exact seek: a picture whose successor starts at or before the
        // target is not the one to show.
        if (ptsUs + durUs <= dropBeforeUs) {
          if (!held) held = av_frame_alloc();
          av_frame_unref(held);
          av_frame_move_ref(held, frame);
          heldPtsUs = ptsUs;
          heldDurUs = durUs;
          // The last half second or so only: a seek keeps little, and the
          // earlier pictures are read in the background if steps go there.
          if (stepper_.Cache().Wanted() && ptsUs + kKeepBeforeTarget * durUs >= dropBeforeUs)
            if (AVFrame* kept = stepper_.KeepPicture(held)) {
              beforeTarget.push_back({kept, ptsUs, durUs});
              if (beforeTarget.size() > stepper_.RunLimit()) {
                FreeCachedPicture(&beforeTarget.front());
                beforeTarget.erase(beforeTarget.begin());
              }
            }
          continue;
        }
        dropBeforeUs = INT64_MIN;
        av_frame_free(&held);
        if (!beforeTarget.empty()) stepper_.Cache().AddRun(serial, std::move(beforeTarget), ptsUs, ptsUs);
        beforeTarget.clear();
      }
      // Never once the file's end is queued: the last pictures of a clip are
      // shown, late or not, so a clip ends on its own last picture.
      if (shownSince && lateDrops < kMaxLateDropsInARow && videoEndQueuedSerial_.load() != serial &&
          LateToShow(ptsUs + durUs, serial)) {
        // Its successor is due already: the picture is dropped before it
        // costs a conversion, so the decoder gets the time to catch up.
        ++lateDrops;
        av_frame_unref(frame);
        continue;
      }
      lateDrops = 0;
      const bool first = !shownSince;
      OutputPicture(frame, ptsUs, durUs, serial);
      shownSince = true;
      av_frame_unref(frame);
      if (first && pausedNow_.load()) HoldAhead(serial);
    }
  }
  av_frame_free(&held);
  dropBeforeTarget();
  av_frame_free(&frame);
  av_packet_free(&pkt);
}

bool Engine::LateToShow(int64_t endUs, int serial) const {
  if (playingSerial_.load() != serial || videoq_.Packets() == 0) return false;
  const double master = clockPtsSec_.load() + (NowSec() - clockAtSec_.load()) * speedNow_.load();
  return endUs / 1e6 < master;
}

void Engine::HoldAhead(int serial) {
  // Paused after a seek, the picture is out. The pictures after it can wait
  // a moment: the other camera's player, seeking at the same time, has the
  // processor to itself meanwhile. Play, a step or a new seek end the wait.
  const double until = NowSec() + kHoldAheadSec;
  while (!aheadWanted_.load() && pausedNow_.load() && !abort_.load() && videoq_.Serial() == serial &&
         NowSec() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void Engine::FilterPicture(AVFrame* frame, int64_t ptsUs, int64_t durUs, int serial, std::vector<QueuedFrame>* out) {
  std::lock_guard lock(graphMu_);
  if (filterVersion_.load() != graphVersion_ || frame->width != graphW_ || frame->height != graphH_ ||
      frame->format != graphFormat_)
    RebuildVideoFilters(frame);
  if (vgraph_) {
    if (av_buffersrc_add_frame_flags(vsrc_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0) {
      const AVRational stb = av_buffersink_get_time_base(vsink_);
      for (;;) {
        AVFrame* f = av_frame_alloc();
        if (!f || av_buffersink_get_frame(vsink_, f) < 0) {
          av_frame_free(&f);
          break;
        }
        const int64_t pts = f->pts != AV_NOPTS_VALUE ? av_rescale_q(f->pts, stb, AV_TIME_BASE_Q) - startUs_ : ptsUs;
        // The decoded picture goes along (a reference, not a copy) for a
        // snapshot at full resolution without the adjustments.
        out->push_back({f, av_frame_clone(frame), pts, durUs, serial, graphVersion_});
      }
    }
    return;
  }
  // No chain (or one that could not be built): the picture as decoded.
  AVFrame* f = av_frame_clone(frame);
  if (f) out->push_back({f, nullptr, ptsUs, durUs, serial, graphVersion_});
}

void Engine::OutputPicture(AVFrame* frame, int64_t ptsUs, int64_t durUs, int serial) {
  std::vector<QueuedFrame> out;
  FilterPicture(frame, ptsUs, durUs, serial, &out);
  for (QueuedFrame& q : out) {
    if (frames_.Push(q, videoq_.SerialRef())) Wake();
  }
}

bool Engine::RebuildVideoFilters(const AVFrame* frame) {
  std::string text;
  bool vflip;
  uint64_t version;
  {
    std::lock_guard lock(filterMu_);
    text = Trimmed(wantFilters_);
    vflip = wantVflip_;
    version = filterVersion_.load();
  }
  avfilter_graph_free(&vgraph_);
  vsrc_ = vsink_ = nullptr;
  graphVersion_ = version;
  graphW_ = frame->width;
  graphH_ = frame->height;
  graphFormat_ = frame->format;
  if (text.empty() && !vflip) return true;  // no chain at all: nothing to pay for
  // FFmpeg refuses an empty description; "null" passes pictures through.
  std::string desc = text.empty() ? "null" : text;
  if (vflip) desc += ",vflip";

  char args[256];
  const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
                frame->height, frame->format, videoTbNum_, videoTbDen_, sar.num, sar.den);
  FilterGraph built;
  const int ret = BuildFilterGraph("buffer", "buffersink", args, desc, 0, &built);
  if (ret < 0) {
    events_.filterError(text, FFmpegErrorText(ret));
    return false;
  }
  vgraph_ = built.graph;
  vsrc_ = built.src;
  vsink_ = built.sink;
  return true;
}

int Engine::SendFilterCommand(const std::string& target, const std::string& cmd, const std::string& arg, int flags,
                              std::string* response) {
  std::lock_guard lock(graphMu_);
  if (!vgraph_) return AVERROR(ENOSYS);
  char res[256] = {};
  const int ret = avfilter_graph_send_command(vgraph_, target.c_str(), cmd.c_str(), arg.c_str(), res, sizeof res,
                                              flags);
  if (response) *response = res;
  return ret;
}

}  // namespace brivan::media
