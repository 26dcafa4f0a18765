// Where an export or still job writes: a temporary name beside the file the
// user chose (or a temporary folder inside the folder chosen for stills),
// put in place only when the job succeeded and removed otherwise, so that a
// failed or cut-off job leaves nothing that could pass for a finished file.
#pragma once

#include <QString>
#include <memory>

namespace brivan::exporting {

class TJobOutput {
 public:
  enum class TKind {
    File,    // one file: the exported clip
    Stills,  // numbered pictures in a folder
  };
  enum class TOutcome {
    Pending,         // the job has not ended yet
    Kept,            // in place under the chosen name(s)
    NothingWritten,  // the tool succeeded but wrote nothing (or an empty file)
    Removed,         // the job failed; what it wrote is gone
    NotKept,         // written, but it could not be put in place (Error says why); removed
    HandedOver,      // another process finishes it (Release)
  };

  // Makes the temporary file beside `target` (File), or the temporary folder
  // inside the folder `target` (Stills). Null, with `error` set to
  // "<target>: <the system's reason>", when it cannot be made.
  static std::unique_ptr<TJobOutput> Create(TKind kind, const QString& target, QString* error);
  // Takes over a temporary name another process made with Create (the job
  // keeper that finishes a job after its window closed).
  static std::unique_ptr<TJobOutput> Adopt(TKind kind, const QString& target, const QString& writePath);
  // Removes whatever is still temporary.
  ~TJobOutput();
  TJobOutput(const TJobOutput&) = delete;
  TJobOutput& operator=(const TJobOutput&) = delete;

  TKind Kind() const { return kind_; }
  // The chosen file, or the chosen folder.
  const QString& Target() const { return target_; }
  // What the tool is told to write: the temporary file, or the temporary
  // folder its numbered pictures go into.
  const QString& WritePath() const { return writePath_; }

  // Once the tool has ended: puts what it wrote in place when
  // `toolSucceeded`, removes it otherwise. Runs once; later calls do nothing.
  // A picture that already exists under a chosen name is replaced, as the
  // tool itself would have done.
  void Finish(bool toolSucceeded);

  // Leaves the temporary name to whoever took the job over: from now on
  // neither Finish nor the destructor touches it.
  void Release() {
    if (outcome_ == TOutcome::Pending) outcome_ = TOutcome::HandedOver;
  }

  TOutcome Outcome() const { return outcome_; }
  // Why a written output could not be kept (NotKept).
  const QString& Error() const { return error_; }
  // The files put in place.
  int FilesKept() const { return filesKept_; }

 private:
  TJobOutput(TKind kind, QString target, QString writePath);
  void Discard();
  void KeepFile();
  void KeepStills();

  // Made on the starting thread; from then on written only by Finish (on the
  // job's thread) and read once the job reports its end, which follows Finish.
  const TKind kind_;
  const QString target_;
  const QString writePath_;
  TOutcome outcome_ = TOutcome::Pending;
  QString error_;
  int filesKept_ = 0;
};

}  // namespace brivan::exporting
