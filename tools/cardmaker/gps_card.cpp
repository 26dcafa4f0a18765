// The small card of another camera's MP4 clips with GPS in one form.
#include "cardmaker/gps_card.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "cardmaker/process.h"

namespace brivan::cardmaker {

namespace fs = std::filesystem;

// The camera's date and time as in "2024_0531_123400_F.MP4" for 12:34:00 on 31 May 2024.
std::string GpsCardClipName(const CivilTime& t) {
  char name[40];
  std::snprintf(name, sizeof name, "%04d_%02d%02d_%02d%02d%02d_F.MP4", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return name;
}

// Returns an empty string when ffmpeg wrote the 10 fps test clip, otherwise a message; callers
// test the result with empty().
std::string EncodeMp4Clip(const std::string& path, const CivilTime& start, int seconds, int width, int height) {
  char created[32];
  std::snprintf(created, sizeof created, "%04d-%02d-%02dT%02d:%02d:%02dZ", start.year, start.month, start.day,
                start.hour, start.minute, start.second);
  const ProcessResult run = RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                        "-i",
                                        "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                            ":rate=10:duration=" + std::to_string(seconds),
                                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
                                        std::string("creation_time=") + created, "-f", "mp4", path});
  // ENOENT at spawn means the program was not found on the search path, which gets its own
  // message.
  if (!run.started)
    return run.spawn_error == ENOENT ? "the ffmpeg program was not found on PATH (Debian package: ffmpeg)"
                                     : "cannot run ffmpeg: " + run.Describe();
  if (!run.Succeeded()) return "ffmpeg failed (" + run.Describe() + "): " + run.err;
  return {};
}

// Only the fix times move back by kCameraZoneSeconds; t.samples is returned as Drive produced it.
ClipTelemetry UtcDrive(DriveSimulator& drive, const CivilTime& start, int seconds) {
  ClipTelemetry t = drive.Drive(start, seconds, false);
  for (GpsFix& f : t.fixes) f.time = AddSeconds(f.time, -kCameraZoneSeconds);
  return t;
}

int MakeGpsCard(const std::string& dir, GpsForm form, int clips, int seconds, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  const fs::path folder = fs::path(dir) / "Normal";
  fs::create_directories(folder, ec);
  if (ec) {
    err << "make-card: cannot create " << folder.string() << ": " << ec.message() << "\n";
    return 1;
  }
  // One simulator serves every clip in turn, and each clip starts where the previous one ended, so
  // three 10 s clips start at 12:34:00, 12:34:10 and 12:34:20.
  DriveSimulator drive;
  CivilTime start{2024, 5, 31, 12, 34, 0};
  for (int i = 0; i < clips; ++i) {
    const std::string path = (folder / GpsCardClipName(start)).string();
    const ClipTelemetry t = UtcDrive(drive, start, seconds);
    std::string problem = EncodeMp4Clip(path, start, seconds, 640, 360);
    // The GPS form is written only after the encode succeeded, with the start moved back by the
    // same kCameraZoneSeconds as the fixes.
    if (problem.empty()) problem = WriteGpsForm(path, form, AddSeconds(start, -kCameraZoneSeconds), t.fixes, t.samples);
    // The first failing clip ends the run with 1, and the clips already written stay in the
    // folder.
    if (!problem.empty()) {
      err << "make-card: " << path << ": " << problem << "\n";
      return 1;
    }
    out << "Normal/" << fs::path(path).filename().string() << "  " << seconds << " s, front only, "
        << t.fixes.size() << " GPS fixes as " << GpsFormName(form) << "\n";
    start = AddSeconds(start, seconds);
  }
  // With clips at 0 or below the loop never runs, and this line still reports a complete card.
  out << dir << ": sample card complete, " << clips << " clips with GPS as " << GpsFormName(form) << "\n";
  return 0;
}

}  // namespace brivan::cardmaker
