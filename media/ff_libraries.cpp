// The check that the FFmpeg libraries found at run time are the ones the
// program was built with. A file of its own, so that a program that only
// probes and copies streams (brivan-cli's helper) does not load the filter
// and scaler libraries at start.
#include "media/ff_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace brivan::media {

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

}  // namespace brivan::media
