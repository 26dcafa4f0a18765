// The timed GPS of other cameras' MP4 and MOV clips, read by ExifTool
// ("exiftool -ee -n"): it knows the many forms cameras write ("gps " boxes
// over freeGPS blocks, Google's CAMM track, NMEA text tracks, ...). One
// exiftool is kept running with -stay_open for every clip of a card, since
// starting Perl costs more than reading a clip.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/timed_fixes.h"

namespace brivan::platform {
class ChildProcess;
}

namespace brivan::telemetry {

// What exiftool's answer for one file says.
struct ExifToolRead {
  std::vector<TimedFix> fixes;
  std::vector<TimedAcceleration> accelerations;
  double durationS = -1;              // -1: not said
  int64_t createUtcMs = kNoClockMs;   // the movie's creation time
  std::string warning;                // exiftool's warning of the file, if any
};

// Parses exiftool's "-args -G3" lines ("-Doc3:GPSLatitude=37.5"). Each
// document (a sample of a timed track, a freeGPS block) with a latitude and a
// longitude is one fix; its SampleTime places it in the clip. Accelerations
// come from "Accelerometer" (in G) and "Acceleration" (m/s²) with a SampleTime.
ExifToolRead ParseExifToolArgs(std::string_view output);

// The arguments asked for each file, one per line as exiftool's argfile takes
// them, ending in -execute. False when the path cannot be carried on one
// line (it holds a line break).
bool ExifToolRequest(const std::string& path, std::string* request);

// The process kept running. Thread-safe: one request at a time.
class ExifToolSession {
 public:
  enum class Outcome { kRead, kMissing, kFailed, kNameRefused };
  struct Answer {
    Outcome outcome = Outcome::kFailed;
    ExifToolRead read;
    std::string error;  // kFailed: "gave no answer in 30 s", "went away"
  };

  // `program` is "exiftool" on PATH unless a test names another.
  explicit ExifToolSession(std::string program = "exiftool", int timeoutMs = 30000);
  ~ExifToolSession();  // asks exiftool to end, then ends it
  ExifToolSession(const ExifToolSession&) = delete;
  ExifToolSession& operator=(const ExifToolSession&) = delete;

  Answer Read(const std::string& path);
  // Starts exiftool now unless it runs (or is known to be missing): Perl
  // loads while the user looks at the list, not on the first clip's opening.
  void Warm();
  // How many exiftool processes this session started (one for a whole card
  // unless one died or hung).
  int Starts() const;

  // The one session of the program, started on first use.
  static ExifToolSession& Shared();

 private:
  struct Starter;  // the thread exiftool is started from (see ChildProcess::Start)

  // With mutex_ held: exiftool runs (started now if it did not). False when
  // it cannot be started; `error` says why.
  bool StartLocked(std::string* error);

  mutable std::mutex mutex_;
  std::string program_;                          // guarded by mutex_ (set once)
  int timeoutMs_;                                // guarded by mutex_ (set once)
  std::unique_ptr<platform::ChildProcess> child_;  // guarded by mutex_
  bool missing_ = false;  // guarded by mutex_: the program is not there; not tried again
  int starts_ = 0;        // guarded by mutex_
  std::unique_ptr<Starter> starter_;  // guarded by mutex_; made on the first start, ends after the child
};

}  // namespace brivan::telemetry
