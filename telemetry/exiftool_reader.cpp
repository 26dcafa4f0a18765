// exiftool kept running, and its answers read into timed fixes.
#include "telemetry/exiftool_reader.h"

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "platform/child_process.h"

namespace brivan::telemetry {

namespace {

constexpr const char* kReady = "{ready}";
constexpr size_t kMaxAnswerBytes = 64 * 1024 * 1024;  // a day's fixes at ten a second, and more
constexpr double kStandardGravity = 9.80665;

struct DocValues {
  std::map<std::string, std::string, std::less<>> tags;
  const std::string* Get(std::string_view name) const {
    const auto it = tags.find(name);
    return it == tags.end() ? nullptr : &it->second;
  }
};

bool Number(const std::string* s, double* value) {
  if (!s || s->empty()) return false;
  char* end = nullptr;
  *value = std::strtod(s->c_str(), &end);
  return end && *end == '\0' && std::isfinite(*value);
}

// "x y z" or "x, y, z".
bool Triple(const std::string* s, double v[3]) {
  if (!s) return false;
  const char* p = s->c_str();
  for (int i = 0; i < 3; ++i) {
    while (*p == ' ' || *p == ',') ++p;
    char* end = nullptr;
    v[i] = std::strtod(p, &end);
    if (end == p || !std::isfinite(v[i])) return false;
    p = end;
  }
  return true;
}

}  // namespace

ExifToolRead ParseExifToolArgs(std::string_view output) {
  ExifToolRead r;
  std::map<long, DocValues> docs;  // 0: the file itself ("Main")
  size_t pos = 0;
  while (pos < output.size()) {
    size_t end = output.find('\n', pos);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.find(':');
    const size_t eq = line.find('=');
    if (line.size() < 2 || line[0] != '-' || colon == std::string_view::npos || eq == std::string_view::npos ||
        eq < colon)
      continue;
    const std::string_view group = line.substr(1, colon - 1);
    const std::string_view tag = line.substr(colon + 1, eq - colon - 1);
    long doc = 0;
    if (group.substr(0, 3) == "Doc") {
      char* e = nullptr;
      const std::string digits(group.substr(3));
      doc = std::strtol(digits.c_str(), &e, 10);
      if (!e || *e || doc <= 0) continue;
    } else if (group != "Main") {
      continue;
    }
    docs[doc].tags.emplace(std::string(tag), std::string(line.substr(eq + 1)));
  }
  for (const auto& [doc, v] : docs) {
    if (doc == 0) {
      double d = 0;
      if (Number(v.Get("Duration"), &d) && d >= 0) r.durationS = d;
      if (const std::string* c = v.Get("CreateDate")) {
        // QuickTime keeps it in UTC; "0000:00:00 00:00:00" when the camera left it empty.
        const int64_t ms = ParseDateTimeMs(*c);
        if (ms != kNoClockMs && ms > 0) r.createUtcMs = ms;
      }
      if (const std::string* w = v.Get("Warning")) r.warning = *w;
      continue;
    }
    double sampleTime = kNoSeconds;
    double t = 0;
    if (Number(v.Get("SampleTime"), &t)) sampleTime = t;
    TimedFix fix;
    if (Number(v.Get("GPSLatitude"), &fix.lat) && Number(v.Get("GPSLongitude"), &fix.lon)) {
      fix.clipSeconds = sampleTime;
      if (const std::string* dt = v.Get("GPSDateTime")) fix.utcMs = ParseDateTimeMs(*dt);
      double speed = 0;
      if (Number(v.Get("GPSSpeed"), &speed)) {
        // exiftool gives km/h unless the file names another unit.
        const std::string* ref = v.Get("GPSSpeedRef");
        fix.speedKmh = !ref || *ref == "K" ? speed : *ref == "M" ? speed * 1.609344 : *ref == "N" ? speed * 1.852 : speed;
      } else {
        double east = 0, north = 0;  // CAMM gives the velocity in m/s
        if (Number(v.Get("GPSVelocityEast"), &east) && Number(v.Get("GPSVelocityNorth"), &north))
          fix.speedKmh = std::hypot(east, north) * 3.6;
      }
      double alt = 0, course = 0;
      if (Number(v.Get("GPSAltitude"), &alt)) fix.altitudeM = alt;
      if (Number(v.Get("GPSTrack"), &course)) fix.courseDeg = course;
      r.fixes.push_back(fix);
    }
    double a[3];
    if (!std::isnan(sampleTime)) {
      if (Triple(v.Get("Accelerometer"), a))
        r.accelerations.push_back({sampleTime, a[0], a[1], a[2]});
      else if (Triple(v.Get("Acceleration"), a))
        r.accelerations.push_back(
            {sampleTime, a[0] / kStandardGravity, a[1] / kStandardGravity, a[2] / kStandardGravity});
    }
  }
  return r;
}

bool ExifToolRequest(const std::string& path, std::string* request) {
  // An argfile line ends at a line break, and exiftool drops a line's
  // trailing CR: such a name cannot be passed, and is refused. The path is
  // made absolute so it starts with '/': never an option, never a comment.
  if (path.empty() || path.find_first_of("\r\n") != std::string::npos) return false;
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(path, ec).string();
  if (ec || absolute.empty() || absolute[0] != '/') return false;
  *request =
      "-ee\n-n\n-G3\n-a\n-args\n-api\nLargeFileSupport=1\n-Duration\n-CreateDate\n-Warning\n-SampleTime\n"
      "-GPSDateTime\n-GPSLatitude\n-GPSLongitude\n-GPSSpeed\n-GPSSpeedRef\n-GPSAltitude\n-GPSTrack\n"
      "-GPSVelocityEast\n-GPSVelocityNorth\n-Accelerometer\n-Acceleration\n" +
      absolute + "\n-execute\n";
  return true;
}

// The system ends exiftool when the thread that started it ends. Reads come
// on whatever thread the caller has (a worker that ends after one clip), so
// every start is made on this thread of the session's own, which lives until
// the session has ended its exiftool.
struct ExifToolSession::Starter {
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> job;  // guarded by mutex
  bool done = false;          // guarded by mutex
  bool quit = false;          // guarded by mutex
  std::thread thread{[this] { Loop(); }};

  ~Starter() {
    {
      std::lock_guard lock(mutex);
      quit = true;
    }
    changed.notify_all();
    thread.join();
  }
  void Loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return quit || job; });
      if (!job) return;
      std::function<void()> run = std::move(job);
      job = nullptr;
      lock.unlock();
      run();
      lock.lock();
      done = true;
      changed.notify_all();
    }
  }
  // Runs `f` on the thread and waits for it.
  void Run(std::function<void()> f) {
    std::unique_lock lock(mutex);
    job = std::move(f);
    done = false;
    changed.notify_all();
    changed.wait(lock, [this] { return done; });
  }
};

ExifToolSession::ExifToolSession(std::string program, int timeoutMs)
    : program_(std::move(program)), timeoutMs_(timeoutMs) {}

ExifToolSession::~ExifToolSession() {
  std::lock_guard lock(mutex_);
  if (child_) {
    child_->Write("-stay_open\nFalse\n", 1000);
    child_->Finish(2000);
  }
}

int ExifToolSession::Starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

bool ExifToolSession::StartLocked(std::string* error) {
  if (missing_) return false;
  if (child_ && child_->Running()) return true;
  if (!starter_) starter_ = std::make_unique<Starter>();
  starter_->Run([&] { child_ = platform::ChildProcess::Start({program_, "-stay_open", "True", "-@", "-"}, error); });
  if (!child_) {
    missing_ = true;  // not installed: each clip would fail the same way
    return false;
  }
  ++starts_;
  return true;
}

void ExifToolSession::Warm() {
  // Busy reading: it runs. Never waits (the window calls this).
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  std::string error;
  StartLocked(&error);
}

ExifToolSession::Answer ExifToolSession::Read(const std::string& path) {
  Answer answer;
  std::string request;
  if (!ExifToolRequest(path, &request)) {
    answer.outcome = Outcome::kNameRefused;
    return answer;
  }
  std::lock_guard lock(mutex_);
  if (!StartLocked(&answer.error)) {
    answer.outcome = Outcome::kMissing;
    return answer;
  }
  std::string text;
  const bool sent = child_->Write(request, timeoutMs_);
  const platform::ChildProcess::ReadEnd end =
      sent ? child_->ReadUntilLine(kReady, timeoutMs_, kMaxAnswerBytes, &text) : platform::ChildProcess::ReadEnd::kClosed;
  if (end != platform::ChildProcess::ReadEnd::kMarker) {
    // A process that hung or died is ended; the next clip starts a new one.
    child_.reset();
    answer.outcome = Outcome::kFailed;
    answer.error = end == platform::ChildProcess::ReadEnd::kTimeout
                       ? "gave no answer in " + (timeoutMs_ % 1000 == 0 ? std::to_string(timeoutMs_ / 1000) + " s"
                                                                        : std::to_string(timeoutMs_) + " ms")
                   : end == platform::ChildProcess::ReadEnd::kTooLong ? "answered with more than 64 MB"
                                                                       : "went away while reading the clip";
    return answer;
  }
  answer.outcome = Outcome::kRead;
  answer.read = ParseExifToolArgs(text);
  return answer;
}

ExifToolSession& ExifToolSession::Shared() {
  // Built on first use and ended at exit; its destructor tells exiftool to stop.
  static ExifToolSession session;
  return session;
}

}  // namespace brivan::telemetry
