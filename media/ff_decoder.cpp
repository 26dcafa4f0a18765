// The stream probe: reads the container's headers only (no frame is decoded),
// which is what makes counting a clip's pictures cheap.
#include "media/ff_decoder.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace brivan::media {

std::string FFmpegErrorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

bool FFmpegLibrariesUsable(std::string* why) {
  struct Lib {
    const char* name;
    unsigned runtime;
    unsigned built;
  };
  const Lib libs[] = {
      {"libavutil", avutil_version(), LIBAVUTIL_VERSION_INT},
      {"libavcodec", avcodec_version(), LIBAVCODEC_VERSION_INT},
      {"libavformat", avformat_version(), LIBAVFORMAT_VERSION_INT},
      {"libavfilter", avfilter_version(), LIBAVFILTER_VERSION_INT},
      {"libswscale", swscale_version(), LIBSWSCALE_VERSION_INT},
      {"libswresample", swresample_version(), LIBSWRESAMPLE_VERSION_INT},
  };
  for (const Lib& l : libs) {
    if (AV_VERSION_MAJOR(l.runtime) != AV_VERSION_MAJOR(l.built)) {
      if (why) *why = std::string(l.name) + " has another major version than the program was built with";
      return false;
    }
  }
  return true;
}

bool TFFDecoder::LoadAVLib(const std::string& path) {
  libPath_ = path;
  loaded_ = FFmpegLibrariesUsable(&error_);
  return loaded_;
}

namespace {

const char* TypeName(AVMediaType t) {
  switch (t) {
    case AVMEDIA_TYPE_VIDEO: return "video";
    case AVMEDIA_TYPE_AUDIO: return "audio";
    case AVMEDIA_TYPE_DATA: return "data";
    case AVMEDIA_TYPE_SUBTITLE: return "subtitle";
    case AVMEDIA_TYPE_ATTACHMENT: return "attachment";
    default: return "unknown";
  }
}

}  // namespace

void QuietFFmpegLog() {
  // Damaged clips make the demuxers and decoders chatty; the player and the
  // probe report what matters themselves. BRIVAN_FFMPEG_LOG keeps FFmpeg's say.
  static const bool once = [] {
    if (!std::getenv("BRIVAN_FFMPEG_LOG")) av_log_set_level(AV_LOG_FATAL);
    return true;
  }();
  (void)once;
}

bool TFFDecoder::LoadFile(const std::string& fileName, const std::string& formatName) {
  QuietFFmpegLog();
  CloseFile();
  error_.clear();
  const AVInputFormat* fmt = nullptr;
  if (!formatName.empty()) {
    fmt = av_find_input_format(formatName.c_str());
    if (!fmt) {
      error_ = "unknown container format " + formatName;
      return false;
    }
  }
  AVFormatContext* ic = nullptr;
  int ret = avformat_open_input(&ic, fileName.c_str(), fmt, nullptr);
  if (ret < 0) {
    error_ = FFmpegErrorText(ret);
    return false;
  }
  // AVI and MOV name every stream in their headers; containers that only
  // reveal streams while reading (AVFMTCTX_NOHEADER) need a short look in.
  if (ic->nb_streams == 0 || (ic->ctx_flags & AVFMTCTX_NOHEADER)) {
    avformat_find_stream_info(ic, nullptr);
  }
  std::vector<StreamInfo> streams;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    const AVCodecParameters* par = st->codecpar;
    StreamInfo s;
    s.index = static_cast<int>(i);
    s.type = TypeName(par->codec_type);
    const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
    s.codec = desc ? desc->name : "none";
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      s.width = par->width;
      s.height = par->height;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      s.sampleRate = par->sample_rate;
      s.channels = par->ch_layout.nb_channels;
    }
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      s.durationUs = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    streams.push_back(s);
  }
  // Without reading ahead the container's own duration may be unknown; the
  // longest stream's then stands for it.
  int64_t duration = ic->duration != AV_NOPTS_VALUE && ic->duration > 0 ? ic->duration : 0;
  if (duration == 0)
    for (const StreamInfo& s : streams) duration = std::max(duration, s.durationUs);
  const std::string format = ic->iformat ? ic->iformat->name : "";
  avformat_close_input(&ic);
  if (streams.empty()) {
    error_ = "no streams";
    return false;
  }
  Assign(fileName, format, std::move(streams), duration);
  return true;
}

void TFFDecoder::Assign(const std::string& fileName, const std::string& format, std::vector<StreamInfo> streams,
                        int64_t durationUs) {
  fileName_ = fileName;
  format_ = format;
  streams_ = std::move(streams);
  durationUs_ = durationUs;
}

void TFFDecoder::CloseFile() {
  fileName_.clear();
  format_.clear();
  streams_.clear();
  durationUs_ = 0;
}

int TFFDecoder::VideoStreamCount() const {
  int n = 0;
  for (const StreamInfo& s : streams_) n += s.type == "video";
  return n;
}

}  // namespace brivan::media
