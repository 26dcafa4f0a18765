// brivan-cli trips --export: checks the trip and the folder, stops on an
// interrupt or termination, prints the percent and what was saved. The
// export itself is export/'s drive export.
#include "cli/trip_export_command.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <unistd.h>

#include "cli/stop_signals.h"
#include "export/drive_export.h"
#include "export/export_commands.h"

namespace brivan::cli {

namespace fs = std::filesystem;

// The trip is found by number, and the destination must be new or an empty folder. Stop signals
// are caught from then until return, and the drive export runs with the ffmpeg tool beside
// brivan-cli.
int ExportTripCommand(const std::vector<catalogue::Trip>& trips, const std::vector<catalogue::TripClip>& clips,
                      const TripExportOptions& options, std::ostream& out, std::ostream& err) {
  const catalogue::Trip* trip = nullptr;
  // There is no break, so if a number is repeated the last trip with it is used.
  for (const catalogue::Trip& t : trips)
    if (t.number == options.trip) trip = &t;
  if (!trip) {
    err << "brivan-cli trips: no trip " << options.trip << " in the source (it has " << trips.size() << ")\n";
    return 2;
  }
  std::error_code ec;
  const fs::path target = fs::absolute(fs::path(QFile::encodeName(options.outDir).toStdString()), ec).lexically_normal();
  // After lexically_normal, "/x/out/" keeps its trailing slash and has no filename, so its
  // parent_path "/x/out" is the folder.
  const fs::path folder = target.has_filename() ? target : target.parent_path();
  const fs::file_status st = fs::symlink_status(folder, ec);
  // symlink_status counts a symlink as existing without following it. A missing folder or an empty
  // one is accepted.
  if (fs::exists(st) && !(fs::is_directory(st) && fs::is_empty(folder, ec))) {
    err << "brivan-cli trips: " << folder.string() << ": exists and is not an empty folder\n";
    return 2;
  }
  if (!fs::is_directory(folder.parent_path(), ec)) {
    err << "brivan-cli trips: " << folder.parent_path().string() << ": no such folder\n";
    return 2;
  }
  // The handlers stay installed until this returns; `request.stop` points at the gStop they set.
  StopSignals stopSignals;
  exporting::DriveExportRequest request;
  request.trip = *trip;
  request.clips = clips;
  request.target = folder;
  request.composite = options.composite;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec).parent_path();
  request.ffmpeg = exporting::FfmpegTool(QString::fromStdString(exe.string()) + QLatin1Char('/'));
  request.stop = &gStop;
  // The \r progress is used only when `err` is the real std::cerr and stderr is a terminal;
  // --progress gives whole lines instead.
  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO);
  if (options.progressLines || terminal) {
    request.progress = [&err, lines = options.progressLines](int percent) {
      if (lines)
        err << "drive: " << percent << "%" << std::endl;
      else
        err << "\rdrive: " << percent << "%" << std::flush;
    };
  }
  const exporting::DriveExportOutcome made = exporting::ExportDrive(request);
  // This ends the line the \r updates left open.
  if (terminal && !options.progressLines) err << "\n";
  if (!made.saved) {
    // A signal, or a failure with no error text, is reported as "interrupted".
    err << "brivan-cli trips: " << (gSignalled.load() || made.error.isEmpty() ? std::string("interrupted") : made.error.toStdString())
        << "; nothing was written\n";
    return 1;
  }
  out << "Saved: " << folder.string() << "\n";
  for (const QString& f : made.files)
    out << "  " << f.toStdString() << "  " << fs::file_size(folder / QFile::encodeName(f).toStdString(), ec) << " bytes\n";
  return 0;
}

}  // namespace brivan::cli
