// One demux pass over the clip, each chosen stream muxed into its own AVI
// (or MP4) through a file descriptor this code owns (created with O_EXCL, so an
// existing file is never overwritten).
#include "media/range_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>

#include "media/ff_container.h"
#include "media/ff_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace brivan::media {

namespace {

// Large enough that one write carries many packets; small enough to stay in
// the processor's cache between the copy into it and the write.
constexpr int kIoBufferBytes = 256 * 1024;

// The most a header may take before the first packet; an AVI's is a few
// kilobytes.
constexpr int64_t kMaxHeaderBytes = 1 << 20;

// One output file: the descriptor, FFmpeg's muxer on it, where its stream
// stands. Owned by the copying thread. A dry sink writes nowhere: it only
// keeps the header, to learn what the muxer leaves there at the end.
struct Sink {
  RangeCopyOutput* out = nullptr;
  bool dry = false;
  int fd = -1;
  int error = 0;  // errno of the first failed write or seek
  AVFormatContext* oc = nullptr;
  AVStream* in = nullptr;
  int64_t firstDts = AV_NOPTS_VALUE;  // in the clip's time base
  bool started = false;
  bool done = false;
  bool headerWritten = false;
  bool created = false;  // the file is this copy's own
  int64_t pos = 0;       // where the next write lands
  int64_t end = 0;       // the file's size so far

  // The muxer goes back to the header for its counts when it ends. When the
  // finished header is known in advance (`predicted`), the bytes are handed
  // over as they are written, that header first; `header` collects what is
  // really written there, to make sure. Otherwise, or when it differs, the
  // finished file is read back.
  std::vector<uint8_t> predicted;
  std::vector<uint8_t> header;
  bool asWritten = false;
  int64_t handedTo = 0;  // bytes handed to out->finalBytes

  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() {
    // A copy given up halfway: the muxer frees what it holds in its trailer,
    // and nothing more is handed over.
    asWritten = false;
    if (oc && headerWritten) av_write_trailer(oc);
    if (oc) {
      if (oc->pb) {
        av_freep(&oc->pb->buffer);
        avio_context_free(&oc->pb);
      }
      avformat_free_context(oc);
    }
    if (fd >= 0) ::close(fd);
  }

  void Hand(const uint8_t* data, int64_t size) {
    if (out->finalBytes && size > 0) out->finalBytes(data, static_cast<size_t>(size));
    handedTo += size;
  }

  // What a write at `at` means for the header kept and the bytes handed over.
  void Observe(int64_t at, const uint8_t* data, int64_t size) {
    const int64_t headerEnd = dry ? kMaxHeaderBytes : static_cast<int64_t>(predicted.size());
    if (at < headerEnd) {
      const int64_t n = std::min(at + size, headerEnd) - at;
      if (header.size() < static_cast<size_t>(at + n)) header.resize(static_cast<size_t>(at + n));
      std::memcpy(header.data() + at, data, static_cast<size_t>(n));
    }
    if (dry || !asWritten) return;
    const int64_t from = std::max(at, headerEnd);
    if (from >= at + size) return;
    if (handedTo == 0) Hand(predicted.data(), headerEnd);
    if (from != handedTo) {  // not where the last write ended: read back instead
      asWritten = false;
      return;
    }
    Hand(data + (from - at), at + size - from);
  }
};

int WritePacket(void* opaque, uint8_t* data, int size) {
  Sink* s = static_cast<Sink*>(opaque);
  if (size <= 0) return 0;  // an empty picture's chunk comes with no data at all
  s->Observe(s->pos, data, size);
  for (int done = 0; !s->dry && done < size;) {
    const ssize_t put = ::write(s->fd, data + done, static_cast<size_t>(size - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (!s->error) s->error = put < 0 ? errno : ENOSPC;
      return AVERROR(s->error);
    }
    done += static_cast<int>(put);
  }
  s->pos += size;
  s->end = std::max(s->end, s->pos);
  return size;
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
  Sink* s = static_cast<Sink*>(opaque);
  if (whence & AVSEEK_SIZE) return s->end;
  whence &= ~AVSEEK_FORCE;
  const int64_t at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s->pos + offset : s->end + offset;
  if (at < 0 || (!s->dry && ::lseek(s->fd, at, SEEK_SET) < 0)) {
    if (!s->error) s->error = at < 0 ? EINVAL : errno;
    return AVERROR(s->error);
  }
  s->pos = at;
  return at;
}

std::string SystemText(int code) { return std::strerror(code); }

// Why a muxer call failed: the system's words when a write failed.
std::string SinkError(const Sink& s, int ret) {
  return s.out->path.substr(s.out->path.find_last_of('/') + 1) + ": " +
         (s.error ? SystemText(s.error) : FFmpegErrorText(ret));
}

// The muxer on the sink, its one stream set up from the clip's, the header written.
bool StartMuxer(Sink& s, std::string* error) {
  const bool avi = s.out->format == "avi";
  int ret = avformat_alloc_output_context2(&s.oc, nullptr, s.out->format.c_str(), nullptr);
  if (ret < 0 || !s.oc) {
    *error = "no " + s.out->format + " muxer: " + FFmpegErrorText(ret);
    return false;
  }
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) {
    *error = SystemText(ENOMEM);
    return false;
  }
  s.oc->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, &s, nullptr, WritePacket, Seek);
  if (!s.oc->pb) {
    av_free(buffer);
    *error = SystemText(ENOMEM);
    return false;
  }
  // Packets go straight to write(): no copy through the buffer.
  s.oc->pb->direct = 1;
  s.oc->pb->seekable = AVIO_SEEKABLE_NORMAL;

  AVStream* os = avformat_new_stream(s.oc, nullptr);
  if (!os || avcodec_parameters_copy(os->codecpar, s.in->codecpar) < 0) {
    *error = SystemText(ENOMEM);
    return false;
  }
  // The clip's own codec tag when an AVI can carry it, as ffmpeg keeps it.
  const AVCodecTag* const* tags = s.oc->oformat->codec_tag;
  unsigned int tag = 0;
  if (tags && av_codec_get_id(tags, s.in->codecpar->codec_tag) != s.in->codecpar->codec_id &&
      av_codec_get_tag2(tags, s.in->codecpar->codec_id, &tag))
    os->codecpar->codec_tag = 0;
  os->avg_frame_rate = s.in->avg_frame_rate;
  // The time base ffmpeg gives an AVI stream copy: the clip's own for an
  // AVI, one near the frame rate for a MOV's fine one (an AVI counts a chunk
  // for each tick).
  // An MP4 keeps the clip's own time base: every time stays as it was.
  if (avi) {
    avformat_transfer_internal_stream_timing_info(s.oc->oformat, os, s.in, AVFMT_TBCF_AUTO);
    os->time_base = av_add_q(av_stream_get_codec_timebase(os), AVRational{0, 1});
  } else {
    os->time_base = s.in->time_base;
  }
  os->r_frame_rate = s.in->r_frame_rate;
  os->sample_aspect_ratio = s.in->sample_aspect_ratio;
  os->disposition = s.in->disposition;
  av_dict_copy(&os->metadata, s.in->metadata, 0);

  ret = avformat_write_header(s.oc, nullptr);
  if (ret < 0) {
    *error = SinkError(s, ret);
    return false;
  }
  s.headerWritten = true;
  return true;
}

bool OpenSink(Sink& s, std::string* error) {
  s.fd = ::open(s.out->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (s.fd < 0) {
    *error = s.out->path + ": " + SystemText(errno);
    return false;
  }
  s.created = true;
  s.asWritten = !s.predicted.empty();
  return StartMuxer(s, error);
}

// The packet as the output takes it: timestamps from its first keyframe, in
// the output's time base.
void Retime(const Sink& s, AVPacket* pkt) {
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= s.firstDts;
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= s.firstDts;
  av_packet_rescale_ts(pkt, s.in->time_base, s.oc->streams[0]->time_base);
  pkt->stream_index = 0;
  pkt->pos = -1;
}

// The header the muxer leaves at the end of a copy of the whole stream,
// learnt by muxing the clip's packet index (sizes, times, keyframes) without
// the data. Empty when the stream has no index or the muxer fails; the copy
// then reads its file back.
std::vector<uint8_t> PredictHeader(AVStream* in) {
  const int count = avformat_index_get_entries_count(in);
  if (count <= 0) return {};
  RangeCopyOutput nowhere;
  Sink dry;
  dry.out = &nowhere;
  dry.dry = true;
  dry.in = in;
  std::string error;
  if (!StartMuxer(dry, &error)) return {};
  avio_flush(dry.oc->pb);
  const int64_t headerEnd = avio_tell(dry.oc->pb);
  int maxSize = 0;
  for (int i = 0; i < count; ++i) maxSize = std::max(maxSize, avformat_index_get_entry(in, i)->size);
  // The muxer looks at nothing of a packet's data but that an H.264 picture
  // starts with a start code.
  std::vector<uint8_t> zeros(static_cast<size_t>(maxSize) + AV_INPUT_BUFFER_PADDING_SIZE + 4);
  zeros[3] = 1;
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return {};
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(in, i);
    const bool key = e->flags & AVINDEX_KEYFRAME;
    if (!dry.started && !key) continue;
    if (!dry.started) {
      dry.started = true;
      dry.firstDts = e->timestamp;
    }
    av_packet_unref(pkt);
    pkt->data = zeros.data();
    pkt->size = e->size;
    pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
    pkt->dts = pkt->pts = e->timestamp;
    Retime(dry, pkt);
    if (av_write_frame(dry.oc, pkt) < 0) {
      av_packet_free(&pkt);
      return {};
    }
  }
  av_packet_free(&pkt);
  dry.headerWritten = false;
  if (av_write_trailer(dry.oc) < 0) return {};
  avio_flush(dry.oc->pb);
  if (headerEnd <= 0 || headerEnd >= kMaxHeaderBytes || dry.header.size() < static_cast<size_t>(headerEnd)) return {};
  dry.header.resize(static_cast<size_t>(headerEnd));
  return dry.header;
}

// Finishes the file: the index and the header's counts, then whatever of the
// bytes is not handed over yet.
bool CloseSink(Sink& s, std::string* error) {
  // The index at the end goes through the buffer, so that its length, filled
  // in last, is there before it is written out.
  s.oc->pb->direct = 0;
  int ret = av_write_trailer(s.oc);
  s.headerWritten = false;
  if (ret >= 0) {
    avio_flush(s.oc->pb);
    ret = s.oc->pb->error;
  }
  if (ret < 0 || s.error) {
    *error = SinkError(s, ret);
    return false;
  }
  const int fd = s.fd;
  s.fd = -1;
  // No fsync, as cp: a full disk shows in write() or, on network file systems, in close().
  if (::close(fd) != 0) {
    *error = SinkError(s, AVERROR(errno));
    return false;
  }
  s.out->bytes = s.end;
  if (s.asWritten && s.handedTo == 0) s.Hand(s.predicted.data(), static_cast<int64_t>(s.predicted.size()));
  s.out->handedAsWritten = s.asWritten && s.header == s.predicted && s.handedTo == s.end;
  if (s.out->handedAsWritten) return true;
  // The finished file's bytes, still in the page cache, from the start.
  if (s.handedTo > 0 && s.out->finalBytes) s.out->finalBytes(nullptr, 0);
  const int in = ::open(s.out->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = s.out->path + ": " + SystemText(errno);
    return false;
  }
  std::unique_ptr<uint8_t[]> block(new uint8_t[kIoBufferBytes]);
  int64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(in, block.get(), kIoBufferBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = s.out->path + ": " + SystemText(errno);
      ::close(in);
      return false;
    }
    if (got == 0) break;
    if (s.out->finalBytes) s.out->finalBytes(block.get(), static_cast<size_t>(got));
    total += got;
  }
  ::close(in);
  s.out->bytes = total;
  return true;
}

int64_t DtsOf(const AVPacket* pkt) { return pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts; }

}  // namespace

RangeCopyResult CopyRangeToAvi(const std::string& clip, int64_t fromUs, int64_t toUs,
                               std::vector<RangeCopyOutput>& outputs, const std::atomic<bool>* cancel,
                               const std::function<void(int)>& percent) {
  RangeCopyResult result;
  AVFormatContext* ic = nullptr;
  if (OpenContainer(clip, "", &ic, &result.error) != orOk) {
    if (result.error.empty()) result.error = "the clip cannot be read";
    return result;
  }
  struct CloseInput {
    AVFormatContext** ic;
    ~CloseInput() { avformat_close_input(ic); }
  } closeInput{&ic};

  std::vector<std::unique_ptr<Sink>> sinks;
  std::vector<Sink*> byStream(ic->nb_streams, nullptr);
  auto fail = [&](const std::string& why) {
    // Only the files this copy made go: a file that was there is never touched.
    std::vector<std::string> made;
    for (const auto& s : sinks)
      if (s->created) made.push_back(s->out->path);
    sinks.clear();  // closes the files before they go
    for (const std::string& path : made) ::unlink(path.c_str());
    result.error = why;
    return result;
  };
  for (RangeCopyOutput& o : outputs) {
    o.firstUs = -1;
    o.packets = o.bytes = 0;
    if (o.stream < 0 || o.stream >= static_cast<int>(ic->nb_streams) || byStream[size_t(o.stream)])
      return fail("the clip has no stream " + std::to_string(o.stream));
  }
  for (RangeCopyOutput& o : outputs) {
    auto s = std::make_unique<Sink>();
    s->out = &o;
    s->in = ic->streams[o.stream];
    byStream[size_t(o.stream)] = s.get();
    sinks.push_back(std::move(s));
  }
  // The demuxer skips the streams nobody copies without reading them.
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    ic->streams[i]->discard = byStream[i] ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  std::string error;
  for (auto& s : sinks) {
    // A copy of the whole stream can hand its bytes over as they are written.
    // (An AVI's header only: an MP4's index is written at its end.)
    if (fromUs <= 0 && toUs < 0 && s->out->finalBytes && s->out->format == "avi") s->predicted = PredictHeader(s->in);
    if (!OpenSink(*s, &error)) return fail(error);
  }

  const int64_t startUs = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  if (fromUs > 0) {
    // As ffmpeg -ss: to the keyframe at or before the start.
    const int64_t ts = startUs + fromUs;
    if (avformat_seek_file(ic, -1, INT64_MIN, ts, ts, 0) < 0) avformat_seek_file(ic, -1, INT64_MIN, ts, INT64_MAX, 0);
  }
  const int64_t fileBytes = ic->pb ? avio_size(ic->pb) : 0;
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return fail(SystemText(ENOMEM));
  struct FreePacket {
    AVPacket** p;
    ~FreePacket() { av_packet_free(p); }
  } freePacket{&pkt};
  int lastPercent = -1;
  size_t finished = 0;
  while (finished < sinks.size()) {
    if (cancel && cancel->load()) return fail("cancelled");
    // A read error is where a damaged clip stops playing: the copy ends there.
    if (av_read_frame(ic, pkt) < 0) break;
    Sink* s = pkt->stream_index >= 0 && pkt->stream_index < static_cast<int>(byStream.size())
                  ? byStream[size_t(pkt->stream_index)]
                  : nullptr;
    const int64_t dts = DtsOf(pkt);
    if (!s || s->done || dts == AV_NOPTS_VALUE) {
      av_packet_unref(pkt);
      continue;
    }
    const int64_t atUs = av_rescale_q(dts, s->in->time_base, AV_TIME_BASE_Q) - startUs;
    if (toUs >= 0 && atUs >= toUs) {
      s->done = true;
      ++finished;
      av_packet_unref(pkt);
      continue;
    }
    // A copy starts with a whole picture: its first keyframe.
    if (!s->started && !(pkt->flags & AV_PKT_FLAG_KEY)) {
      av_packet_unref(pkt);
      continue;
    }
    if (!s->started) {
      s->started = true;
      s->firstDts = dts;
      s->out->firstUs = atUs;
    }
    Retime(*s, pkt);
    const int ret = av_write_frame(s->oc, pkt);
    av_packet_unref(pkt);
    if (ret < 0) return fail(SinkError(*s, ret));
    ++s->out->packets;
    if (percent && fileBytes > 0) {
      const int p = static_cast<int>(std::min<int64_t>(100, avio_tell(ic->pb) * 100 / fileBytes));
      if (p != lastPercent) percent(lastPercent = p);
    }
  }
  for (auto& s : sinks) {
    if (cancel && cancel->load()) return fail("cancelled");
    if (!CloseSink(*s, &error)) return fail(error);
  }
  if (percent) percent(100);
  result.ok = true;
  return result;
}

std::string FFmpegLibrariesVersion() {
  auto version = [](unsigned v) {
    return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
           std::to_string(AV_VERSION_MICRO(v));
  };
  return std::string("ffmpeg version ") + av_version_info() + " (libavformat " + version(avformat_version()) +
         ", libavcodec " + version(avcodec_version()) + ")";
}

}  // namespace brivan::media
