// Pairing the files of cameras that record front and rear apart: each
// camera's file is named after the second its recording began (the rear's
// often one second later) with a camera mark, or sits in a Front/ or Rear/
// folder. The scan makes one list row of each front and the rear recorded
// with it; a lone front or rear is a row too, saying what is missing.
#pragma once

#include <QString>
#include <vector>

#include "catalogue/clip_scan.h"

namespace brivan::catalogue {

// Front and rear recorded within this much of each other are one clip.
inline constexpr int64_t kPairWithinMs = 2000;

// A file of such a camera: named in one of their forms, an MP4 file, or a
// file in a Front/, Rear/, F/ or R/ folder. This camera's AVI and MOV clips
// are none.
bool IsCameraFile(const ClipFile& file);

// The category code of a name's kind mark (N, E, P, M); "" for none.
const char* CategoryOfMode(char mode);
// The category code of a folder's name ("Normal", "Emergency", "Event",
// "Manual", "Parking", "Park", any case); "" for any other.
QString CategoryOfFolder(const char* folderName);

// One ClipFile per front with the rear recorded with it (the nearest start
// within kPairWithinMs, in the same place and of the same kind), one per
// lone front or rear; every other file passes as it is, in its place. The
// rows say what is off: a rear missing where the place holds rears, a rear
// with no front, a second front of the same second.
std::vector<ClipFile> PairCameraFiles(std::vector<ClipFile> files);

// A file opened alone: when it is one camera's file, the row of its pair
// (from its folder, or the Front/ and Rear/ folders beside it); else the
// file as it is.
ClipFile PairedClipOf(const ClipFile& file);

}  // namespace brivan::catalogue
