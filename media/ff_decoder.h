// The stream probe: opens a clip's container and tells its stream layout
// without decoding a picture. The clip opening asks it how many video streams
// (front only, or front and rear) a clip has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brivan::media {

// One stream of a container, as the probe reads it from the headers.
struct StreamInfo {
  int index = 0;
  std::string type;        // "video", "audio", "data", "subtitle", "attachment" or "unknown"
  std::string codec;       // FFmpeg's codec name, "none" when the container names none it knows
  int width = 0;           // video only
  int height = 0;
  int sampleRate = 0;      // audio only
  int channels = 0;
  int64_t durationUs = 0;  // 0 when the container does not tell
};

class TFFDecoder {
 public:
  TFFDecoder() = default;
  TFFDecoder(const TFFDecoder&) = delete;
  TFFDecoder& operator=(const TFFDecoder&) = delete;

  // The FFmpeg libraries are Debian's shared ones, linked with the program:
  // LoadAVLib remembers `path` (where a bundled copy of the libraries would
  // sit) and answers whether the libraries in use are usable (the major
  // versions they report match those the program was built against).
  bool LoadAVLib(const std::string& path);
  bool AVLibLoaded() const { return loaded_; }
  const std::string& LibAVPath() const { return libPath_; }

  // Opens `fileName` (formatName empty: guess the container) and reads its
  // stream layout; the file itself is not kept open. False, with
  // LastError(), for a file that cannot be opened or holds no streams.
  bool LoadFile(const std::string& fileName, const std::string& formatName = "");
  void CloseFile();

  // Video streams of the loaded file; 0 when none is loaded.
  int VideoStreamCount() const;
  const std::vector<StreamInfo>& Streams() const { return streams_; }
  int64_t DurationUs() const { return durationUs_; }  // 0 when unknown
  const std::string& FormatName() const { return format_; }
  const std::string& FileName() const { return fileName_; }
  const std::string& LastError() const { return error_; }

  // The player fills its own decoder from the file it has opened, so that
  // `Decoder().VideoStreamCount()` tells the open clip's layout.
  void Assign(const std::string& fileName, const std::string& format, std::vector<StreamInfo> streams,
              int64_t durationUs);

 private:
  bool loaded_ = false;
  std::string libPath_;
  std::string fileName_;
  std::string format_;
  std::string error_;
  std::vector<StreamInfo> streams_;
  int64_t durationUs_ = 0;
};

// Whether the FFmpeg libraries in use match those the program was built with.
bool FFmpegLibrariesUsable(std::string* why = nullptr);

// Silences FFmpeg's own messages (unless BRIVAN_FFMPEG_LOG is set).
void QuietFFmpegLog();

// The text of an FFmpeg error code.
std::string FFmpegErrorText(int code);

}  // namespace brivan::media
