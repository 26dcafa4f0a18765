// Checking a pair's rear file against its front with the clip check.
#include "catalogue/pair_check.h"

#include <fstream>

#include "catalogue/clip_triage.h"
#include "i18n/text_ids.h"

namespace brivan::catalogue {

namespace {

// The file starts as a camera's MP4 or MOV recording does ("....ftyp").
bool StartsAsRecording(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  return in.read(head, sizeof head) && std::string(head + 4, 4) == "ftyp";
}

}  // namespace

int RearNoteTextId(const std::string& frontPath, const std::string& rearPath) {
  const ClipTriage rear = TriageClip(rearPath);
  if (rear.state == TriageState::kNoPicture) return i18n::kTextPairRearNoPicture;
  if (rear.state == TriageState::kUnreadable) {
    // A recording's start without its index is one the power cut short; an
    // empty or foreign file never held a picture.
    return rear.systemError == 0 && StartsAsRecording(rearPath) ? i18n::kTextPairRearShort
                                                                 : i18n::kTextPairRearNoPicture;
  }
  const ClipTriage front = TriageClip(frontPath);
  if (front.lengthUs > 0 && rear.lengthUs > 0 &&
      static_cast<double>(rear.lengthUs) < kRearShortShare * static_cast<double>(front.lengthUs))
    return i18n::kTextPairRearShort;
  return 0;
}

}  // namespace brivan::catalogue
