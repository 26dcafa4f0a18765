// How an export or still job ended, in the terms of the message the user
// gets: saved, failed with the tool's or the system's reason, or ended
// without writing anything.
#pragma once

#include <QString>

namespace brivan::exporting {

class TJobOutput;
class TRunConsoleAndCaptureThread;

// The tool ran, exited with 0, was not told to stop, and did not report that
// it could not finish its file (FFmpeg exits with 0 after a failed index
// write on a full disk).
bool ToolSucceeded(const TRunConsoleAndCaptureThread& job);

struct TExportResult {
  enum class TKind {
    Saved,
    Failed,          // `reason` says why
    NothingWritten,  // the tool succeeded, and no file came of it
  };
  TKind kind = TKind::Failed;
  // The tool's own words ("No space left on device"), or the program and the
  // system's reason when it could not start; paths as the user chose them,
  // never our temporary names.
  QString reason;
};

// Read once the job has ended, in its whole-output or completion callback;
// `output` is what the job wrote to (null when it wrote to no file of ours).
TExportResult ExportResultOf(const TRunConsoleAndCaptureThread& job, const TJobOutput* output);

}  // namespace brivan::exporting
