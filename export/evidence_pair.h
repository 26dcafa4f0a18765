// The evidence package of a camera that writes front and rear to files of
// their own: where each original goes in the package, what its copies are
// called, and which part of the rear's own file a range of the front takes.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>

namespace brivan::exporting {

struct PairFiles {
  QString frontOriginal;  // "original/NAME"; of a lone rear recording, the rear's file
  QString rearOriginal;   // empty: no rear file
  QString frontCopy;      // "front.mp4"; empty for a lone rear recording
  QString rearCopy;       // "rear.mp4" (written only when the rear has pictures in the range)
};

// The package's names for `front` and `rear` (empty: none). Both keep their
// names in original/, or go to original/front/ and original/rear/ when the
// camera gave both files one name in two folders.
PairFiles PairFilesOf(const std::filesystem::path& front, const std::filesystem::path& rear, bool rearAlone);

// The part of the rear's own file that shows front [fromUs, toUs): shifted
// by `offsetUs` (rear position t + offsetUs shows front t) and clamped to
// the file's `rearLengthUs` (0: not known). False when none of it lies in
// the file.
bool RearRangeOf(int64_t fromUs, int64_t toUs, int64_t offsetUs, int64_t rearLengthUs, int64_t* rearFromUs,
                 int64_t* rearToUs);

}  // namespace brivan::exporting
