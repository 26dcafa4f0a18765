// The stream probe: reads the container's headers only (no frame is decoded),
// which is what makes counting a clip's pictures cheap.
#include "media/ff_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "media/ff_container.h"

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
  CloseFile();
  error_.clear();
  AVFormatContext* ic = nullptr;
  result_ = OpenContainer(fileName, formatName, &ic, &error_);
  if (result_ != orOk) return false;
  struct stat sb {};
  const int64_t bytes = stat(fileName.c_str(), &sb) == 0 ? sb.st_size : 0;
  const int picture = NthPictureStream(ic, 0);
  const bool indexed = picture >= 0 && HasPacketIndex(ic->streams[picture]);
  const int64_t duration = ClipDurationUs(ic, picture, bytes);
  const std::string format = ic->iformat ? ic->iformat->name : "";
  std::vector<StreamInfo> streams = DescribeStreams(ic);
  avformat_close_input(&ic);
  Assign(fileName, format, std::move(streams), duration, indexed);
  if (VideoStreamCount() == 0) result_ = orNoPicture;
  return true;
}

void TFFDecoder::Assign(const std::string& fileName, const std::string& format, std::vector<StreamInfo> streams,
                        int64_t durationUs, bool indexed) {
  fileName_ = fileName;
  indexed_ = indexed;
  format_ = format;
  streams_ = std::move(streams);
  durationUs_ = durationUs;
}

void TFFDecoder::CloseFile() {
  fileName_.clear();
  format_.clear();
  streams_.clear();
  durationUs_ = 0;
  indexed_ = false;
  result_ = orOk;
}

int TFFDecoder::VideoStreamCount() const {
  int n = 0;
  for (const StreamInfo& s : streams_) n += s.type == "video" && !s.coverImage;
  return n;
}

}  // namespace brivan::media
