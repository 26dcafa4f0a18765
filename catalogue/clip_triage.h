// A quick check of one clip for the damage a power loss or a worn card
// leaves: the probe of its streams, a walk of its container's top level and
// the telemetry read. Plain engine code (no widgets); the list runs it in the
// background for each row (ClipTriageRunner) and brivan-cli prints it.
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "telemetry/readers.h"

namespace brivan::catalogue {

enum class TriageState {
  kOk,          // complete: index, length and telemetry present
  kCut,         // plays, but its index, its length or its telemetry blocks are missing
  kNoPicture,   // a container without a picture stream (sound only)
  kUnreadable,  // empty, not a video, or a MOV without its "moov" atom
  // The pictures are whole, but the GPS and G-sensor data is not: its blocks
  // claim sizes or hold fixes no camera writes, the reader refuses them, or
  // the clip is of a kind whose telemetry this program does not read.
  kBadTelemetry,
};

// "ok", "cut", "no-picture", "unreadable", "bad-telemetry".
const char* TriageStateName(TriageState state);

struct ClipTriage {
  TriageState state = TriageState::kUnreadable;
  // Plain-words sentences (text ids) of what is missing and what cannot be
  // recovered, in the order they read; empty for a whole clip.
  std::vector<int> reasonTextIds;
  // The length of the pictures the file really holds (from the data, not the
  // header, for an AVI); 0 when it holds none or it cannot be told.
  int64_t lengthUs = 0;
  int videoStreams = 0;
  bool telemetryBlocks = false;  // the GPS or G-sensor block was found
  // A stream copy with a rebuilt index mends it (a cut AVI).
  bool repairable = false;
  // The system's error number when the file could not be opened at all (no
  // such file, permission denied): nothing was checked, it may be whole.
  int systemError = 0;
};

// The system's error number of opening `path` for reading (the bytes of its
// name as they are); 0 when it opens.
int OpenError(const std::string& path);

// What the top level of an AVI file says, read without decoding anything.
struct AviLayout {
  bool riff = false;              // starts with "RIFF....AVI "
  bool hasIndex = false;          // an "idx1" chunk
  bool headerLengthZero = false;  // the main header's or the front stream's frame count is 0
  int64_t frontFrames = 0;        // front pictures in the index, or in the data when there is none
  int64_t frameScale = 0;         // the front stream's time base: scale / rate seconds a picture
  int64_t frameRate = 0;
  int64_t moviFrom = -1;          // the "movi" list's first chunk, -1 without one
  int64_t moviEnd = -1;           // its end, cut to the file's
  int64_t FrontLengthUs() const;
};
AviLayout ReadAviLayout(const std::string& path);

// The length of the front pictures an AVI file's data holds, from a walk of
// its "movi" chunks whatever its header and index say; 0 when it is no AVI or
// its time base is unknown. A header can lie: 2 s in the header of a clip
// that plays a minute.
int64_t AviDataLengthUs(const std::string& path);

// Whether a MOV file has its top-level "moov" atom (the camera writes it last).
bool MovHasIndex(const std::string& path);

// The whole check, about a probe's time for a clip of the sample card.
ClipTriage TriageClip(const std::string& path);
// The same with the clip's telemetry read already (the evidence package reads
// it for its own files): the clip is not searched a second time.
ClipTriage TriageClip(const std::string& path, const telemetry::ReadResult& telemetry);

// The reason sentences from one language's table (i18n::BuildTable), joined
// by spaces; empty for a whole clip.
QString TriageReasonText(const ClipTriage& triage, const QStringList& table);

}  // namespace brivan::catalogue

Q_DECLARE_METATYPE(brivan::catalogue::ClipTriage)
