// The GPS of a card of another camera's MP4 clips, as the list's trips read
// it (the telemetry entry, clip by clip, one exiftool kept running), beside
// ExifTool reading the same files by itself in one process with -stay_open,
// and in one plain run over all of them. The card is made first: one short
// clip encoded once, copied with its own GPS in the three in-file forms in
// turn. Prints medians over the runs and the load average.
//   gps_bench [--clips N] [--seconds S] [--runs R]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cardmaker/gps_card.h"
#include "cardmaker/gps_forms.h"
#include "cardmaker/process.h"
#include "platform/child_process.h"
#include "telemetry/clip_telemetry.h"
#include "telemetry/decode.h"
#include "telemetry/exiftool_reader.h"

namespace fs = std::filesystem;
using namespace brivan;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  int clips = 500, seconds = 2, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (a == "--clips") clips = std::max(1, v);
    else if (a == "--seconds") seconds = std::max(1, v);
    else if (a == "--runs") runs = std::max(1, v);
  }
  const fs::path dir = fs::temp_directory_path() / ("brivan-gps-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Normal");
  const cardmaker::CivilTime start{2024, 5, 31, 12, 34, 0};
  const std::string base = (dir / "base.mp4").string();
  if (const std::string e = cardmaker::EncodeMp4Clip(base, start, seconds, 320, 180); !e.empty()) {
    std::fprintf(stderr, "gps_bench: %s\n", e.c_str());
    return 1;
  }
  const cardmaker::GpsForm forms[] = {cardmaker::GpsForm::kGpsBox, cardmaker::GpsForm::kCammTrack,
                                      cardmaker::GpsForm::kNmeaTrack};
  cardmaker::DriveSimulator drive;
  std::vector<std::string> paths;
  cardmaker::CivilTime t = start;
  for (int i = 0; i < clips; ++i) {
    const std::string path = (dir / "Normal" / cardmaker::GpsCardClipName(t)).string();
    fs::copy_file(base, path, fs::copy_options::overwrite_existing);
    // Every copy keeps the base clip's creation time, so its fixes are dated
    // from that start too: the drive goes on, the clock starts again.
    const cardmaker::ClipTelemetry tel = cardmaker::UtcDrive(drive, start, seconds);
    if (const std::string e = cardmaker::WriteGpsForm(path, forms[i % 3],
                                                          cardmaker::AddSeconds(start, -cardmaker::kCameraZoneSeconds),
                                                          tel.fixes, tel.samples); !e.empty()) {
      std::fprintf(stderr, "gps_bench: %s\n", e.c_str());
      return 1;
    }
    paths.push_back(path);
    t = cardmaker::AddSeconds(t, seconds);
  }
  std::printf("gps_bench: %d MP4 clips of %d s (gps box, CAMM track, NMEA track in turn), %d runs\n", clips, seconds,
              runs);

  std::vector<double> ours, stayOpen, plain;
  size_t fixes = 0;
  for (int run = 0; run < runs; ++run) {
    // Ours: the list's trips read each clip through the one entry; a fresh
    // session, so its exiftool start is counted as the reference's is.
    {
      const double t0 = Now();
      telemetry::ExifToolSession session;
      const double today = telemetry::LocalTodayDays();
      fixes = 0;
      for (const std::string& p : paths) {
        telemetry::TelemetrySource source = telemetry::TelemetrySource::OfClip(p);
        source.exiftool = &session;
        const telemetry::ReadResult r = telemetry::ReadClipTelemetry(source, today);
        for (const telemetry::TGPSDATA& f : r.telemetry.gps) fixes += f.byValid == 'A';
      }
      ours.push_back(Now() - t0);
    }
    // ExifTool alone, one process with -stay_open, a request per file.
    {
      const double t0 = Now();
      std::string error;
      auto child = platform::ChildProcess::Start({"exiftool", "-stay_open", "True", "-@", "-"}, &error);
      if (!child) {
        std::fprintf(stderr, "gps_bench: exiftool: %s\n", error.c_str());
        return 1;
      }
      std::string out;
      for (const std::string& p : paths) {
        child->Write("-ee\n-n\n" + p + "\n-execute\n", 60000);
        child->ReadUntilLine("{ready}", 60000, 1 << 26, &out);
      }
      child->Write("-stay_open\nFalse\n", 1000);
      child->Finish(5000);
      stayOpen.push_back(Now() - t0);
    }
    // ExifTool alone, one plain run over every file.
    {
      std::vector<std::string> argv = {"exiftool", "-q", "-ee", "-n"};
      argv.insert(argv.end(), paths.begin(), paths.end());
      const double t0 = Now();
      const cardmaker::ProcessResult r = cardmaker::RunProcess(argv, true);
      plain.push_back(Now() - t0);
      if (!r.Succeeded()) std::fprintf(stderr, "gps_bench: exiftool run: %s\n", r.Describe().c_str());
    }
  }
  const double o = Median(ours), s = Median(stayOpen), p = Median(plain);
  std::printf("  fixes shown                         %zu (of %d written)\n", fixes, clips * seconds);
  std::printf("  brivan telemetry entry, all clips   %8.3f s  %6.2f ms/clip\n", o, o * 1e3 / clips);
  std::printf("  exiftool -ee -n, -stay_open         %8.3f s  %6.2f ms/clip   brivan %.2fx\n", s, s * 1e3 / clips,
              o / s);
  std::printf("  exiftool -ee -n, one run            %8.3f s  %6.2f ms/clip   brivan %.2fx\n", p, p * 1e3 / clips,
              o / p);
  std::printf("  medians of %d runs; load average %s\n", runs, LoadAverage().c_str());
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
