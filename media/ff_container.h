// Reading a clip's container, shared by the stream probe and the player: how
// a file is opened, how each stream is described, which stream is the N-th
// picture, how long the clip is, and why a file that cannot be played cannot.
// Internal to media/ (FFmpeg types stay inside the folder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/ff_decoder.h"

extern "C" {
struct AVFormatContext;
struct AVStream;
}

namespace brivan::media {

// Opens `fileName` (formatName empty: guess the container) and makes sure the
// streams' parameters are known. On failure `*ic` stays null and the answer
// says why; `error` gets FFmpeg's words.
TOpenResult OpenContainer(const std::string& fileName, const std::string& formatName, AVFormatContext** ic,
                          std::string* error);

// One stream as the headers describe it.
StreamInfo DescribeStream(const AVStream* st, int index);
std::vector<StreamInfo> DescribeStreams(const AVFormatContext* ic);

// A stream that shows moving pictures (a cover image is none).
bool IsPictureStream(const AVStream* st);
// The container index of the n-th picture stream (n from 0), -1 when the clip
// has fewer.
int NthPictureStream(const AVFormatContext* ic, int n);

// Whether the container carries an index of the stream's packets (an AVI's
// idx1, a MOV's sample tables). A clip cut by a power loss has none.
bool HasPacketIndex(const AVStream* st);

// The clip's length in microseconds, 0 when unknown. From the packet index
// of `stream` when there is one (only packets that lie inside the file
// count, so a cut MOV and an AVI whose header counts are zero get their real
// length); otherwise from the header.
int64_t ClipDurationUs(const AVFormatContext* ic, int stream, int64_t fileBytes);

// Moves `ic` back to the keyframe of `stream` at or before `ts` (in the
// stream's time base): the next packet of the stream read is that keyframe.
// `ownIndex`: the file carries its packets' index (HasPacketIndex when it was
// opened), which tells its keyframes. A clip cut by a power loss has none;
// the one the demuxer builds while reading marks every picture a keyframe,
// and a seek can land on a picture that needs the ones before it. There the
// landing is checked by reading the stream's first packet, and a picture
// that is no keyframe leads one picture further back until a keyframe is
// found (when none is, the first landing stays). Negative: no seek was
// possible.
int SeekToKeyframe(AVFormatContext* ic, int stream, int64_t ts, bool ownIndex);

// The length of a picture of the stream in microseconds (from its frame rate).
int64_t FrameDurationUs(AVFormatContext* ic, const AVStream* st);

}  // namespace brivan::media
