// Stream copies of a range of a clip, in process: one pass over the clip
// writes each chosen picture stream into an AVI (or MP4) file of its own,
// unchanged, starting at the stream's first keyframe of the range. The
// evidence package takes its front.avi and rear.avi (front.mp4 and rear.mp4
// of a camera that writes MP4 files) from here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brivan::media {

struct RangeCopyOutput {
  int stream = 0;    // the clip's stream index
  std::string path;  // the new file; it must not exist yet
  // Called with the finished file's bytes in file order; the evidence
  // package hashes them here. A copy of the whole stream hands them over as
  // it writes them; a call with no data (null, 0) means "from the start
  // again": the bytes follow once more, read back from the finished file.
  // May be empty.
  std::function<void(const uint8_t* data, size_t size)> finalBytes;
  // The container: "avi", or "mp4" for a camera's MP4 stream (an H.265
  // picture has no place in an AVI file that players read).
  std::string format = "avi";

  // Filled by the copy:
  int64_t firstUs = -1;  // where the copy starts in the clip (its first keyframe); -1: no packet was copied
  int64_t packets = 0;
  int64_t bytes = 0;     // the file's size
  bool handedAsWritten = false;  // the bytes went over as written, none read back
};

struct RangeCopyResult {
  bool ok = false;
  std::string error;  // why not: FFmpeg's or the system's words
};

// Copies the packets of [fromUs, toUs) of each output's stream (toUs < 0: to
// the clip's end). A copy starts at the last keyframe at or before fromUs
// (the one the clip seeks to), as `ffmpeg -ss -t -c copy` does, and its
// timestamps start at 0. A damaged clip is copied as far as it reads.
// `percent` hears 0..100 as the clip is read. On failure or when `*cancel`
// turns true, no output file is left.
RangeCopyResult CopyRangeToAvi(const std::string& clip, int64_t fromUs, int64_t toUs,
                               std::vector<RangeCopyOutput>& outputs, const std::atomic<bool>* cancel = nullptr,
                               const std::function<void(int)>& percent = {});

// The FFmpeg libraries this program runs on: "ffmpeg version 5.1.6 (libavformat
// 59.27.100, libavcodec 59.37.100)".
std::string FFmpegLibrariesVersion();

}  // namespace brivan::media
