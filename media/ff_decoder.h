// The stream probe: opens a clip's container and tells its stream layout
// without decoding a picture. The clip opening asks it how many video streams
// (front only, or front and rear) a clip has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brivan::media {

// Why a clip gives no picture. The probe and the player keep the reason; the
// window chooses the words.
enum TOpenResult {
  orOk,             // a picture can be shown
  orNoFile,         // no such file, or not a file
  orEmptyFile,      // 0 bytes: the camera lost power before it wrote anything
  orNotAVideo,      // no container the program knows (text, random bytes)
  orHeaderMissing,  // a known container whose header is cut or was never written
                    // (a MOV without its moov, an AVI cut inside its header)
  orNoPicture,      // the container opens but holds no picture to show here:
                    // sound only, no decoder, or a second picture asked of a
                    // clip that has one
};

// A short fixed name of the result ("ok", "no-file", "empty", "not-a-video",
// "header-missing", "no-picture"), for logs and the command line.
const char* OpenResultName(TOpenResult result);

// One stream of a container, as the probe reads it from the headers.
struct StreamInfo {
  int index = 0;
  std::string type;        // "video", "audio", "data", "subtitle", "attachment" or "unknown"
  bool coverImage = false;  // a video stream that is one still image (not counted as a picture)
  std::string codec;       // FFmpeg's codec name, "none" when the container names none it knows
  int width = 0;           // video only
  int height = 0;
  int sampleRate = 0;      // audio only
  int channels = 0;
  int64_t durationUs = 0;  // 0 when the container does not tell
};

// A camera's clip whose container header was wiped (zeroed by a worn card)
// is still found by FFmpeg's probe as a bare H.264, H.265, MPEG-4 or MJPEG
// stream: every camera's pictures of the file then come as one stream, a mix
// of front and rear. True for the names of such bare-stream formats.
bool IsBareStreamFormat(const std::string& format);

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

  // Picture streams of the loaded file (cover images aside); 0 when none is
  // loaded.
  int VideoStreamCount() const;
  // Why the last LoadFile failed, or orNoPicture when the file loaded but
  // holds no picture; orOk otherwise.
  TOpenResult LastResult() const { return result_; }
  // Whether the container carries an index of its picture packets (an AVI's
  // idx1, a MOV's sample tables); a clip cut by a power loss has none.
  bool Indexed() const { return indexed_; }
  const std::vector<StreamInfo>& Streams() const { return streams_; }
  int64_t DurationUs() const { return durationUs_; }  // 0 when unknown
  const std::string& FormatName() const { return format_; }
  const std::string& FileName() const { return fileName_; }
  const std::string& LastError() const { return error_; }

  // The player fills its own decoder from the file it has opened, so that
  // `Decoder().VideoStreamCount()` tells the open clip's layout.
  void Assign(const std::string& fileName, const std::string& format, std::vector<StreamInfo> streams,
              int64_t durationUs, bool indexed);

 private:
  bool loaded_ = false;
  std::string libPath_;
  std::string fileName_;
  std::string format_;
  std::string error_;
  std::vector<StreamInfo> streams_;
  int64_t durationUs_ = 0;
  TOpenResult result_ = orOk;
  bool indexed_ = false;
};

// Whether the FFmpeg libraries in use match those the program was built with.
bool FFmpegLibrariesUsable(std::string* why = nullptr);

// Silences FFmpeg's own messages (unless BRIVAN_FFMPEG_LOG is set).
void QuietFFmpegLog();

// The text of an FFmpeg error code.
std::string FFmpegErrorText(int code);

}  // namespace brivan::media
