// The check of a pair's rear file: a camera that records front and rear
// apart may lose the rear (a cable pulled, the card full) while the front
// goes on. Engine code (FFmpeg's probe through the clip check, no widgets).
#pragma once

#include <string>

namespace brivan::catalogue {

// A rear this much shorter than its front (as a share of the front's
// length) is no power cut's second but a rear that stopped.
inline constexpr double kRearShortShare = 0.75;

// What is wrong with the rear of a pair, as a text id: its file holds no
// picture (kTextPairRearNoPicture), is cut or much shorter than the front
// (kTextPairRearShort); 0 when it plays as long as the front.
int RearNoteTextId(const std::string& frontPath, const std::string& rearPath);

}  // namespace brivan::catalogue
