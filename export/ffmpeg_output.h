// Reading what FFmpeg writes while it runs: its progress report (asked for
// with -progress pipe:1), the input's duration from its banner, and the line
// that says why it failed.
#pragma once

#include <QByteArray>
#include <QString>

namespace brivan::exporting {

class FfmpegProgress {
 public:
  // Any piece of the captured output, in order; a line may be cut anywhere.
  void Feed(const QByteArray& chunk);

  qint64 DurationUs() const { return durationUs_; }  // of the input; -1 unknown
  qint64 OutTimeUs() const { return outTimeUs_; }    // written so far; -1 before the first report
  qint64 Frames() const { return frames_; }          // written so far; -1 before the first report
  bool Ended() const { return ended_; }              // the closing report has come

  // How much of `spanUs` of output is written, 0..100; -1 when unknown.
  int PercentOf(qint64 spanUs) const;

 private:
  void Line(const QByteArray& line);

  QByteArray partial_;  // the unfinished last line
  qint64 durationUs_ = -1;
  qint64 outTimeUs_ = -1;
  qint64 frames_ = -1;
  bool ended_ = false;
};

// The output the still commands cover of a clip of `durationUs`: from 1 s in,
// at most 60 s; -1 when the duration is unknown. Of a camera's file whose
// time is the front's + `offsetUs`: the front's moments (StillFromUs, StillLimitUs).
qint64 StillSpanUs(qint64 durationUs, qint64 offsetUs = 0);

// The last line of the output that tells what went wrong: the progress
// report, the closing statistics, the size summary, the closing
// "Conversion failed!" and the log's "Last message repeated 2 times" are
// passed over. Where the muxer only echoes a write error
// ("av_interleaved_write_frame(): No space left on device", "Error closing
// file x.avi: ..."), its reason is the line; its bare "Input/output error"
// follows the line that says more, and is passed over too. Empty when no such
// line is left.
QString LastErrorLine(const QByteArray& output);

// FFmpeg ends with exit code 0 even when it could not finish writing its
// output file (a full disk while it writes the index): the reason it gave
// ("No space left on device"), or empty when it reported no such failure.
QString WriteFailure(const QByteArray& output);

}  // namespace brivan::exporting
