// The engine's read thread: demuxing into the packet queues, seeking, stream
// switches, the end of the file, and a file that disappears while playing.
// Also the length thread, which reads a clip without a packet index once.
#include <sys/stat.h>

#include <algorithm>

#include "media/engine.h"
#include "media/ff_container.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace brivan::media {

namespace {

constexpr int64_t kMaxQueuedBytes = 16 * 1024 * 1024;
constexpr int kEnoughPackets = 25;
constexpr double kStatEverySec = 0.5;
constexpr int kMaxReadErrorsInARow = 200;
constexpr double kLengthReportEverySec = 0.5;

bool EnoughPackets(const PacketQueue& q) {
  return q.Packets() > kEnoughPackets && (q.DurationSec() <= 0 || q.DurationSec() > 1.0);
}

}  // namespace

bool Engine::OpenDecoder(int index, AVCodecContext** ctx, std::string* error) {
  const AVStream* st = ic_->streams[index];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    *error = "no decoder";
    return false;
  }
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return false;
  int ret = avcodec_parameters_to_context(c, st->codecpar);
  c->pkt_timebase = st->time_base;
  // One thread per picture. Two pictures play side by side, each decoded on
  // its own thread, and a core decodes a 1080p picture in a few milliseconds;
  // frame threads would hold back the first picture until as many packets as
  // threads were sent, and keep one more picture in memory each.
  c->thread_count = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : 0;
  // A picture larger than 1080p (a 4K front) takes more than a core's frame
  // time: its slices (H.265's wavefront rows) are decoded on two threads,
  // which holds back no picture as frame threads would.
  if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
      static_cast<int64_t>(st->codecpar->width) * st->codecpar->height > 1920 * 1088) {
    c->thread_count = 2;
    c->thread_type = FF_THREAD_SLICE;
  }
  if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) pictureBuffers_.Attach(c);
  if (ret >= 0) ret = avcodec_open2(c, codec, nullptr);
  if (ret < 0) {
    *error = FFmpegErrorText(ret);
    avcodec_free_context(&c);
    return false;
  }
  if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    frameDurUs_ = FrameDurationUs(ic_, st);
    videoTbNum_ = st->time_base.num;
    videoTbDen_ = st->time_base.den;
  }
  *ctx = c;
  return true;
}

bool Engine::QueuesFull() const {
  if (videoq_.Bytes() + audioq_.Bytes() > kMaxQueuedBytes) return true;
  return (!hasVideo_ || EnoughPackets(videoq_)) && (!hasAudio_ || EnoughPackets(audioq_));
}

bool Engine::FileStillThere() const {
  struct stat sb {};
  if (stat(settings_.file.c_str(), &sb) != 0) return false;
  return fileIno_ == 0 || (sb.st_dev == fileDev_ && sb.st_ino == fileIno_);
}

void Engine::DoSeek(int64_t targetUs) {
  int index;
  {
    std::lock_guard lock(readMu_);
    index = hasVideo_ ? videoIndex_ : audioIndex_;
  }
  // Back to the keyframe at or before the target of the stream shown; the
  // decoders drop what lies before the target.
  int64_t ts = targetUs + startUs_;
  int ret = -1;
  if (index >= 0) {
    const AVRational tb = ic_->streams[index]->time_base;
    // Rounded down: a target a hair before a keyframe must land on the
    // keyframe before, or the picture before the target cannot be decoded.
    const int64_t sts = av_rescale_q_rnd(ts, AV_TIME_BASE_Q, tb, AV_ROUND_DOWN);
    ret = SeekToKeyframe(ic_, index, sts, ownIndex_);
  }
  if (ret < 0) ret = avformat_seek_file(ic_, -1, INT64_MIN, ts, ts, 0);
  if (ret < 0) av_seek_frame(ic_, -1, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
}

void Engine::DoSwitch(int index, bool video) {
  // Stop the decoder thread, swap its decoder, start it again, then show the
  // new stream from where the old one was.
  PacketQueue& q = video ? videoq_ : audioq_;
  std::thread& t = video ? videoThread_ : audioThread_;
  AVCodecContext** ctx = video ? &vctx_ : &actx_;
  q.Abort();
  if (video) frames_.Abort();
  if (t.joinable()) t.join();
  if (abort_) return;
  AVCodecContext* fresh = nullptr;
  std::string why;
  if (!OpenDecoder(index, &fresh, &why)) {
    q.Restart();
    if (video) frames_.Restart();
    if (*ctx && video) StartVideoThread();
    if (*ctx && !video) StartAudioThread();
    return;
  }
  avcodec_free_context(ctx);
  *ctx = fresh;
  int old;
  {
    std::lock_guard lock(readMu_);
    int& cur = video ? videoIndex_ : audioIndex_;
    old = cur;
    cur = index;
  }
  if (old >= 0) ic_->streams[old]->discard = AVDISCARD_ALL;
  ic_->streams[index]->discard = AVDISCARD_DEFAULT;
  q.SetTimeBase(ic_->streams[index]->time_base.num, ic_->streams[index]->time_base.den);
  q.Restart();
  if (video) frames_.Restart();
  if (video)
    StartVideoThread();
  else
    StartAudioThread();
  const int64_t target = currentPosUs_.load();
  videoq_.Flush(target, false);
  audioq_.Flush(target, false);
  frames_.Wake();
  DoSeek(target);
}

void Engine::ReadLoop() {
  AVPacket* pkt = av_packet_alloc();
  bool eof = false;
  int errorsInARow = 0;
  double lastStat = NowSec();
  while (!abort_ && pkt) {
    // The serials with the requests, under the lock a seek flushes under: a
    // seek's new serials come with its request, and a seek that comes after
    // this makes the packet read below stale, so that it is refused.
    int vserial, aserial;
    bool seek = false;
    int64_t seekUs = 0;
    int switchVideo = -1, switchAudio = -1;
    int vindex, aindex;
    {
      std::lock_guard lock(readMu_);
      vserial = videoq_.Serial();
      aserial = audioq_.Serial();
      seek = readSeek_;
      seekUs = readSeekUs_;
      readSeek_ = false;
      switchVideo = switchVideo_;
      switchAudio = switchAudio_;
      switchVideo_ = switchAudio_ = -1;
      vindex = videoIndex_;
      aindex = audioIndex_;
    }
    if (switchVideo >= 0 || switchAudio >= 0) {
      if (switchVideo >= 0 && switchVideo != vindex) DoSwitch(switchVideo, true);
      if (switchAudio >= 0 && switchAudio != aindex) DoSwitch(switchAudio, false);
      eof = false;
      errorsInARow = 0;
      continue;
    }
    if (seek) {
      DoSeek(seekUs);
      eof = false;
      errorsInARow = 0;
      continue;
    }
    const double now = NowSec();
    if (now - lastStat >= kStatEverySec) {
      lastStat = now;
      if (!FileStillThere()) {
        events_.failed(EngineFailure::kFileGone, "the file is gone");
        break;
      }
    }
    if (eof || QueuesFull()) {
      std::unique_lock lock(readMu_);
      readCv_.wait_for(lock, std::chrono::milliseconds(eof ? 50 : 10),
                       [&] { return abort_.load() || readSeek_ || switchVideo_ >= 0 || switchAudio_ >= 0; });
      continue;
    }
    const int ret = av_read_frame(ic_, pkt);
    if (ret < 0) {
      if (ret == AVERROR_EOF || avio_feof(ic_->pb) || ++errorsInARow > kMaxReadErrorsInARow) {
        // The end, or as far as a damaged file can be read: let the decoders
        // drain what they hold.
        if (vindex >= 0) {
          videoq_.PutEnd(vindex, vserial);
          videoEndQueuedSerial_ = vserial;
        }
        if (aindex >= 0) audioq_.PutEnd(aindex, aserial);
        eof = true;
        continue;
      }
      if (ic_->pb && ic_->pb->error) {
        events_.failed(EngineFailure::kReadFailed, FFmpegErrorText(ic_->pb->error));
        break;
      }
      continue;  // a damaged stretch: the demuxer resynchronises
    }
    errorsInARow = 0;
    if (pkt->stream_index == vindex && vindex >= 0)
      videoq_.Put(pkt, vserial);
    else if (pkt->stream_index == aindex && aindex >= 0)
      audioq_.Put(pkt, aserial);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
}

void Engine::LengthScan() {
  // A second reader of the same file: the demuxer of the playing one must not
  // be moved. Only the packets' headers of one stream are looked at.
  AVFormatContext* ic = nullptr;
  std::string why;
  if (OpenContainer(settings_.file, "", &ic, &why) != orOk) return;
  int stream;
  {
    std::lock_guard lock(readMu_);
    stream = hasVideo_ ? videoIndex_ : audioIndex_;
  }
  if (stream < 0 || stream >= static_cast<int>(ic->nb_streams)) {
    avformat_close_input(&ic);
    return;
  }
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    ic->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVRational tb = ic->streams[stream]->time_base;
  const int64_t frameUs = FrameDurationUs(ic, ic->streams[stream]);
  AVPacket* pkt = av_packet_alloc();
  int64_t endUs = 0;
  int errorsInARow = 0;
  double lastReport = NowSec();
  while (pkt && !abort_) {
    const int ret = av_read_frame(ic, pkt);
    if (ret < 0) {
      if (ret == AVERROR_EOF || avio_feof(ic->pb) || ++errorsInARow > kMaxReadErrorsInARow) break;
      continue;
    }
    errorsInARow = 0;
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (pkt->stream_index == stream && ts != AV_NOPTS_VALUE) {
      const int64_t durUs = pkt->duration > 0 ? av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q) : frameUs;
      endUs = std::max(endUs, av_rescale_q(ts, tb, AV_TIME_BASE_Q) - startUs_ + durUs);
    }
    av_packet_unref(pkt);
    // On a slow card the length grows as it is read (never shrinks before the
    // end is known).
    const double now = NowSec();
    if (now - lastReport >= kLengthReportEverySec && endUs > durationUs_.load()) {
      lastReport = now;
      durationUs_ = endUs;
      events_.duration(endUs);
    }
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  if (!abort_ && endUs > 0 && endUs != durationUs_.load()) {
    durationUs_ = endUs;
    events_.duration(endUs);
  }
}

}  // namespace brivan::media
