// The drive of a camera that writes front and rear to files of their own:
// each camera's files joined by a concat list of its own, every file placed
// on one time line, the drive's, so the rear video stays in step with the
// front video however each rear began against its front. Plain functions,
// free of widgets; drive_export.cpp runs them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "catalogue/trips.h"

namespace brivan::exporting {

// One file of one camera and where its own position 0 stands on the drive's
// time line (negative: it began before the drive did). `lengthUs` is the
// file's length where known (-1: not known); it only says whether the next
// file follows on without a gap.
struct DrivePart {
  QString path;
  int64_t atUs = 0;
  int64_t lengthUs = -1;
};

// A camera's concat list and how far its input is delayed (-itsoffset):
// a file that begins on the drive's time line where the one before it
// leaves off is named as it is; before it a gap is left by the `duration`
// of the one before (the last picture stands), and a file that would run on
// over the next one's start is cut there (`outpoint`). The first file,
// begun before the drive, starts at the drive's start (`inpoint`); begun
// after it, the whole camera is delayed (an MP4 or MOV output keeps the
// delay in its edit list). A file with no room at all is left out.
struct CameraJoin {
  QByteArray list;       // empty: no file
  int64_t delayUs = 0;
  int files = 0;
};
CameraJoin CameraJoinOf(const std::vector<DrivePart>& parts);

// The two cameras' parts of a trip of such clips, on the drive's time line:
// each clip spans its length (the front's; a lone rear recording's own) from
// where the clip before it ends. The front of each clip that has one at
// the clip's place; each rear file so its picture of front position t
// stands with the front's (rear position t + rearOffsetUs); a lone rear
// recording at its clip's place. A clip whose length is unknown (FFmpeg
// could not join it either) is left out of both.
struct DriveCameraParts {
  std::vector<DrivePart> front;
  std::vector<DrivePart> rear;
  int64_t spanUs = 0;  // the clips' lengths together
};
DriveCameraParts PartsOfTrip(const catalogue::Trip& trip, const std::vector<catalogue::TripClip>& clips);

// Reads each rear file's length from its movie header (an AVI rear is taken
// as it is): a rear without one (cut off while recording, not a movie at
// all) would fail the whole join, so it is left out, its place a gap like
// a missing rear's. How many were left out.
int KeepReadableRears(DriveCameraParts* parts);

// True when the trip is of a camera that writes front and rear apart.
bool TripOfSeparateCameras(const catalogue::Trip& trip, const std::vector<catalogue::TripClip>& clips);

// The container the joined files keep: the first file's ("mov" for .mov,
// "avi" for .avi, else "mp4").
QString FormatOfFile(const QString& path);

// One camera's join, a stream copy in `format`: the list's first picture
// stream (and with `sound` its first sound stream) into `file`.
//   -copyts [-itsoffset D] -f concat -safe 0 -i <list> -map 0:v:0 [-map 0:a:0?] -c copy -f mp4 <file>
// Each camera runs on its own: FFmpeg reading two lists in one run spends
// twice as long passing packets between its reading threads.
QStringList CameraJoinArguments(const QString& listFile, const CameraJoin& join, const QString& file,
                                const QString& format, bool sound);

// The side-by-side command of one clip (CompositeArguments, its front and
// rear read from one input) turned onto the two lists: the front list as
// the first input, the rear list as the second, each delayed as joined.
QStringList PairCompositeArguments(QStringList oneInput, const QString& frontList, const CameraJoin& front,
                                   const QString& rearList, const CameraJoin& rear);

}  // namespace brivan::exporting
