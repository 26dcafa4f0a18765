// One evidence package's run, shared by the two files that make it: its
// steps (evidence_maker.cpp) and what the report and the record of custody
// say of it (evidence_run_report.cpp). Only the maker includes it.
#pragma once

#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>

#include "catalogue/clip_triage.h"
#include "export/evidence_custody.h"
#include "export/evidence_facts.h"
#include "export/evidence_maker.h"
#include "export/evidence_pair.h"
#include "export/evidence_report.h"
#include "media/ff_decoder.h"
#include "platform/block_device.h"
#include "telemetry/events.h"
#include "telemetry/range_facts.h"
#include "telemetry/readers.h"
#include "telemetry/tag_search.h"

#ifdef BRIVAN_EVIDENCE_DRAWING
#include <QImage>

#include "export/evidence_drawing.h"
#endif

namespace brivan::exporting::evidence_run {

namespace fs = std::filesystem;

inline QString Q(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }

// What a copy thread hands back: its files, or why it failed.
struct StepResult {
  std::vector<PackageFile> files;
  QString error;  // empty: done
};

// One run, from checked arguments to the renamed folder. The calling thread
// owns it; the two copy threads read `request_`, `temp_` and `fromUs_`, which
// are set before they start and stay (the copies' end is handed to them), and
// report through `progress_` (safe from any thread) and their own percent
// fields. Each step returns false when the run ends there, with `outcome_`
// saying how.
class PackageRun {
 public:
  PackageRun(const EvidenceRequest& request, EvidenceProgress& progress)
      : request_(request), progress_(progress), stop_(*request.stop), fromUs_(request.fromUs), toUs_(request.toUs) {}
  EvidenceOutcome Make();

 private:
  bool Fail(const QString& why);
  bool FailAll(const QString& why);
  void CopyProgress(std::atomic<int>& mine, int percent);
  bool HashFile(const QString& relative, std::vector<PackageFile>* files, QString* error);
  void NoteCustody();
  CustodyFacts Custody(const QString& toolVersion) const;

  bool Probe();
  void Examine(const telemetry::TelemetryTags* found);
  bool CheckRange();
  bool MakeFolder();
  void StartCopies();
  StepResult CopyOriginal(const QString& relative);
  StepResult CopyOriginals();
  StepResult CopyPictures(bool hasRear, int64_t copyToUs, std::array<int64_t, 2>* firstUs);
  StepResult CopyPairPictures(int64_t copyToUs, std::array<int64_t, 2>* firstUs);
  QStringList CopyNames() const;
  bool ReadTelemetryMeanwhile();
  bool FromTelemetry();
  bool WriteTrackFiles();
  void FindRangeFacts();
  bool DrawPictures();
  void DraftReport();
  bool EndCopies();
  bool MakeComposite();
  bool WriteReport();
  bool Rename();

  std::vector<PackageFile> Listed(const std::vector<PackageFile>& copies, const std::vector<PackageFile>& video) const;
  EvidenceReport ReportOf(const std::vector<PackageFile>& listed, const QStringList& copyStarts,
                          const QString& toolVersion) const;
  QStringList ReportNotes() const;
  QStringList PairNote() const;

  const EvidenceRequest& request_;
  EvidenceProgress& progress_;
  std::atomic<bool>& stop_;
  EvidenceOutcome outcome_;
  fs::path temp_;
  int64_t fromUs_;
  int64_t toUs_;
  bool wholeClip_ = false;
  // The target folder the user made, kept: the package is built inside it
  // and its files moved up, so its owner, mode and ACL stay.
  bool intoTarget_ = false;
  // The clip as found, before the copy: its size and times, kept on the copy.
  struct stat found_ {};
  bool foundOk_ = false;
  // Where it came from and who makes the package, for the record of custody.
  platform::FileVolume volume_;
  QString user_;
  QString host_;
  // The clip: its streams, where it really ends, its telemetry, and the
  // check for damage that tells how far it plays.
  media::TFFDecoder probe_;
  bool hasRear_ = false;
  // A camera that writes front and rear to files of their own: the rear's
  // file and its streams, the names the package gives them, the picture
  // stream of each file and the part of the rear's file that the range takes.
  bool pair_ = false;
  PairFiles pairFiles_;
  media::TFFDecoder rearProbe_;
  bool rearReadable_ = false;
  int frontStream_ = 0;
  int rearStream_ = 2;
  int64_t rearFromUs_ = 0;
  int64_t rearToUs_ = -1;
  bool rearOutside_ = false;  // the rear's file holds nothing of the range
  struct stat rearFound_ {};
  bool rearFoundOk_ = false;
  telemetry::ReadResult read_;
  catalogue::ClipTriage triage_;
  int64_t lengthUs_ = 0;

  // The two copies, on threads of their own, and the stream copies' start.
  QString originalRel_;
  std::vector<PackageFile> originals_;  // the originals' copies, once made
  std::array<int64_t, 2> firstUs_{-1, -1};
  std::shared_future<StepResult> originalJob_;
  std::shared_future<StepResult> picturesJob_;
  // The two copies' progress, shown as one "copy" step: each written by its own thread.
  std::atomic<int> originalPercent_{0};
  std::atomic<int> picturesPercent_{0};
  // The telemetry tags, searched in the clip's copy as it passes when
  // `scanInCopy_`: fed by the copy's thread, read by this thread once that
  // copy has ended, to check the tags it read the blocks at.
  bool scanInCopy_ = false;
  telemetry::TagScanner tags_;
  telemetry::TelemetryTags nearTheEnd_;

  // What the telemetry gives: the track files, the facts of the range, the
  // pictures and the report's draft; made again when the tags they were read
  // at turn out not to be the whole search's.
  bool hasTelemetry_ = false;
  telemetry::ClipTelemetry t_;  // the clip's telemetry, or none
  std::vector<PackageFile> smallFiles_;
  std::optional<QDateTime> camera_;
  telemetry::RangeFacts facts_;
  QString knock_;
  std::vector<telemetry::ClipEvent> events_;  // those that touch the range
  QStringList pictureNames_;
  QString madeAt_;
  ClockFacts clocks_;  // the camera's clock (from the name) against GPS time
#ifdef BRIVAN_EVIDENCE_DRAWING
  std::vector<std::pair<QString, QImage>> pictures_;
  std::optional<ReportPdf> pdf_;
#endif

  // The copies' files and starts, the side-by-side video, the final list.
  std::vector<PackageFile> copied_;
  QStringList copyStarts_;
  QString toolVersion_;
  std::vector<PackageFile> video_;
  std::vector<PackageFile> files_;
  QByteArray sumsSha256_;  // of SHA256SUMS: the package's hash
};

}  // namespace brivan::exporting::evidence_run
