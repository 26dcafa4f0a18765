// Reading a clip's container (see ff_container.h): one rule for opening,
// describing streams, the clip's length and the reason of a failure, used by
// the probe and the player alike.
#include "media/ff_container.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace brivan::media {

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

// Whether the first bytes of the file belong to a container FFmpeg knows
// well (by content only, not by the name's extension): then a file that does
// not open has lost its header, it is not some other kind of file.
bool LooksLikeKnownContainer(const std::string& fileName) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return false;
  std::vector<unsigned char> buf(4096 + AVPROBE_PADDING_SIZE, 0);
  const size_t n = std::fread(buf.data(), 1, 4096, f);
  std::fclose(f);
  AVProbeData pd{};
  pd.filename = "";
  pd.buf = buf.data();
  pd.buf_size = static_cast<int>(n);
  int score = 0;
  const AVInputFormat* fmt = av_probe_input_format3(&pd, 1, &score);
  return fmt && score > AVPROBE_SCORE_EXTENSION;
}

TOpenResult ExplainFailure(const std::string& fileName) {
  struct stat sb {};
  if (stat(fileName.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return orNoFile;
  if (sb.st_size == 0) return orEmptyFile;
  return LooksLikeKnownContainer(fileName) ? orHeaderMissing : orNotAVideo;
}

}  // namespace

const char* OpenResultName(TOpenResult result) {
  switch (result) {
    case orOk: return "ok";
    case orNoFile: return "no-file";
    case orEmptyFile: return "empty";
    case orNotAVideo: return "not-a-video";
    case orHeaderMissing: return "header-missing";
    case orNoPicture: return "no-picture";
  }
  return "unknown";
}

TOpenResult OpenContainer(const std::string& fileName, const std::string& formatName, AVFormatContext** ic,
                          std::string* error) {
  QuietFFmpegLog();
  *ic = nullptr;
  const AVInputFormat* fmt = nullptr;
  if (!formatName.empty()) {
    fmt = av_find_input_format(formatName.c_str());
    if (!fmt) {
      *error = "unknown container format " + formatName;
      return orNotAVideo;
    }
  }
  const int ret = avformat_open_input(ic, fileName.c_str(), fmt, nullptr);
  if (ret < 0) {
    *error = FFmpegErrorText(ret);
    *ic = nullptr;
    return ExplainFailure(fileName);
  }
  // AVI and MOV give every stream's parameters in their headers; reading
  // ahead to learn them (the slow part of opening) is only for containers
  // that do not.
  bool needInfo = (*ic)->nb_streams == 0 || ((*ic)->ctx_flags & AVFMTCTX_NOHEADER);
  for (unsigned i = 0; i < (*ic)->nb_streams; ++i) {
    const AVCodecParameters* p = (*ic)->streams[i]->codecpar;
    if (p->codec_id == AV_CODEC_ID_NONE) continue;
    if ((p->codec_type == AVMEDIA_TYPE_VIDEO && (p->width <= 0 || p->height <= 0)) ||
        (p->codec_type == AVMEDIA_TYPE_AUDIO && (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0)))
      needInfo = true;
  }
  if (needInfo) avformat_find_stream_info(*ic, nullptr);
  if ((*ic)->nb_streams == 0) {
    avformat_close_input(ic);
    *error = "no streams";
    // A header that names no stream is a header that was never finished.
    return ExplainFailure(fileName) == orHeaderMissing ? orHeaderMissing : orNotAVideo;
  }
  return orOk;
}

StreamInfo DescribeStream(const AVStream* st, int index) {
  const AVCodecParameters* par = st->codecpar;
  StreamInfo s;
  s.index = index;
  s.type = TypeName(par->codec_type);
  s.coverImage = par->codec_type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC);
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
  return s;
}

std::vector<StreamInfo> DescribeStreams(const AVFormatContext* ic) {
  std::vector<StreamInfo> streams;
  for (unsigned i = 0; i < ic->nb_streams; ++i) streams.push_back(DescribeStream(ic->streams[i], static_cast<int>(i)));
  return streams;
}

bool IsPictureStream(const AVStream* st) {
  return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

int NthPictureStream(const AVFormatContext* ic, int n) {
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    if (IsPictureStream(ic->streams[i]) && n-- == 0) return static_cast<int>(i);
  return -1;
}

bool HasPacketIndex(const AVStream* st) {
  return avformat_index_get_entries_count(const_cast<AVStream*>(st)) > 0;
}

int64_t FrameDurationUs(AVFormatContext* ic, const AVStream* st) {
  const AVRational fps = av_guess_frame_rate(ic, const_cast<AVStream*>(st), nullptr);
  if (fps.num > 0 && fps.den > 0) return av_rescale(1000000, fps.den, fps.num);
  // An AVI whose header counts are zero names no rate, but its time base is
  // one picture.
  const int64_t tbUs = st->time_base.den > 0 ? av_rescale(1000000, st->time_base.num, st->time_base.den) : 0;
  return tbUs >= 1000 && tbUs <= 500000 ? tbUs : 40000;
}

int64_t ClipDurationUs(const AVFormatContext* ic, int stream, int64_t fileBytes) {
  const int64_t startUs = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  int64_t headerUs = ic->duration != AV_NOPTS_VALUE && ic->duration > 0 ? ic->duration : 0;
  if (headerUs == 0) {
    // Without reading ahead the container's own duration may be unknown; the
    // longest stream's then stands for it.
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      const AVStream* st = ic->streams[i];
      if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        headerUs = std::max(headerUs, av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q));
    }
  }
  if (stream < 0 || stream >= static_cast<int>(ic->nb_streams) || !IsPictureStream(ic->streams[stream]))
    return headerUs;
  AVStream* st = ic->streams[stream];
  const int entries = avformat_index_get_entries_count(st);
  int64_t lastTs = AV_NOPTS_VALUE;
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (!e || e->timestamp == AV_NOPTS_VALUE) continue;
    if (fileBytes > 0 && e->pos + e->size > fileBytes) continue;  // the index promises more than the file holds
    if (lastTs == AV_NOPTS_VALUE || e->timestamp > lastTs) lastTs = e->timestamp;
  }
  if (lastTs == AV_NOPTS_VALUE) return headerUs;
  const int64_t frameUs = FrameDurationUs(const_cast<AVFormatContext*>(ic), st);
  const int64_t indexUs = std::max<int64_t>(0, av_rescale_q(lastTs, st->time_base, AV_TIME_BASE_Q) - startUs + frameUs);
  // A header that agrees with its data within a picture keeps its exact
  // figure; one left at zero or promising pictures that were never written
  // gives way to the data.
  if (headerUs > 0 && std::llabs(headerUs - indexUs) <= frameUs) return headerUs;
  return indexUs;
}

namespace {

int SeekBack(AVFormatContext* ic, int stream, int64_t ts) {
  int ret = avformat_seek_file(ic, stream, INT64_MIN, ts, ts, 0);
  if (ret < 0) ret = av_seek_frame(ic, stream, ts, AVSEEK_FLAG_BACKWARD);
  return ret;
}

// The time of the stream's next packet and whether it is a keyframe; false
// when there is none near (the end, a read error, only other streams).
bool NextPacketOf(AVFormatContext* ic, int stream, int64_t* at, bool* key) {
  constexpr int kMaxOtherPackets = 512;
  AVPacket* pkt = av_packet_alloc();
  bool found = false;
  for (int i = 0; pkt && i < kMaxOtherPackets && av_read_frame(ic, pkt) >= 0; ++i) {
    found = pkt->stream_index == stream;
    if (found) {
      *at = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
      *key = pkt->flags & AV_PKT_FLAG_KEY;
    }
    av_packet_unref(pkt);
    if (found) break;
  }
  av_packet_free(&pkt);
  return found;
}

}  // namespace

int SeekToKeyframe(AVFormatContext* ic, int stream, int64_t ts, bool ownIndex) {
  const int ret = SeekBack(ic, stream, ts);
  if (ret < 0 || ownIndex) return ret;
  // A group of pictures is rarely longer than ten seconds; past this many
  // steps the stream marks no keyframes at all.
  constexpr int kMaxStepsBack = 600;
  int64_t at = AV_NOPTS_VALUE;
  bool key = false;
  if (!NextPacketOf(ic, stream, &at, &key) || key || at == AV_NOPTS_VALUE) return SeekBack(ic, stream, ts);
  for (int step = 0; step < kMaxStepsBack; ++step) {
    const int64_t before = at;
    if (SeekBack(ic, stream, before - 1) < 0 || !NextPacketOf(ic, stream, &at, &key) || at == AV_NOPTS_VALUE ||
        at >= before)
      break;  // nothing earlier to land on
    if (key) return SeekBack(ic, stream, at);
  }
  return SeekBack(ic, stream, ts);
}

}  // namespace brivan::media
