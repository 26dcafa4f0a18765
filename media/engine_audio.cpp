// The engine's sound: the audio decoder thread (decoding, the exact-seek trim,
// tempo and format through libavfilter, blocks into the sound ring) and SDL's
// callback, which plays the ring, keeps the audio clock and calls the hook.
// The callback allocates nothing and takes only the clocks' short locks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/engine.h"
#include "media/ff_filter_graph.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace brivan::media {

namespace {

// How far sound that follows another clock may stray from it (seconds of the
// clip) before it skips or waits: a device drifts from the wall clock by
// milliseconds a minute, so a small band costs few corrections, and each
// one is small.
constexpr double kSoundSyncThresholdSec = 0.012;

// A clip whose sound stops this much before its end (damaged, or a sound
// track shorter than the pictures) keeps the device until the take-over: the
// next clip's sound would run ahead of the pictures.
constexpr int64_t kSoundEndsWithClipUs = 250000;

// atempo takes 0.5 to 100 in FFmpeg 5.1: slower speeds are a chain.
std::string TempoChain(double speed) {
  std::string chain;
  char buf[64];
  while (speed < 0.5) {
    chain += "atempo=0.5,";
    speed /= 0.5;
  }
  std::snprintf(buf, sizeof buf, "atempo=%.6f,", speed);
  chain += buf;
  return chain;
}

// Drops the first `n` sample frames of `f` by moving its data pointers.
void SkipSamples(AVFrame* f, int n) {
  const int bps = av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format));
  const int ch = f->ch_layout.nb_channels;
  if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format))) {
    for (int c = 0; c < ch; ++c) f->extended_data[c] += static_cast<ptrdiff_t>(n) * bps;
  } else {
    f->extended_data[0] += static_cast<ptrdiff_t>(n) * bps * ch;
  }
  for (int c = 0; c < std::min(ch, AV_NUM_DATA_POINTERS); ++c) f->data[c] = f->extended_data[c];
  f->nb_samples -= n;
}

// How far atempo's sound runs ahead of the time its output count tells, in
// seconds of the clip: each stage overlaps windows of 1/24 s (rounded up to a
// power of two samples) and puts a window's middle where its start was, so
// what is heard is half a window of its input later in the clip. `speed`
// gives the stages as TempoChain builds them.
double TempoLeadSec(double speed, int sampleRate) {
  if (std::fabs(speed - 1.0) <= 1e-6 || sampleRate <= 0) return 0;
  int window = 1;
  while (window < sampleRate / 24) window *= 2;
  const double halfWindowSec = window / 2.0 / sampleRate;
  double lead = 0, before = 1.0;  // clip seconds per second of a stage's input
  while (speed < 0.5) {
    lead += halfWindowSec * before;
    before *= 0.5;
    speed /= 0.5;
  }
  return lead + halfWindowSec * before;
}

}  // namespace

void Engine::AudioLoop() {
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  DecodeSerial at;
  int64_t trimBeforeUs = INT64_MIN;
  int64_t nextPtsUs = 0;
  int streamIndex;
  {
    std::lock_guard lock(readMu_);
    streamIndex = audioIndex_;
  }
  const AVRational tb = ic_->streams[streamIndex]->time_base;
  while (pkt && frame && !abort_) {
    const int turn = NextPacket(audioq_, actx_, pkt, &at);
    if (turn < 0) break;
    if (turn > 0) {
      trimBeforeUs = at.dropBeforeUs;
      avfilter_graph_free(&agraph_);  // its buffered sound belongs to the old position
      agraphSpeed_ = 0;
    }
    const int serial = at.serial;
    const bool drain = IsDrainPacket(pkt);
    avcodec_send_packet(actx_, drain ? nullptr : pkt);
    av_packet_unref(pkt);
    for (;;) {
      const int ret = avcodec_receive_frame(actx_, frame);
      if (ret == AVERROR_EOF) {
        FeedAudio(nullptr, serial, true);
        avcodec_flush_buffers(actx_);
        audioFinished_ = serial;
        Wake();
        break;
      }
      if (ret < 0) break;
      if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || serial != audioq_.Serial()) {
        av_frame_unref(frame);
        continue;
      }
      int64_t ptsUs = FramePtsUs(frame, tb, startUs_, nextPtsUs);
      const int64_t durUs = av_rescale(frame->nb_samples, 1000000, frame->sample_rate);
      nextPtsUs = ptsUs + durUs;
      if (trimBeforeUs != INT64_MIN) {
        if (ptsUs + durUs <= trimBeforeUs) {
          av_frame_unref(frame);
          continue;
        }
        if (ptsUs < trimBeforeUs) {
          const int skip = static_cast<int>(av_rescale(trimBeforeUs - ptsUs, frame->sample_rate, 1000000));
          if (skip > 0 && skip < frame->nb_samples) {
            SkipSamples(frame, skip);
            ptsUs += av_rescale(skip, 1000000, frame->sample_rate);
          }
        }
        trimBeforeUs = INT64_MIN;
      }
      frame->pts = ptsUs;  // the chain sees microseconds from the start
      FeedAudio(frame, serial, false);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
}

void Engine::FeedAudio(AVFrame* frame, int serial, bool flush) {
  if (frame) {
    const double speed = speedNow_.load();
    if (!agraph_ || speed != agraphSpeed_ || frame->sample_rate != agraphRate_ || frame->format != agraphFormat_ ||
        frame->ch_layout.nb_channels != agraphChannels_) {
      if (!RebuildAudioFilters(frame, speed)) return;
      soundBaseUs_ = frame->pts;
      soundFramesOut_ = 0;
    }
    if (av_buffersrc_add_frame_flags(asrc_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return;
  } else if (flush && agraph_) {
    if (av_buffersrc_add_frame(asrc_, nullptr) < 0) return;
  }
  if (!agraph_) return;
  AVFrame* out = av_frame_alloc();
  while (out && av_buffersink_get_frame(asink_, out) >= 0) {
    WriteSound(out, serial);
    av_frame_unref(out);
  }
  av_frame_free(&out);
}

bool Engine::RebuildAudioFilters(const AVFrame* frame, double speed) {
  avfilter_graph_free(&agraph_);
  asrc_ = asink_ = nullptr;
  AVChannelLayout inLayout{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
  else
    av_channel_layout_copy(&inLayout, &frame->ch_layout);
  char inName[128] = {};
  av_channel_layout_describe(&inLayout, inName, sizeof inName);
  av_channel_layout_uninit(&inLayout);
  AVChannelLayout outLayout{};
  av_channel_layout_default(&outLayout, devChannels_);
  char outName[128] = {};
  av_channel_layout_describe(&outLayout, outName, sizeof outName);
  av_channel_layout_uninit(&outLayout);

  char args[512];
  std::snprintf(args, sizeof args, "sample_rate=%d:sample_fmt=%s:channel_layout=%s:time_base=1/1000000",
                frame->sample_rate, av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format)), inName);
  // The pitch stays: atempo changes the tempo only.
  std::string desc = std::fabs(speed - 1.0) > 1e-6 ? TempoChain(speed) : std::string();
  char fmt[256];
  std::snprintf(fmt, sizeof fmt, "aformat=sample_fmts=s16:sample_rates=%d:channel_layouts=%s", devRate_, outName);
  desc += fmt;

  FilterGraph built;
  if (BuildFilterGraph("abuffer", "abuffersink", args, desc, 1, &built) < 0) return false;
  agraph_ = built.graph;
  asrc_ = built.src;
  asink_ = built.sink;
  agraphSpeed_ = speed;
  tempoLeadUs_ = static_cast<int64_t>(TempoLeadSec(speed, frame->sample_rate) * 1e6);
  agraphRate_ = frame->sample_rate;
  agraphFormat_ = frame->format;
  agraphChannels_ = frame->ch_layout.nb_channels;
  return true;
}

void Engine::WriteSound(const AVFrame* out, int serial) {
  const int total = out->nb_samples;
  const int16_t* src = reinterpret_cast<const int16_t*>(out->data[0]);
  int done = 0;
  while (done < total) {
    if (abort_ || serial != audioq_.Serial()) return;
    AudioBlock* b = ring_.Writable();
    if (!b) {  // the device is behind (or paused): wait for room
      std::unique_lock lock(readMu_);
      readCv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return abort_.load(); });
      continue;
    }
    const int n = std::min(ring_.FramesPerBlock(), total - done);
    std::memcpy(b->data, src + static_cast<size_t>(done) * devChannels_,
                static_cast<size_t>(n) * devChannels_ * sizeof(int16_t));
    // Media time: every second of sound out of the chain is `speed` seconds
    // of the clip.
    b->ptsUs = soundBaseUs_ + tempoLeadUs_ +
               static_cast<int64_t>(static_cast<double>(soundFramesOut_) * agraphSpeed_ * 1e6 / devRate_);
    b->serial = serial;
    b->speed = agraphSpeed_;
    b->frames = n;
    ring_.Commit();
    soundFramesOut_ += n;
    done += n;
  }
}

int Engine::AudioCallback(void* self, Uint8* stream, int len, int from) {
  return static_cast<Engine*>(self)->FillAudio(stream, len, from);
}

int Engine::FillAudio(Uint8* stream, int len, int from) {
  const double now = NowSec();
  const int ch = devChannels_;
  const int need = len / (ch * 2);
  int16_t* dst = reinterpret_cast<int16_t*>(stream);
  const int serial = audioq_.Serial();
  // Following another clock (the wall clock, another player's, or the silent
  // driver whose pace is no clock): sound that is late is skipped, sound that is early waits.
  // Sound that plays on from the clip before, ahead of the take-over, is
  // the clock itself: the engine's clocks are still those of its opening.
  const bool follow =
      !playingAhead_.load() && (syncNow_.load() != stAudio || silentDriver_ || followingNow_.load());
  const int volume = mute_.load() ? 0 : std::clamp(volume_.load(), 0, 128);
  AudioHookSlot* hook = settings_.hook.get();
  const bool hookOn = hook && hook->on.load() && hook->fn;

  // The clip before played the buffer up to `from`: this clip's first
  // sample there is heard that much later.
  int written = from / (ch * 2);
  double firstPts = NAN;
  int firstAt = 0;
  // The clock followed runs at the speed now; blocks filtered before a
  // change of speed still play at theirs.
  const double clockSpeed = speedNow_.load();
  double speed = clockSpeed;
  while (written < need) {
    AudioBlock* b = ring_.Readable();
    if (!b) break;
    if (b->serial != serial || readOffset_ >= b->frames) {
      ring_.Release();
      readOffset_ = 0;
      continue;
    }
    speed = b->speed;
    const double pts = b->ptsUs / 1e6 + readOffset_ * b->speed / devRate_;
    if (follow && extclk_.Serial() == serial) {
      // The sample written at `written` is heard latency + written/rate from now.
      const double heardAt = latencySec_ + static_cast<double>(written) / devRate_;
      const double diff = pts - (extclk_.Get(now) + heardAt * clockSpeed);
      if (diff < -kSoundSyncThresholdSec && diff > -10) {
        const int skip = std::min(b->frames - readOffset_, static_cast<int>(std::ceil(-diff * devRate_ / b->speed)));
        readOffset_ += std::max(1, skip);
        continue;
      }
      if (diff > kSoundSyncThresholdSec && diff < 10) {
        const int wait = std::min(need - written, static_cast<int>(std::ceil(diff * devRate_ / b->speed)));
        std::memset(dst + static_cast<size_t>(written) * ch, 0, static_cast<size_t>(wait) * ch * 2);
        written += wait;
        continue;
      }
    }
    const int n = std::min(need - written, b->frames - readOffset_);
    const int16_t* src = b->data + static_cast<size_t>(readOffset_) * ch;
    int16_t* out = dst + static_cast<size_t>(written) * ch;
    if (volume == 128) {
      std::memcpy(out, src, static_cast<size_t>(n) * ch * 2);
    } else {
      for (int i = 0; i < n * ch; ++i) out[i] = static_cast<int16_t>((src[i] * volume) >> 7);
    }
    if (std::isnan(firstPts)) {
      firstPts = pts;
      firstAt = written;
    }
    if (hookOn) hook->fn(hook->sender, static_cast<int64_t>(pts * 1e6), src, n * ch * 2, devRate_, ch);
    written += n;
    readOffset_ += n;
    playedSerial_ = serial;
    playedEndUs_ = static_cast<int64_t>((pts + n * b->speed / devRate_) * 1e6);
  }
  if (written < need) std::memset(dst + static_cast<size_t>(written) * ch, 0, static_cast<size_t>(need - written) * ch * 2);
  if (!std::isnan(firstPts)) {
    // Heard now: the sample `latency` before the first one written.
    audclk_.Set(firstPts - (latencySec_ + static_cast<double>(firstAt) / devRate_) * speed, now, serial);
  }
  // Over for good: decoded to the end (read after the ring ran dry, as the
  // decoder says so only after its last block), played out, and ending
  // with the clip. The rest of the buffer is the next clip's.
  if (written < need && audioFinished_.load() == serial && !ring_.Readable() && playedSerial_ == serial) {
    const int64_t lengthUs = durationUs_.load();
    if (lengthUs <= 0 || playedEndUs_ >= lengthUs - kSoundEndsWithClipUs) return written * ch * 2;
  }
  return len;
}

}  // namespace brivan::media
