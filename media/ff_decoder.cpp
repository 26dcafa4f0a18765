// The stream probe: reads the container's headers only (no frame is decoded),
// which is what makes counting a clip's pictures cheap.
#include "media/ff_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "media/ff_container.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace brivan::media {

std::string FFmpegErrorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  // The buffer starts zeroed, so the returned string ends inside it whatever av_strerror writes.
  av_strerror(code, buf, sizeof buf);
  return buf;
}

void QuietFFmpegLog() {
  // Damaged clips make the demuxers and decoders chatty; the player and the
  // probe report what matters themselves. BRIVAN_FFMPEG_LOG keeps FFmpeg's say.
  static const bool once = [] {
    // The lambda runs once per process, on the first call, so the variable is read only then;
    // setting it later changes nothing.
    if (!std::getenv("BRIVAN_FFMPEG_LOG")) av_log_set_level(AV_LOG_FATAL);
    return true;
  }();
  (void)once;
}

bool TFFDecoder::LoadFile(const std::string& fileName, const std::string& formatName) {
  // CloseFile resets the layout and the result but not error_, which is cleared here so that a
  // successful load reports no error left from an earlier file.
  CloseFile();
  error_.clear();
  AVFormatContext* ic = nullptr;
  result_ = OpenContainer(fileName, formatName, &ic, &error_);
  if (result_ != orOk) return false;
  struct stat sb {};
  // A file that stat cannot read counts as 0 bytes, which makes ClipDurationUs accept every index
  // entry.
  const int64_t bytes = stat(fileName.c_str(), &sb) == 0 ? sb.st_size : 0;
  const int picture = NthPictureStream(ic, 0);
  // With no picture stream NthPictureStream gives -1: the clip then counts as unindexed and its
  // length comes from the header alone.
  const bool indexed = picture >= 0 && HasPacketIndex(ic->streams[picture]);
  const int64_t duration = ClipDurationUs(ic, picture, bytes);
  const std::string format = ic->iformat ? ic->iformat->name : "";
  std::vector<StreamInfo> streams = DescribeStreams(ic);
  avformat_close_input(&ic);
  Assign(fileName, format, std::move(streams), duration, indexed);
  // Loading still succeeds; the result only tells the caller there is nothing to show, as with a
  // sound-only clip.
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
  // Counts the same streams IsPictureStream accepts: video that is no cover image.
  for (const StreamInfo& s : streams_) n += s.type == "video" && !s.coverImage;
  return n;
}

bool IsBareStreamFormat(const std::string& format) {
  static const char* const kBareStreams[] = {"h264", "hevc", "m4v", "mjpeg", "mpegvideo", "h263", "vc1", "av1",
                                             "obu", "cavsvideo", "avs2", "avs3", "vvc"};
  return std::any_of(std::begin(kBareStreams), std::end(kBareStreams),
                     [&](const char* name) { return format == name; });
}

}  // namespace brivan::media
