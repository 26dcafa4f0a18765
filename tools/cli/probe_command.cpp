// brivan-cli probe CLIP: one line per stream, then the video stream count the
// clip opening would see. Exit 2 when the file cannot be opened.
#include "cli/probe_command.h"

#include <cstdio>
#include <ostream>

#include "media/ff_decoder.h"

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
  out << "video streams: " << decoder.VideoStreamCount() << "\n";
  return 0;
}

}  // namespace brivan::cli
