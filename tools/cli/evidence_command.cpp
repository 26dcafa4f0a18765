// brivan-cli evidence: the arguments, the signals that stop a run, and the
// words: progress lines, the reason of a failure, the files saved. The
// package itself is made by export/'s evidence maker.
#include "cli/evidence_command.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <iostream>
#include <mutex>
#include <ostream>
#include <string_view>
#include <unistd.h>

#include "catalogue/clip_pairs.h"
#include "catalogue/clip_scan.h"
#include "catalogue/event_rules.h"
#include "cli/program_settings.h"
#include "cli/stop_signals.h"
#include "export/evidence_facts.h"
#include "export/evidence_maker.h"
#include "export/evidence_seal.h"
#include "export/export_commands.h"

#ifdef BRIVAN_EVIDENCE_DRAWING
#include <QGuiApplication>
#endif

namespace brivan::cli {

namespace {

namespace fs = std::filesystem;

void Usage(std::ostream& os) {
  os << "Usage: brivan-cli evidence [--from SECONDS] [--to SECONDS] [--no-composite] [--progress]\n"
        "                           [--sign KEY.pem] [--tsa URL]\n"
        "                           [--rear FILE [--rear-offset SECONDS] | --rear-alone] CLIP OUTDIR\n"
        "Writes one folder that holds the clip byte for byte (original/), its pictures as\n"
        "stream copies (front.avi, rear.avi), both pictures side by side with the time,\n"
        "speed, place and G values burned in (composite.mp4), the track (track.gpx,\n"
        "track.kml, telemetry.csv, gsensor.csv), map.png, gsensor.png, the record of\n"
        "custody (custody.json), SHA256SUMS, which 'sha256sum -c SHA256SUMS' checks,\n"
        "report.html and report.pdf, which show the SHA-256 of SHA256SUMS (the package's\n"
        "hash, also printed here) and whose own hashes are in report.sha256.\n"
        "OUTDIR must not exist or must be empty. The range is the whole clip by default.\n"
        "Progress, one percent for the whole package, shows on a terminal in one line;\n"
        "--progress prints it as lines \"evidence: NN%\" to stderr wherever it goes.\n"
        "--sign signs SHA256SUMS with an Ed25519 private key (brivan-cli keygen makes one):\n"
        "SHA256SUMS.sig, and the public key's fingerprint in the report. --tsa asks the RFC 3161\n"
        "time-stamping authority at URL for a token over SHA256SUMS: SHA256SUMS.tsr.\n"
        "'brivan-cli verify' checks both.\n"
        "A camera that writes front and rear to MP4 or MOV files of their own: CLIP names\n"
        "either file and its partner is found as the clip list pairs them; both files go to\n"
        "original/, their pictures to front.mp4 and rear.mp4 (stream copies, H.265 kept),\n"
        "the rear's range taken at the same moments of its own file. --rear names the rear\n"
        "file instead, --rear-offset where it stands (its position t + SECONDS shows front\n"
        "t; -1 for a rear that began a second later), --rear-alone a lone rear recording.\n"
        "Exit status: 0 complete, 1 failed (nothing left), 2 bad arguments, missing clip,\n"
        "range outside the clip or OUTDIR not empty (nothing touched).\n";
}

// Seconds as the user gives them: plain decimal, never negative unless `signedValue`.
bool ParseSeconds(const std::string& text, int64_t* us, bool signedValue = false) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || !std::isfinite(v) || (v < 0 && !signedValue) || std::abs(v) > 1e7)
    return false;
  *us = std::llround(v * 1e6);
  return true;
}

// Progress from any thread, as one percent for the whole package: on a
// terminal one line rewritten in place, with --progress one line per percent,
// otherwise nothing. And, when BRIVAN_EVIDENCE_TIMES is set, when each step
// ended: where a package's time goes.
class Progress final : public exporting::EvidenceProgress {
 public:
  Progress(std::ostream& err, ProgressShow show, bool composite)
      : err_(err), show_(show), composite_(composite), timed_(std::getenv("BRIVAN_EVIDENCE_TIMES") != nullptr) {}
  void Step(const char* name, int percent) override {
    percent = std::clamp(percent, 0, 100);
    const std::lock_guard<std::mutex> lock(mutex_);
    // Never backwards: two threads report the copy.
    int& step = std::string_view(name) == "composite" ? composite_percent_ : copy_percent_;
    step = std::max(step, percent);
    const int whole = PackagePercent(copy_percent_, composite_percent_, composite_);
    if (whole <= shown_) return;
    shown_ = whole;
    if (show_ == ProgressShow::kLines) {
      err_ << "evidence: " << whole << "%" << std::endl;
    } else if (show_ == ProgressShow::kTerminal) {
      err_ << "\revidence: " << whole << "%" << std::flush;
      line_open_ = true;
    }
  }
  void Mark(const char* what) override {
    if (!timed_) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const std::lock_guard<std::mutex> lock(mutex_);
    EndLineLocked();
    err_ << "evidence time: " << what << " at " << static_cast<int>(ms) << " ms, its thread's processor time "
         << static_cast<int>(cpu.tv_sec * 1000 + cpu.tv_nsec / 1'000'000) << " ms" << std::endl;
  }
  // Ends the terminal's progress line before anything else is said.
  void EndLine() {
    const std::lock_guard<std::mutex> lock(mutex_);
    EndLineLocked();
  }

 private:
  void EndLineLocked() {
    if (line_open_) err_ << "\n";
    line_open_ = false;
  }
  std::mutex mutex_;
  std::ostream& err_;             // guarded by mutex_
  const ProgressShow show_;
  const bool composite_;
  int copy_percent_ = 0;          // guarded by mutex_
  int composite_percent_ = 0;     // guarded by mutex_
  int shown_ = -1;                // guarded by mutex_: the package's percent last shown
  bool line_open_ = false;        // guarded by mutex_: the terminal's line wants its end
  const bool timed_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

int PackagePercent(int copyPercent, int compositePercent, bool composite) {
  if (!composite) return copyPercent;
  return (copyPercent * kCopyShare + compositePercent * (100 - kCopyShare)) / 100;
}

int EvidenceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> paths;
  int64_t fromUs = 0, toUs = -1;
  bool composite = true, options = true, progressLines = false;
  std::string signKey, tsaUrl, rearFile;
  int64_t rearOffsetUs = 0;
  bool rearOffsetGiven = false, rearAlone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && (a == "--help" || a == "-h")) {
      Usage(out);
      return 0;
    }
    if (options && (a == "--from" || a == "--to")) {
      if (i + 1 >= args.size() || !ParseSeconds(args[i + 1], a == "--from" ? &fromUs : &toUs)) {
        err << "brivan-cli evidence: " << a << " needs seconds, 0 or more\n";
        return 2;
      }
      ++i;
    } else if (options && (a == "--sign" || a == "--tsa")) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        err << "brivan-cli evidence: " << a << (a == "--sign" ? " needs a key file\n" : " needs a URL\n");
        return 2;
      }
      (a == "--sign" ? signKey : tsaUrl) = args[++i];
    } else if (options && a == "--rear") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        err << "brivan-cli evidence: --rear needs the rear camera's file\n";
        return 2;
      }
      rearFile = args[++i];
    } else if (options && a == "--rear-offset") {
      if (i + 1 >= args.size() || !ParseSeconds(args[i + 1], &rearOffsetUs, true)) {
        err << "brivan-cli evidence: --rear-offset needs seconds\n";
        return 2;
      }
      rearOffsetGiven = true;
      ++i;
    } else if (options && a == "--rear-alone") {
      rearAlone = true;
    } else if (options && a == "--no-composite") {
      composite = false;
    } else if (options && a == "--progress") {
      progressLines = true;
    } else if (options && a == "--") {
      options = false;
    } else if (options && a.size() > 1 && a[0] == '-') {
      err << "brivan-cli evidence: unknown option '" << a << "'\n";
      return 2;
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2 || paths[0].empty() || paths[1].empty()) {
    Usage(err);
    return 2;
  }
  if (toUs >= 0 && fromUs >= toUs) {
    err << "brivan-cli evidence: --from must lie before --to\n";
    return 2;
  }
  std::error_code ec;
  const fs::path clip = fs::absolute(paths[0], ec);
  fs::path target = fs::absolute(paths[1], ec).lexically_normal();
  if (target.filename().empty()) target = target.parent_path();
  if (!fs::is_regular_file(clip, ec)) {
    err << "brivan-cli evidence: " << paths[0] << ": no such clip\n";
    return 2;
  }
  if (rearAlone && !rearFile.empty()) {
    err << "brivan-cli evidence: --rear-alone and --rear exclude each other\n";
    return 2;
  }
  if (rearOffsetGiven && rearFile.empty()) {
    err << "brivan-cli evidence: --rear-offset needs --rear\n";
    return 2;
  }
  fs::path rearClip;
  if (!rearFile.empty()) {
    rearClip = fs::absolute(rearFile, ec);
    if (!fs::is_regular_file(rearClip, ec)) {
      err << "brivan-cli evidence: " << rearFile << ": no such rear file\n";
      return 2;
    }
  }
  const fs::file_status status = fs::symlink_status(target, ec);
  if (fs::exists(status) && !(fs::is_directory(status) && fs::is_empty(target, ec))) {
    err << "brivan-cli evidence: " << paths[1] << ": exists and is not an empty folder\n";
    return 2;
  }
  if (!fs::is_directory(target.parent_path(), ec)) {
    err << "brivan-cli evidence: " << paths[1] << ": its folder does not exist\n";
    return 2;
  }
  // The key and the address are checked before anything is made: a package
  // that asked for a seal is never made without it.
  exporting::Seals seals;
  if (!signKey.empty()) {
    const exporting::LoadedKey key = exporting::LoadPrivateKey(QFile::decodeName(QByteArray::fromStdString(signKey)));
    if (!key.key) {
      err << "brivan-cli evidence: " << key.error.toStdString() << "\n";
      return 2;
    }
    seals.signingKey = key.key;
  }
  if (!tsaUrl.empty()) {
    QString why;
    if (!exporting::UsableTsaUrl(QString::fromStdString(tsaUrl), &seals.tsa, &why)) {
      err << "brivan-cli evidence: --tsa: " << why.toStdString() << "\n";
      return 2;
    }
  }

  // The pictures and the PDF need Qt's painter, which needs an application
  // object; the command line has no screen, so it draws offscreen.
  // Qt's own chatter (the offscreen platform's notes) is no reason of ours.
  const QtMessageHandler oldHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  struct RestoreHandler {
    QtMessageHandler old;
    ~RestoreHandler() { qInstallMessageHandler(old); }
  } restore{oldHandler};
  std::unique_ptr<QCoreApplication> app;
  StopSignals stopSignals;
  exporting::EvidenceRequest request;
  request.clip = clip;
  // One camera's file of a pair: the other camera's file recorded with it,
  // as the clip list pairs them; a clip of this camera stays as it is.
  catalogue::ClipFile file;
  const QString clipText = QFile::decodeName(QByteArray::fromStdString(clip.string()));
  if (catalogue::StatClip(clipText, file)) {
    const catalogue::ClipFile row = catalogue::PairedClipOf(file);
    if (row.separateCameras || !rearClip.empty() || rearAlone) {
      request.separateCameras = true;
      // A rear file named alone is a lone rear unless its front is found.
      request.clip = fs::path(QFile::encodeName(row.path).toStdString());
      request.rearClip = row.rearPath.isEmpty() ? fs::path() : fs::path(QFile::encodeName(row.rearPath).toStdString());
      request.rearOffsetUs = row.rearOffsetUs;
      request.rearAlone = row.rearAlone;
      request.cameraStartMs = row.cameraStartMs;
      request.category = row.category;
    }
  }
  // What the window plays: the pair as it opened it.
  if (!rearClip.empty()) {
    request.clip = clip;
    request.rearClip = rearClip;
    request.rearOffsetUs = rearOffsetUs;
    request.rearAlone = false;
  } else if (rearAlone) {
    request.clip = clip;
    request.rearClip.clear();
    request.rearOffsetUs = 0;
    request.rearAlone = true;
  }
  request.target = target;
  request.fromUs = fromUs;
  request.toUs = toUs;
  request.composite = composite;
  const std::string helper = fs::read_symlink("/proc/self/exe", ec).parent_path().string();
  request.ffmpeg = exporting::FfmpegTool(QString::fromStdString(helper) + QLatin1Char('/'));
  request.madeBy = QStringLiteral("brivan-cli %1").arg(QLatin1String(BRIVAN_VERSION_TEXT));
  // The window's own rules: the package lists the events its user sees marked.
  if (const std::string settings = ProgramSettingsFile(); !settings.empty())
    request.eventRules = catalogue::ReadEventRules(settings);
  request.stop = &gStop;
  if (seals.Any()) {
    request.sealFacts = exporting::SealFacts(seals);
    request.seal = [&seals, &request](const fs::path& folder, const QByteArray& sums) {
      request.startApplication();  // the authority is asked through Qt's event loop
      return exporting::SealSums(seals, folder, sums, &gStop);
    };
    request.sealReport = [&seals](const fs::path& folder, const QByteArray& reportSums) {
      return exporting::SealReportSums(seals, folder, reportSums);
    };
  }
  // Made once the copies run: starting Qt's painting takes a good part of
  // the time the clip's copy does.
  request.startApplication = [&app] {
    static int argc = 1;
    static char name[] = "brivan-cli";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) return;
#ifdef BRIVAN_EVIDENCE_DRAWING
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
#else
    app = std::make_unique<QCoreApplication>(argc, argv);
#endif
  };
  // A pipe or a log file gets no progress unless asked: a hundred lines a
  // package tell a reader nothing.
  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO);
  Progress progress(err, progressLines ? ProgressShow::kLines : terminal ? ProgressShow::kTerminal : ProgressShow::kNone,
                    composite);
  const exporting::EvidenceOutcome made = exporting::MakeEvidencePackage(request, progress);
  progress.EndLine();
  switch (made.status) {
    case exporting::EvidenceOutcome::Status::kRangeOutside:
      err << "brivan-cli evidence: the range " << exporting::SecondsText(fromUs).toStdString() << " to "
          << exporting::SecondsText(toUs < 0 ? made.lengthUs : toUs).toStdString()
          << " lies outside the clip, which plays for " << exporting::SecondsText(made.lengthUs).toStdString() << "\n";
      return 2;
    case exporting::EvidenceOutcome::Status::kFailed:
      err << "brivan-cli evidence: " << (gSignalled.load() ? std::string("interrupted") : made.error.toStdString())
          << "; nothing was written\n";
      return 1;
    case exporting::EvidenceOutcome::Status::kSaved:
      break;
  }
  out << "Saved: " << target.string() << "\n";
  for (const exporting::PackageFile& f : made.files) out << "  " << f.path.toStdString() << "  " << f.bytes << " bytes\n";
  for (const char* seal : {exporting::kSignatureFile, exporting::kReportSignatureFile, exporting::kTimeStampFile})
    if (fs::exists(target / seal, ec)) out << "  " << seal << "  " << fs::file_size(target / seal, ec) << " bytes\n";
  // What a receiver reads back on the telephone: sha256sum SHA256SUMS.
  out << "Package hash (SHA-256 of SHA256SUMS): " << made.sumsSha256.toStdString() << "\n";
  progress.Mark("done");
  return 0;
}

}  // namespace brivan::cli
