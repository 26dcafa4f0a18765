// brivan-cli evidence: the package is built in a hidden folder beside OUTDIR
// and takes OUTDIR's name only when every file is in it, so a failed or
// interrupted run leaves nothing. The clip's copy and the stream copies of
// its pictures run on a core each, hashed as they are written; the small
// files are made meanwhile on the main thread, which draws.
#include "cli/evidence_command.h"

#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>

#include "catalogue/clip_triage.h"
#include "cli/evidence_facts.h"
#include "cli/telemetry_command.h"
#include "export/evidence_package.h"
#include "export/evidence_report.h"
#include "export/ffmpeg_output.h"
#include "i18n/text_tables.h"
#include "media/ff_decoder.h"
#include "media/range_copy.h"
#include "telemetry/byte_source.h"
#include "telemetry/decode.h"

#ifdef BRIVAN_EVIDENCE_DRAWING
#include <QGuiApplication>

#include "export/evidence_drawing.h"
#endif

namespace brivan::cli {

namespace {

namespace fs = std::filesystem;
using exporting::PackageFile;
using exporting::TCamera;

std::atomic<bool> gStop{false};       // set by a signal, or by the main thread when a step fails
std::atomic<bool> gSignalled{false};  // set by a signal only
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) {
  gSignalled.store(true);
  gStop.store(true);
}

// The signal handlers for the length of one run: an interrupt or a
// termination stops the tool and removes the unfinished folder.
class StopSignals {
 public:
  StopSignals() {
    gStop.store(false);
    gSignalled.store(false);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &old_[i]);
  }
  ~StopSignals() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[3];
};

void Usage(std::ostream& os) {
  os << "Usage: brivan-cli evidence [--from SECONDS] [--to SECONDS] [--no-composite] CLIP OUTDIR\n"
        "Writes one folder that holds the clip byte for byte (original/), its pictures as\n"
        "stream copies (front.avi, rear.avi), both pictures side by side with the time,\n"
        "speed, place and G values burned in (composite.mp4), the track (track.gpx,\n"
        "track.kml, telemetry.csv, gsensor.csv), map.png, gsensor.png, report.html,\n"
        "report.pdf and SHA256SUMS, which 'sha256sum -c SHA256SUMS' checks.\n"
        "OUTDIR must not exist or must be empty. The range is the whole clip by default.\n"
        "Exit status: 0 complete, 1 failed (nothing left), 2 bad arguments, missing clip,\n"
        "range outside the clip or OUTDIR not empty (nothing touched).\n";
}

// Seconds as the user gives them: plain decimal, never negative.
bool ParseSeconds(const std::string& text, int64_t* us) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || !std::isfinite(v) || v < 0 || v > 1e7) return false;
  *us = std::llround(v * 1e6);
  return true;
}

QString Q(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }

QString SecondsText(int64_t us) { return QStringLiteral("%1 s").arg(static_cast<double>(us) / 1e6, 0, 'f', 3); }

// A file of the package written in one go, its hash taken from the bytes.
bool WriteWhole(const fs::path& path, const QByteArray& bytes, PackageFile* hashed, QString* error) {
  QFile f(Q(path));
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
    *error = Q(path.filename()) + QLatin1String(": ") + (f.error() != QFileDevice::NoError ? f.errorString()
                                                                                          : QString::fromLocal8Bit(std::strerror(errno)));
    f.close();
    QFile::remove(Q(path));
    return false;
  }
  f.close();
  if (hashed) {
    exporting::Sha256 hash;
    hash.Add(bytes.constData(), static_cast<size_t>(bytes.size()));
    hashed->bytes = bytes.size();
    hashed->sha256 = hash.HexResult();
  }
  return true;
}

// Progress lines from any thread, one step's percent at a time; and, when
// BRIVAN_EVIDENCE_TIMES is set, when each step ended: where a package's time goes.
class Progress {
 public:
  explicit Progress(std::ostream& err) : err_(err), timed_(std::getenv("BRIVAN_EVIDENCE_TIMES") != nullptr) {}
  void Step(const char* name, int percent) {
    percent = std::clamp(percent, 0, 100);
    const std::lock_guard<std::mutex> lock(mutex_);
    auto& last = last_[name];
    if (percent + 1 <= last) return;  // never backwards: two threads report the copy
    last = percent + 1;
    err_ << "evidence: " << name << " " << percent << "%" << std::endl;
  }
  void Mark(const char* what) {
    if (!timed_) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const std::lock_guard<std::mutex> lock(mutex_);
    err_ << "evidence time: " << what << " at " << static_cast<int>(ms) << " ms, its thread's processor time "
         << static_cast<int>(cpu.tv_sec * 1000 + cpu.tv_nsec / 1'000'000) << " ms" << std::endl;
  }

 private:
  std::mutex mutex_;
  std::ostream& err_;                // guarded by mutex_
  std::map<std::string, int> last_;  // guarded by mutex_: percent + 1 last shown per step
  const bool timed_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The telemetry tags in the clip's last mebibyte, where the camera writes its
// blocks: found at once, while the copy's search of the whole clip goes on.
telemetry::TelemetryTags TagsNearTheEnd(const std::string& clip) {
  constexpr int64_t kEndBytes = int64_t{1} << 20;
  const auto file = telemetry::FileSource::Open(clip, nullptr);
  if (!file) return {};
  const int64_t from = std::max<int64_t>(0, file->Size() - kEndBytes);
  std::vector<uint8_t> end(static_cast<size_t>(file->Size() - from));
  end.resize(file->ReadAt(from, end.data(), end.size()));
  telemetry::TagScanner scanner(from);
  scanner.Feed(end.data(), end.size());
  return scanner.Result();
}

// What a worker thread hands back: its files, or why it failed.
struct StepResult {
  std::vector<PackageFile> files;
  QString error;  // empty: done
};

// One run, from checked arguments to the renamed folder. The main thread
// owns it; the two copy threads read `clip`, `temp` and `fromUs`, which are
// set before they start and stay (the copies' end is handed to them), and
// report through `progress` (locked) and their own percent fields.
struct Run {
  Run(std::ostream& o, std::ostream& e) : out(o), err(e) {}
  std::ostream& out;
  std::ostream& err;
  fs::path clip;
  fs::path target;
  fs::path temp;
  int64_t fromUs = 0;
  int64_t toUs = -1;
  bool composite = true;
  Progress progress{err};
  QString ffmpeg;
  std::function<void()> startApplication;  // makes Qt's application object when there is none
  // The two copies' progress, shown as one "copy" step: each written by its own thread.
  std::atomic<int> originalPercent{0};
  std::atomic<int> picturesPercent{0};
  // The telemetry tags, searched in the clip's copy as it passes when
  // `scanInCopy`: fed by the copy's thread, read by the main thread once
  // that copy has ended, to check the tags it read the blocks at.
  bool scanInCopy = false;
  telemetry::TagScanner tags;

  void CopyProgress(std::atomic<int>& mine, int percent) {
    mine.store(percent);
    progress.Step("copy", (originalPercent.load() + picturesPercent.load()) / 2);
  }

  int Fail(const QString& why) {
    std::error_code ec;
    fs::remove_all(temp, ec);
    err << "brivan-cli evidence: " << (gSignalled.load() ? std::string("interrupted") : why.toStdString())
        << "; nothing was written\n";
    return 1;
  }

  bool HashFile(const QString& relative, std::vector<PackageFile>* files, QString* error) {
    PackageFile f;
    f.path = relative;
    f.sha256 = exporting::Sha256OfFile(Q(temp) + QLatin1Char('/') + relative, &f.bytes);
    if (f.sha256.isEmpty()) {
      *error = relative + QLatin1String(": cannot be read back");
      return false;
    }
    files->push_back(f);
    return true;
  }

  StepResult CopyOriginal(const QString& relative);
  StepResult CopyPictures(bool hasRear, int64_t copyToUs, std::array<int64_t, 2>* firstUs);
  int Make();
};

// The clip, byte for byte, hashed on the way.
StepResult Run::CopyOriginal(const QString& relative) {
  StepResult r;
  std::function<void(const char*, size_t)> scan;
  if (scanInCopy)
    scan = [this](const char* data, size_t size) { tags.Feed(reinterpret_cast<const uint8_t*>(data), size); };
  const exporting::HashedCopy copy = exporting::CopyWithSha256(
      Q(clip), Q(temp) + QLatin1Char('/') + relative, [this](int p) { CopyProgress(originalPercent, p); }, &gStop,
      scan);
  if (!copy.ok)
    r.error = QLatin1String("copying the clip: ") + copy.error;
  else
    r.files.push_back({relative, copy.bytes, copy.sha256});
  progress.Mark("clip copied");
  return r;
}

// The pictures as stream copies of [fromUs, copyToUs) (copyToUs < 0: to the
// end), read from the clip in one pass; each starts at its first keyframe of
// the range. `firstUs` gets where each starts.
StepResult Run::CopyPictures(bool hasRear, int64_t copyToUs, std::array<int64_t, 2>* firstUs) {
  StepResult r;
  exporting::Sha256 hashes[2];
  std::vector<media::RangeCopyOutput> outputs;
  for (int k = 0; k < (hasRear ? 2 : 1); ++k) {
    media::RangeCopyOutput o;
    o.stream = k == 0 ? 0 : 2;
    o.path = (temp / (k == 0 ? "front.avi" : "rear.avi")).string();
    o.finalBytes = [&hash = hashes[k]](const uint8_t* data, size_t size) {
      if (data)
        hash.Add(data, size);
      else
        hash.Reset();  // the bytes come again from the start
    };
    outputs.push_back(std::move(o));
  }
  const media::RangeCopyResult copied = media::CopyRangeToAvi(
      clip.string(), fromUs, copyToUs, outputs, &gStop, [this](int p) { CopyProgress(picturesPercent, p); });
  if (!copied.ok) {
    r.error = QLatin1String("copying the pictures: ") + QString::fromStdString(copied.error);
    return r;
  }
  for (size_t k = 0; k < outputs.size(); ++k) {
    (*firstUs)[k] = outputs[k].firstUs;
    r.files.push_back({QLatin1String(k == 0 ? "front.avi" : "rear.avi"), outputs[k].bytes, hashes[k].HexResult()});
    if (r.files.back().sha256.isEmpty()) r.error = QStringLiteral("SHA-256 is not available");
  }
  progress.Mark("pictures copied");
  return r;
}

int Run::Make() {
  progress.Mark("start");
  // What the clip holds: its streams, where it really ends, its telemetry.
  media::TFFDecoder probe;
  if (!probe.LoadFile(clip.string()) || probe.VideoStreamCount() == 0)
    return Fail(QStringLiteral("%1: no pictures can be read (%2)")
                    .arg(Q(clip.filename()), QString::fromStdString(probe.LastError().empty() ? "no video stream"
                                                                                               : probe.LastError())));
  const auto& streams = probe.Streams();
  const bool hasRear = streams.size() > 2 && streams[2].type == "video";
  // Its telemetry, and the check for damage that tells how far it plays.
  telemetry::ReadResult read;
  catalogue::ClipTriage triage;
  int64_t lengthUs = 0;
  // `found`: the tags found already; null: the clip is searched here.
  auto examine = [&](const telemetry::TelemetryTags* found) {
    const double today = telemetry::LocalTodayDays();
    const bool mov = telemetry::ClipKindOf(clip.string()) == telemetry::ClipKind::kMov;
    if (!found) {
      read = mov ? telemetry::ReadMovTelemetry(clip.string(), today)
                 : telemetry::ReadAviTelemetry(clip.string(), today);
    } else if (const auto file = telemetry::FileSource::Open(clip.string(), &read.error)) {
      read = mov ? telemetry::ReadMovTelemetry(*file, *found, today)
                 : telemetry::ReadAviTelemetry(*file, *found, today);
    } else {
      read.status = telemetry::ReadStatus::kOpenFailed;
    }
    triage = catalogue::TriageClip(clip.string(), read);
    lengthUs = triage.lengthUs > 0 ? triage.lengthUs : probe.DurationUs();
  };
  // A range is checked against the clip before anything is written; the
  // whole clip needs no check, so its copies start at once and the clip is
  // examined meanwhile.
  const bool wholeClip = fromUs == 0 && toUs < 0;
  const int64_t askedToUs = toUs;
  if (!wholeClip) {
    examine(nullptr);
    if (lengthUs <= 0) return Fail(Q(clip.filename()) + QLatin1String(": its length cannot be told"));
    if (toUs > lengthUs + 50'000 || fromUs >= (toUs < 0 ? lengthUs : toUs)) {
      err << "brivan-cli evidence: the range " << SecondsText(fromUs).toStdString() << " to "
          << SecondsText(toUs < 0 ? lengthUs : toUs).toStdString() << " lies outside the clip, which plays for "
          << SecondsText(lengthUs).toStdString() << "\n";
      return 2;
    }
    if (toUs < 0 || toUs > lengthUs) toUs = lengthUs;
  }
  progress.Mark("clip probed");

  std::error_code ec;
  // GCC 12 warns wrongly about a chain of string additions here.
  std::string tempName = ".";
  tempName += target.filename().string();
  tempName += ".evidence-";
  tempName += std::to_string(::getpid());
  temp = target.parent_path() / tempName;
  fs::remove_all(temp, ec);
  if (!fs::create_directory(temp, ec))
    return Fail(Q(target.parent_path()) + QLatin1String(": cannot write there: ") +
                QString::fromStdString(ec.message()));
  const QString originalRel = QLatin1String("original/") + Q(clip.filename());
  if (!fs::create_directory(temp / "original", ec)) return Fail(QString::fromStdString(ec.message()));

  // 1. The two big copies, each on a core of its own: the clip byte for byte,
  // and its pictures as stream copies. The rest is small and made meanwhile.
  std::array<int64_t, 2> firstUs{-1, -1};
  // The whole clip's copy searches its own blocks for the telemetry tags as
  // they pass, instead of this thread reading the clip a second time. (A
  // range's telemetry was read above, before anything was written.)
  scanInCopy = wholeClip;
  std::shared_future<StepResult> originalJob =
      std::async(std::launch::async, [&] { return CopyOriginal(originalRel); }).share();
  std::shared_future<StepResult> picturesJob =
      std::async(std::launch::async, [&, copyToUs = toUs] { return CopyPictures(hasRear, copyToUs, &firstUs); })
          .share();
  // A step of this thread that fails stops both and waits for them, so no
  // copy outlives the folder; shared, so that a step made again after the
  // copies may fail too.
  auto failAll = [&](const QString& why) {
    gStop.store(true);
    originalJob.wait();
    picturesJob.wait();
    return Fail(why);
  };

  startApplication();
  progress.Mark("application started");
  // While the copy searches the whole clip, the blocks are read at once at
  // the tags in the clip's last bytes, where the camera writes them; the
  // whole search checks them when the copy ends.
  telemetry::TelemetryTags nearTheEnd;
  if (scanInCopy) {
    nearTheEnd = TagsNearTheEnd(clip.string());
    examine(&nearTheEnd);
    progress.Mark("telemetry read at the tags near the end");
  } else if (wholeClip) {
    examine(nullptr);
  }
  if (wholeClip) {
    if (lengthUs <= 0) return failAll(Q(clip.filename()) + QLatin1String(": its length cannot be told"));
    toUs = lengthUs;
  }

  // 2.-5. What the telemetry gives: the track files, the facts of the range,
  // the pictures and the report's draft; made again when the tags they were
  // read at turn out not to be the whole search's.
  bool hasTelemetry = false;
  telemetry::ClipTelemetry t;  // the clip's telemetry, or none
  std::vector<PackageFile> smallFiles;
  const std::optional<QDateTime> camera = CameraClockStart(clip.filename().string());
  RangeFacts facts;
  QString knock;
  std::vector<std::pair<QString, QImage>> pictures;
#ifdef BRIVAN_EVIDENCE_DRAWING
  std::optional<exporting::ReportPdf> pdf;
#endif

  // 5. The report, built twice: a draft while the copies run, with their
  // hashes, sizes and starts still open, and the final one once they end.
  const QString madeAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  auto reportOf = [&](const std::vector<PackageFile>& listed, const QStringList& copyStarts,
                      const QString& toolVersion) {
    using Fact = std::pair<QString, QString>;
    exporting::EvidenceReport r;
    r.title = Q(clip.filename());
    r.facts.push_back(Fact{"Clip", Q(clip.filename())});
    r.facts.push_back(Fact{"Category", ClipCategory(clip.filename().string())});
    r.facts.push_back(Fact{"Range asked for",
                           SecondsText(fromUs) + QLatin1String(" to ") +
                               (askedToUs < 0 ? SecondsText(lengthUs) + QLatin1String(" (whole clip)")
                                              : SecondsText(askedToUs))});
    r.facts.push_back(Fact{"Range copied", QStringLiteral("%1; composite.mp4 %2 to %3")
                                               .arg(copyStarts.join(QLatin1String(", ")), SecondsText(fromUs),
                                                    SecondsText(toUs))});
    r.facts.push_back(Fact{"Camera clock", camera ? ClockText(*camera, fromUs) + QLatin1String(" to ") +
                                                        ClockText(*camera, toUs)
                                                  : QStringLiteral("unknown: the file name carries no time")});
    const int firstSecond = static_cast<int>(fromUs / 1'000'000);
    const int lastSecond = static_cast<int>(std::max<int64_t>(fromUs, toUs - 1) / 1'000'000);
    const QString gpsFrom = GpsTimeText(t, firstSecond), gpsTo = GpsTimeText(t, lastSecond);
    r.facts.push_back(Fact{"GPS time (UTC)", gpsFrom.isEmpty() || gpsTo.isEmpty()
                                                 ? QStringLiteral("none recorded")
                                                 : gpsFrom + QLatin1String(" to ") + gpsTo});
    r.facts.push_back(Fact{"First position", facts.firstFix >= 0 ? PositionText(t.gps[size_t(facts.firstFix)])
                                                                 : QStringLiteral("none")});
    r.facts.push_back(Fact{"Last position", facts.lastFix >= 0 ? PositionText(t.gps[size_t(facts.lastFix)])
                                                               : QStringLiteral("none")});
    r.facts.push_back(Fact{"Distance", facts.firstFix >= 0 ? QStringLiteral("%1 m").arg(facts.distanceM, 0, 'f', 0)
                                                           : QStringLiteral("none")});
    r.facts.push_back(Fact{"Highest speed", facts.topSpeedKmh >= 0 ? QStringLiteral("%1 km/h at %2 s")
                                                                         .arg(facts.topSpeedKmh)
                                                                         .arg(facts.topSpeedFix)
                                                                   : QStringLiteral("none")});
    r.facts.push_back(Fact{"Largest G", knock});
    r.facts.push_back(Fact{"Made by", QStringLiteral("brivan-cli %1").arg(QLatin1String(BRIVAN_VERSION_TEXT))});
    r.facts.push_back(Fact{"ffmpeg", QString::fromStdString(media::FFmpegLibrariesVersion())});
    if (composite) r.facts.push_back(Fact{"ffmpeg (composite.mp4)", toolVersion});
    r.facts.push_back(Fact{"Made at", madeAt});
    if (!hasTelemetry)
      r.notes << QStringLiteral("The clip carries no GPS or G-sensor data, so the package has no track files and "
                                "the map and graph are empty.");
    else if (t.gps.empty())
      r.notes << QStringLiteral("The clip's GPS block holds no fix.");
    if (triage.state == catalogue::TriageState::kCut)
      r.notes << QStringLiteral("The clip is damaged (%1): it plays up to %2, and the package holds what plays.")
                     .arg(catalogue::TriageReasonText(triage, i18n::BuildTable(QStringLiteral("ENG"))),
                          SecondsText(lengthUs));
    if (!hasRear) r.notes << QStringLiteral("The clip has no rear picture, so there is no rear.avi.");
    if (!composite) r.notes << QStringLiteral("Made without composite.mp4, as asked.");
    if (pictures.empty()) r.notes << QStringLiteral("This build draws no map, graph or PDF.");
    for (const auto& picture : pictures) r.images << picture.first;
    r.files = listed;
    return r;
  };
  // The files in the order the report lists them: the clip, the stream
  // copies, the track files, the side-by-side video, the pictures.
  auto listed = [&](const std::vector<PackageFile>& copies, const std::vector<PackageFile>& video) {
    std::vector<PackageFile> all = copies;
    for (const PackageFile& f : smallFiles)
      if (!f.path.endsWith(QLatin1String(".png"))) all.push_back(f);
    all.insert(all.end(), video.begin(), video.end());
    for (const PackageFile& f : smallFiles)
      if (f.path.endsWith(QLatin1String(".png"))) all.push_back(f);
    return all;
  };
  // 0 when made; the exit status of a failure otherwise.
  auto fromTelemetry = [&]() -> int {
    hasTelemetry = read.status == telemetry::ReadStatus::kOk && read.telemetry.BlocksFound();
    t = hasTelemetry ? read.telemetry : telemetry::ClipTelemetry{};
    smallFiles.clear();
    pictures.clear();
#ifdef BRIVAN_EVIDENCE_DRAWING
    pdf.reset();
#endif
    // 2. The track files, by the telemetry command's own writers.
    if (hasTelemetry) {
      struct Track {
        const char* name;
        std::function<void(std::ostream&)> write;
      };
      const std::string clipPath = clip.string();
      const Track tracks[] = {
          {"track.gpx", [&](std::ostream& o) { WriteTrack(TrackFormat::kGpx, o, clipPath, read); }},
          {"track.kml", [&](std::ostream& o) { WriteTrack(TrackFormat::kKml, o, clipPath, read); }},
          {"telemetry.csv", [&](std::ostream& o) { WriteTrack(TrackFormat::kCsv, o, clipPath, read); }},
          {"gsensor.csv", [&](std::ostream& o) { WriteGSensorCsv(o, read, static_cast<double>(lengthUs) / 1e6); }},
      };
      for (const Track& track : tracks) {
        std::ostringstream text;
        track.write(text);
        PackageFile f{QLatin1String(track.name), 0, {}};
        QString error;
        if (!WriteWhole(temp / track.name, QByteArray::fromStdString(text.str()), &f, &error)) return failAll(error);
        smallFiles.push_back(f);
      }
    }
    progress.Mark("track files written");

    // 3. What the range shows.
    facts = FactsOfRange(t, fromUs, toUs, lengthUs);
    knock = QStringLiteral("none");
    if (facts.knockSample >= 0) {
      knock = QStringLiteral("%1 G at %2").arg(facts.knockValue / 16.0, 0, 'f', 2).arg(SecondsText(facts.knockUs));
      if (camera) knock += QLatin1String(" (") + ClockText(*camera, facts.knockUs) + QLatin1Char(')');
    }

    // 4. The map and the G graph, drawn by the program itself.
#ifdef BRIVAN_EVIDENCE_DRAWING
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      std::vector<exporting::RoutePoint> route;
      for (int k = std::max(facts.firstFix, 0); facts.firstFix >= 0 && k <= facts.lastFix; ++k)
        if (HasPosition(t.gps[size_t(k)])) route.push_back({t.gps[size_t(k)].dwLat, t.gps[size_t(k)].dwLon});
      std::vector<std::array<int, 3>> values;
      for (int i = std::max(facts.firstSample, 0); i < facts.endSample; ++i)
        values.push_back({t.graph[size_t(i)].x, t.graph[size_t(i)].y, t.graph[size_t(i)].z});
      progress.Mark("drawing");
      // A picture drawn and compressed; empty bytes when it cannot be.
      struct Drawn {
        QImage image;
        QByteArray png;
      };
      auto compressed = [](QImage image) {
        Drawn d{std::move(image), {}};
        QBuffer buffer(&d.png);
        buffer.open(QIODevice::WriteOnly);
        // Light compression: a few kilobytes more, a third of the time.
        if (!d.image.save(&buffer, "PNG", 80)) d.png.clear();
        return d;
      };
      // The map on a thread of its own while this one draws the graph, for a
      // core that is free.
      std::future<Drawn> map =
          std::async(std::launch::async, [&] { return compressed(exporting::DrawRouteMap(route)); });
      Drawn graph = compressed(exporting::DrawGGraph(values, double(fromUs) / 1e6, double(toUs) / 1e6,
                                                     facts.knockSample - std::max(facts.firstSample, 0),
                                                     QStringLiteral("largest knock: ") + knock));
      Drawn drawn[] = {map.get(), std::move(graph)};
      progress.Mark("drawn");
      const QString names[] = {QStringLiteral("map.png"), QStringLiteral("gsensor.png")};
      for (int k = 0; k < 2; ++k) {
        PackageFile f{names[k], 0, {}};
        QString error;
        if (drawn[k].png.isEmpty()) return failAll(names[k] + QLatin1String(": cannot be drawn"));
        if (!WriteWhole(temp / names[k].toStdString(), drawn[k].png, &f, &error)) return failAll(error);
        smallFiles.push_back(f);
        pictures.emplace_back(names[k], std::move(drawn[k].image));
      }
    }
#endif
    progress.Mark("pictures drawn");

#ifdef BRIVAN_EVIDENCE_DRAWING
    if (!pictures.empty()) {
      // Open hashes as wide as real ones, so writing them in moves nothing.
      const QByteArray openHash(64, '0');
      std::error_code sizeError;
      const auto clipBytes = static_cast<qint64>(fs::file_size(clip, sizeError));
      std::vector<PackageFile> copies{{originalRel, sizeError ? 0 : clipBytes, openHash},
                                      {QStringLiteral("front.avi"), 0, openHash}};
      if (hasRear) copies.push_back({QStringLiteral("rear.avi"), 0, openHash});
      std::vector<PackageFile> video;
      if (composite) video.push_back({QStringLiteral("composite.mp4"), 0, openHash});
      QStringList starts{QStringLiteral("front from 0.000 s")};
      if (hasRear) starts << QStringLiteral("rear from 0.000 s");
      pdf.emplace(reportOf(listed(copies, video), starts, QString()), pictures);
      progress.Mark("report laid out");
    }
#endif
    return 0;
  };
  if (const int failed = fromTelemetry()) return failed;

  // 6. The copies, and the stream copies' start.
  const StepResult original = originalJob.get();
  const StepResult copies = picturesJob.get();
  if (!original.error.isEmpty()) return Fail(original.error);
  if (!copies.error.isEmpty()) return Fail(copies.error);
  if (scanInCopy) {
    // Only where the blocks begin matters to what is read: an outer tag's
    // four bytes met by chance in the pictures further up change nothing.
    const telemetry::TelemetryTags found = tags.Result();
    if (found.gps != nearTheEnd.gps || found.g != nearTheEnd.g) {
      for (const PackageFile& f : smallFiles) fs::remove(temp / f.path.toStdString(), ec);
      examine(&found);
      if (const int failed = fromTelemetry()) return failed;
      progress.Mark("made again from the tags the whole clip's search found");
    }
  }
  std::vector<PackageFile> copied = original.files;
  copied.insert(copied.end(), copies.files.begin(), copies.files.end());
  QStringList copyStarts;
  for (size_t k = 0; k < copies.files.size(); ++k)
    copyStarts << QStringLiteral("%1 from %2").arg(QLatin1String(k == 0 ? "front" : "rear"),
                                                   firstUs[k] >= 0 ? SecondsText(firstUs[k])
                                                                   : QStringLiteral("nowhere: no keyframe in the range"));

  // 7. The side-by-side video with the text of each second; it takes both
  // cores, so it comes after the copies.
  QString toolVersion;
  std::vector<PackageFile> video;
  if (composite) {
    std::future<QString> version = std::async(std::launch::async, [this] { return exporting::ToolVersion(ffmpeg); });
    std::vector<exporting::SecondText> seconds;
    for (const QStringList& lines : SecondLines(t, camera, lengthUs)) seconds.push_back({lines});
    QString error;
    if (!WriteWhole(temp / "overlay.ass", exporting::OverlayScript(seconds, fromUs, toUs, !hasRear), nullptr, &error))
      return Fail(error);
    exporting::FfmpegProgress report;
    const exporting::ToolRun run = exporting::RunTool(
        ffmpeg, exporting::CompositeArguments(Q(clip), fromUs, toUs, hasRear, "overlay.ass", "composite.mp4"),
        Q(temp),
        [&](const QByteArray& chunk) {
          report.Feed(chunk);
          if (report.PercentOf(toUs - fromUs) >= 0) progress.Step("composite", report.PercentOf(toUs - fromUs));
        },
        &gStop);
    fs::remove(temp / "overlay.ass", ec);
    toolVersion = version.get();
    if (!run.Succeeded()) return Fail(QLatin1String("making composite.mp4: ") + run.Reason());
    progress.Step("composite", 100);
    if (!HashFile(QStringLiteral("composite.mp4"), &video, &error)) return Fail(error);
  }
  if (gStop.load()) return Fail(QString());

  // 8. The report: the draft's layout with the copies' values written in.
  std::vector<PackageFile> files = listed(copied, video);
  const exporting::EvidenceReport r = reportOf(files, copyStarts, toolVersion);
  const QString html = exporting::ReportHtml(r);
  QString error;
#ifdef BRIVAN_EVIDENCE_DRAWING
  if (pdf) {
    const QByteArray bytes = pdf->Finish(r);
    if (bytes.isEmpty()) return Fail(QStringLiteral("report.pdf: the PDF could not be written"));
    PackageFile f{QStringLiteral("report.pdf"), 0, {}};
    if (!WriteWhole(temp / "report.pdf", bytes, &f, &error)) return Fail(error);
    files.push_back(f);
    progress.Mark("pdf written");
  }
#endif
  PackageFile page{QStringLiteral("report.html"), 0, {}};
  if (!WriteWhole(temp / "report.html", html.toUtf8(), &page, &error)) return Fail(error);
  files.push_back(page);
  if (!WriteWhole(temp / "SHA256SUMS", exporting::Sha256SumsText(files), nullptr, &error)) return Fail(error);
  if (gStop.load()) return Fail(QString());
  progress.Mark("report written");

  // 9. The finished package takes OUTDIR's name; an empty OUTDIR is replaced.
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return Fail(Q(target) + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errno)));
  out << "Saved: " << target.string() << "\n";
  for (const PackageFile& f : files) out << "  " << f.path.toStdString() << "  " << f.bytes << " bytes\n";
  progress.Mark("done");
  return 0;
}

}  // namespace

int EvidenceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> paths;
  int64_t fromUs = 0, toUs = -1;
  bool composite = true, options = true;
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
    } else if (options && a == "--no-composite") {
      composite = false;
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
  const fs::file_status status = fs::symlink_status(target, ec);
  if (fs::exists(status) && !(fs::is_directory(status) && fs::is_empty(target, ec))) {
    err << "brivan-cli evidence: " << paths[1] << ": exists and is not an empty folder\n";
    return 2;
  }
  if (!fs::is_directory(target.parent_path(), ec)) {
    err << "brivan-cli evidence: " << paths[1] << ": its folder does not exist\n";
    return 2;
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
  Run run{out, err};
  // Made once the copies run: starting Qt's painting takes a good part of
  // the time the clip's copy does.
  run.startApplication = [&app] {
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
  run.clip = clip;
  run.target = target;
  run.fromUs = fromUs;
  run.toUs = toUs;
  run.composite = composite;
  const std::string helper = fs::read_symlink("/proc/self/exe", ec).parent_path().string();
  run.ffmpeg = exporting::FfmpegTool(QString::fromStdString(helper) + QLatin1Char('/'));
  return run.Make();
}

}  // namespace brivan::cli
