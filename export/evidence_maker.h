// The evidence package of a clip, made step by step: the clip byte for byte,
// its pictures as stream copies, the track files, the map and G graph, the
// side-by-side video, the report and the checksum file. The package is built
// in a hidden folder beside its target and takes the target's name only when
// every file is in it, so a failed or stopped run leaves nothing. brivan-cli
// evidence checks the arguments and prints what the maker tells.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "export/evidence_package.h"
#include "telemetry/events.h"

namespace brivan::exporting {

struct EvidenceRequest {
  std::filesystem::path clip;    // absolute; a regular file
  // A camera that writes each camera to an MP4 (or MOV) file of its own:
  // `clip` is the front's file (a lone rear recording's own when
  // `rearAlone`), `rearClip` the rear's (empty: none) and `rearOffsetUs`
  // where the rear stands (its position t + rearOffsetUs shows front t).
  // Otherwise `clip` holds both cameras as this camera writes them.
  bool separateCameras = false;
  std::filesystem::path rearClip;  // absolute; a regular file
  int64_t rearOffsetUs = 0;
  bool rearAlone = false;
  // The camera's clock at the front's start, ms since 1970 on no zone, as the
  // list found it in the names or the container; the least value: not known. (This
  // camera's clips: read from the clip's name.)
  int64_t cameraStartMs = std::numeric_limits<int64_t>::min();
  // The category code the list gives a pair ("NORMAL", ...); empty: from
  // the clip's name.
  QString category;
  std::filesystem::path target;  // absolute; absent or an empty folder, in a folder that exists
  int64_t fromUs = 0;
  int64_t toUs = -1;             // -1: to the clip's end
  bool composite = true;         // make composite.mp4
  QString ffmpeg;                // the tool that makes composite.mp4
  QString madeBy;                // the report's "Made by": the program and its version
  telemetry::EventRules eventRules;  // what the report lists and the composite flashes as events
  // Makes Qt's application object when there is none (the pictures and the
  // PDF need one); called once the copies run, as it takes a while.
  std::function<void()> startApplication;
  // Needed: set by the caller to stop the run (a signal); set by the run
  // itself when a step fails, to stop the other steps.
  std::atomic<bool>* stop = nullptr;
  // The seals over SHA256SUMS: their facts join the report's, and `seal`
  // writes them beside SHA256SUMS before the package takes its name
  // (returns why it failed, empty when done).
  std::vector<std::pair<QString, QString>> sealFacts;
  std::function<QString(const std::filesystem::path& folder, const QByteArray& sums)> seal;
  // Likewise over report.sha256, the list of the report's own files.
  std::function<QString(const std::filesystem::path& folder, const QByteArray& reportSums)> sealReport;
};

// What a run tells while it works. Called from the run's thread and its
// copy threads alike.
class EvidenceProgress {
 public:
  virtual ~EvidenceProgress() = default;
  // A step's percent: "copy" (the clip's copy and the stream copies as one),
  // "composite".
  virtual void Step(const char* name, int percent) = 0;
  // A point the run has reached ("clip copied"): where a package's time goes.
  virtual void Mark(const char* what) = 0;
};

struct EvidenceOutcome {
  enum class Status {
    kSaved,          // the package has the target's name
    kFailed,         // nothing was written; `error` says why (empty when stopped)
    kRangeOutside,   // the range does not lie in the clip, which plays for `lengthUs`; nothing touched
  };
  Status status = Status::kFailed;
  QString error;
  int64_t lengthUs = 0;
  std::vector<PackageFile> files;  // kSaved: every file, as the report lists them
  QByteArray sumsSha256;           // kSaved: the SHA-256 of SHA256SUMS, lower-case hex
};

EvidenceOutcome MakeEvidencePackage(const EvidenceRequest& request, EvidenceProgress& progress);

}  // namespace brivan::exporting
