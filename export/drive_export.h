// Exporting a drive: the pictures of every clip of a trip joined into one
// front and one rear video by FFmpeg's concat demuxer as stream copies (no
// picture is decoded or changed), the trip's track as GPX, KML and CSV, and
// on request one side-by-side video of the whole trip. The files are made in
// a hidden folder beside the target and take the target's name only when
// every one of them is whole, so a failed or stopped export leaves nothing.
// A camera that writes front and rear to files of their own has each camera
// joined from its own files, in their MP4 or MOV (drive_pairs.h).
// Widget-free: brivan-cli trips --export runs it, and the window runs that.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "catalogue/trips.h"

namespace brivan::exporting {

// --- the concat list ----------------------------------------------------------

// A path as one quoted word of the concat list: in single quotes, each
// single quote of the path closed, escaped and reopened ('\''), so a name
// holding quotes, spaces, backslashes or '#' reads back as it is.
QByteArray ConcatQuoted(const QString& path);

// The concat demuxer reads its list a line at a time: a path holding a line
// end cannot stand in it, whatever the quoting.
bool ConcatListCanName(const QString& path);

// The whole list: "ffconcat version 1.0" and a "file" line per path, in order.
// Every path must be absolute and ConcatListCanName.
QByteArray ConcatListText(const std::vector<QString>& paths);

// --- the tool command lines ---------------------------------------------------

// The join in one run, which reads each clip once for both files: the first
// picture stream (and the first sound stream, if any) into `frontFile`, the
// second picture stream into `rearFile` (none when empty), each a stream copy
// in `format` ("avi" or "mov"):
//   -f concat -safe 0 -i <list> -map 0:v:0 -map 0:a:0? -c copy -f avi <front>
//                               -map 0:v:1 -c copy -f avi <rear>
QStringList DriveJoinArguments(const QString& listFile, const QString& frontFile, const QString& rearFile,
                               const QString& format);

// What FFmpeg's description of its input (printed on standard error) says
// of its picture streams: how many ("Stream #0:N...: Video:" lines), and the
// first one's frame rate ("30 fps") and time base ("30 tbn") as printed.
struct BannerFacts {
  int videoStreams = 0;
  QString fps;
  QString tbn;
};
BannerFacts ReadBanner(const QByteArray& banner);

// The picture streams an AVI file's header list names ("vids" stream
// headers), read without starting FFmpeg; -1 for a file that is no AVI or
// whose header list cannot be walked.
int AviVideoStreams(const QString& path);

// The concat demuxer takes every file's timestamps in the first file's time
// base, so a clip in the other container (a MOV clip among AVI clips) is
// first copied into the first one's, on its time base: `facts` are the first
// clip's. The copy goes through the concat demuxer too, which puts a MOV
// clip's H.264 into the form an AVI file holds.
QStringList DriveRemuxArguments(const QString& listFile, const QString& file, const QString& format,
                                const BannerFacts& facts);

// --- the export -----------------------------------------------------------------

struct DriveExportRequest {
  catalogue::Trip trip;                     // the trip to export
  std::vector<catalogue::TripClip> clips;   // the grouped clip list its indices point into
  std::filesystem::path target;             // absolute; absent or an empty folder, in a folder that exists
  QString ffmpeg;                           // the tool
  bool composite = false;                   // also make the side-by-side video
  // Set by the caller to stop the run (a signal, the window's cancel).
  const std::atomic<bool>* stop = nullptr;
  // 0..100 for the whole export, never falling; called on the run's thread.
  std::function<void(int percent)> progress;
};

struct DriveExportOutcome {
  bool saved = false;
  QString error;              // why nothing was written; empty when stopped
  QStringList files;          // saved: the file names in the target, in the order made
};

// The files' names: "TRIP_<yyyyMMdd_HHmmss of its start>_front.avi" and so on.
QString DriveFileStem(const catalogue::Trip& trip);

DriveExportOutcome ExportDrive(const DriveExportRequest& request);

}  // namespace brivan::exporting
