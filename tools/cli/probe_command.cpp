// brivan-cli probe CLIP: one line per stream, then, for an AVI whose header
// and data disagree on its length, both, then the video stream count the clip
// opening would see. Exit 2 when the file cannot be opened.
#include "cli/probe_command.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "catalogue/clip_triage.h"
#include "media/ff_decoder.h"
#include "telemetry/readers.h"

namespace brivan::cli {

namespace {

std::string Seconds(int64_t us) {
  if (us <= 0) return "unknown";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(us) / 1e6);
  return buf;
}

}  // namespace

int ProbeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << "Usage: brivan-cli probe CLIP\n"
           "Prints a line per stream (index, type, codec, size or sample rate, duration)\n"
           "then, for an AVI whose header and data disagree on its length, both lengths,\n"
           "and, last, the number of video streams.\n";
    return 0;
  }
  if (args.size() != 1) {
    err << "Usage: brivan-cli probe CLIP\n";
    return 2;
  }
  media::TFFDecoder decoder;
  if (!decoder.LoadFile(args[0])) {
    err << "brivan-cli probe: cannot open " << args[0] << ": " << decoder.LastError() << "\n";
    return 2;
  }
  for (const media::StreamInfo& s : decoder.Streams()) {
    out << "stream " << s.index << ": " << s.type << ", " << s.codec;
    if (s.type == "video") out << ", " << s.width << "x" << s.height;
    if (s.type == "audio") out << ", " << s.sampleRate << " Hz, " << s.channels << " ch";
    out << ", duration " << Seconds(s.durationUs ? s.durationUs : decoder.DurationUs()) << "\n";
  }
  // A header that lies (a camera cut off before it wrote the count, a worn
  // card) gives the demuxer's length; the chunks say what really plays.
  if (telemetry::ClipKindOf(args[0]) == telemetry::ClipKind::kAvi) {
    const catalogue::AviLayout layout = catalogue::ReadAviLayout(args[0]);
    const int64_t dataUs = catalogue::AviDataLengthUs(args[0]);
    const int64_t frameUs = layout.frameRate > 0 ? layout.frameScale * 1000000 / layout.frameRate : 0;
    // The front picture's length as the header gives it (the sound keeps its own).
    int64_t headerUs = decoder.DurationUs();
    for (const media::StreamInfo& s : decoder.Streams())
      if (s.type == "video") {
        if (s.durationUs > 0) headerUs = s.durationUs;
        break;
      }
    if (dataUs > 0 && std::llabs(dataUs - headerUs) > frameUs)
      out << "length: " << Seconds(headerUs) << " in the header, " << Seconds(dataUs)
          << " in the data (the clip plays " << Seconds(dataUs) << ")\n";
  }
  out << "video streams: " << decoder.VideoStreamCount() << "\n";
  return 0;
}

}  // namespace brivan::cli
