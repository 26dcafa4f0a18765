// The creation time and length an MP4 or MOV file keeps in its movie header
// ("mvhd"): a camera whose file names do not tell the time writes its clock
// there, and the trips need each clip's length.
// Plain code (no Qt): a walk of the top-level boxes, without FFmpeg.
#pragma once

#include <cstdint>
#include <string>

namespace brivan::source {

// The creation time in milliseconds since 1970-01-01 on no zone (the camera
// writes its own clock, whatever zone it is set to); false when the file
// holds no movie header, or one with no time (0).
bool ContainerCreationMs(const std::string& path, int64_t* ms);

// The movie's length from the same header (its duration over its time
// scale), in microseconds; false without a header or a time scale.
bool ContainerDurationUs(const std::string& path, int64_t* us);

}  // namespace brivan::source
