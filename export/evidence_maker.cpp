// The evidence package's steps. The clip's copy and the stream copies of its
// pictures run on a core each, hashed as they are written; the small files
// are made meanwhile on the calling thread, which draws.
#include "export/evidence_maker.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <sstream>

#include "catalogue/clip_triage.h"
#include "export/evidence_custody.h"
#include "export/evidence_facts.h"
#include "export/evidence_report.h"
#include "export/ffmpeg_output.h"
#include "i18n/text_tables.h"
#include "media/ff_decoder.h"
#include "media/range_copy.h"
#include "platform/block_device.h"
#include "platform/os_info.h"
#include "telemetry/byte_source.h"
#include "telemetry/clip_telemetry.h"
#include "telemetry/decode.h"
#include "telemetry/geo.h"
#include "telemetry/range_facts.h"
#include "telemetry/tag_search.h"
#include "telemetry/track_files.h"

#ifdef BRIVAN_EVIDENCE_DRAWING
#include <QBuffer>
#include <QGuiApplication>

#include "export/evidence_drawing.h"
#endif

namespace brivan::exporting {

namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }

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
    Sha256 hash;
    hash.Add(bytes.constData(), static_cast<size_t>(bytes.size()));
    hashed->bytes = bytes.size();
    hashed->sha256 = hash.HexResult();
  }
  return true;
}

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
  StepResult CopyPictures(bool hasRear, int64_t copyToUs, std::array<int64_t, 2>* firstUs);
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
  telemetry::ReadResult read_;
  catalogue::ClipTriage triage_;
  int64_t lengthUs_ = 0;

  // The two copies, on threads of their own, and the stream copies' start.
  QString originalRel_;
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

bool PackageRun::Fail(const QString& why) {
  std::error_code ec;
  fs::remove_all(temp_, ec);
  outcome_.status = EvidenceOutcome::Status::kFailed;
  outcome_.error = why;
  return false;
}

// A step of this thread that fails stops both copies and waits for them, so
// no copy outlives the folder.
bool PackageRun::FailAll(const QString& why) {
  stop_.store(true);
  originalJob_.wait();
  picturesJob_.wait();
  return Fail(why);
}

void PackageRun::CopyProgress(std::atomic<int>& mine, int percent) {
  mine.store(percent);
  progress_.Step("copy", (originalPercent_.load() + picturesPercent_.load()) / 2);
}

bool PackageRun::HashFile(const QString& relative, std::vector<PackageFile>* files, QString* error) {
  PackageFile f;
  f.path = relative;
  f.sha256 = Sha256OfFile(Q(temp_) + QLatin1Char('/') + relative, &f.bytes);
  if (f.sha256.isEmpty()) {
    *error = relative + QLatin1String(": cannot be read back");
    return false;
  }
  files->push_back(f);
  return true;
}

EvidenceOutcome PackageRun::Make() {
  progress_.Mark("start");
  if (!Probe() || !CheckRange()) return outcome_;
  progress_.Mark("clip probed");
  if (!MakeFolder()) return outcome_;
  StartCopies();
  if (ReadTelemetryMeanwhile() && FromTelemetry() && EndCopies() && MakeComposite() && WriteReport() && Rename()) {
    outcome_.status = EvidenceOutcome::Status::kSaved;
    outcome_.files = files_;
    outcome_.sumsSha256 = sumsSha256_;
  }
  return outcome_;
}

// What the clip holds: its streams.
bool PackageRun::Probe() {
  const fs::path& clip = request_.clip;
  if (!probe_.LoadFile(clip.string()) || probe_.VideoStreamCount() == 0)
    return Fail(QStringLiteral("%1: no pictures can be read (%2)")
                    .arg(Q(clip.filename()), QString::fromStdString(probe_.LastError().empty() ? "no video stream"
                                                                                                : probe_.LastError())));
  const auto& streams = probe_.Streams();
  hasRear_ = streams.size() > 2 && streams[2].type == "video";
  return true;
}

// The clip's telemetry, and the check for damage that tells how far it
// plays. `found`: the tags found already; null: the clip is searched here.
void PackageRun::Examine(const telemetry::TelemetryTags* found) {
  const double today = telemetry::LocalTodayDays();
  const telemetry::TelemetrySource source = telemetry::TelemetrySource::OfClip(request_.clip.string());
  read_ = found ? telemetry::ReadClipTelemetry(source, *found, today) : telemetry::ReadClipTelemetry(source, today);
  triage_ = catalogue::TriageClip(request_.clip.string(), read_);
  lengthUs_ = triage_.lengthUs > 0 ? triage_.lengthUs : probe_.DurationUs();
}

// A range is checked against the clip before anything is written; the whole
// clip needs no check, so its copies start at once and the clip is examined
// meanwhile.
bool PackageRun::CheckRange() {
  wholeClip_ = fromUs_ == 0 && toUs_ < 0;
  if (wholeClip_) return true;
  Examine(nullptr);
  if (lengthUs_ <= 0) return Fail(Q(request_.clip.filename()) + QLatin1String(": its length cannot be told"));
  if (toUs_ > lengthUs_ + 50'000 || fromUs_ >= (toUs_ < 0 ? lengthUs_ : toUs_)) {
    outcome_.status = EvidenceOutcome::Status::kRangeOutside;
    outcome_.lengthUs = lengthUs_;
    return false;
  }
  if (toUs_ < 0 || toUs_ > lengthUs_) toUs_ = lengthUs_;
  return true;
}

// The hidden folder beside the target, with original/ in it.
bool PackageRun::MakeFolder() {
  const fs::path& target = request_.target;
  std::error_code ec;
  // GCC 12 warns wrongly about a chain of string additions here.
  std::string tempName = ".";
  tempName += target.filename().string();
  tempName += ".evidence-";
  tempName += std::to_string(::getpid());
  // The user's empty folder is kept: the package grows inside it.
  intoTarget_ = fs::is_directory(fs::symlink_status(target, ec));
  // Never mixed with what a folder holds already.
  if (intoTarget_ && !fs::is_empty(target, ec))
    return Fail(Q(target) + QLatin1String(": exists and is not an empty folder"));
  temp_ = intoTarget_ ? target / (".evidence-" + std::to_string(::getpid())) : target.parent_path() / tempName;
  fs::remove_all(temp_, ec);
  foundOk_ = ::stat(request_.clip.c_str(), &found_) == 0;
  if (!fs::create_directory(temp_, ec))
    return Fail(Q(target.parent_path()) + QLatin1String(": cannot write there: ") +
                QString::fromStdString(ec.message()));
  originalRel_ = QLatin1String("original/") + Q(request_.clip.filename());
  if (!fs::create_directory(temp_ / "original", ec)) return Fail(QString::fromStdString(ec.message()));
  return true;
}

// 1. The two big copies, each on a core of its own: the clip byte for byte,
// and its pictures as stream copies. The rest is small and made meanwhile.
void PackageRun::StartCopies() {
  // The whole clip's copy searches its own blocks for the telemetry tags as
  // they pass, instead of this thread reading the clip a second time. (A
  // range's telemetry was read before anything was written.)
  scanInCopy_ = wholeClip_;
  originalJob_ = std::async(std::launch::async, [this] { return CopyOriginal(originalRel_); }).share();
  picturesJob_ =
      std::async(std::launch::async, [this, copyToUs = toUs_] { return CopyPictures(hasRear_, copyToUs, &firstUs_); })
          .share();
}

// The clip, byte for byte, hashed on the way.
StepResult PackageRun::CopyOriginal(const QString& relative) {
  StepResult r;
  std::function<void(const char*, size_t)> scan;
  if (scanInCopy_)
    scan = [this](const char* data, size_t size) { tags_.Feed(reinterpret_cast<const uint8_t*>(data), size); };
  const HashedCopy copy = CopyWithSha256(
      Q(request_.clip), Q(temp_) + QLatin1Char('/') + relative, [this](int p) { CopyProgress(originalPercent_, p); },
      &stop_, scan);
  if (!copy.ok) {
    r.error = QLatin1String("copying the clip: ") + copy.error;
  } else {
    r.files.push_back({relative, copy.bytes, copy.sha256});
    // The copy keeps the clip's times as found, as cp -p does.
    const timespec times[2] = {found_.st_atim, found_.st_mtim};
    if (foundOk_ && ::utimensat(AT_FDCWD, (temp_ / relative.toStdString()).c_str(), times, 0) != 0)
      r.error = QLatin1String("keeping the clip's time on its copy: ") + QString::fromLocal8Bit(std::strerror(errno));
  }
  progress_.Mark("clip copied");
  return r;
}

// The pictures as stream copies of [fromUs, copyToUs) (copyToUs < 0: to the
// end), read from the clip in one pass; each starts at its first keyframe of
// the range. `firstUs` gets where each starts.
StepResult PackageRun::CopyPictures(bool hasRear, int64_t copyToUs, std::array<int64_t, 2>* firstUs) {
  StepResult r;
  Sha256 hashes[2];
  std::vector<media::RangeCopyOutput> outputs;
  for (int k = 0; k < (hasRear ? 2 : 1); ++k) {
    media::RangeCopyOutput o;
    o.stream = k == 0 ? 0 : 2;
    o.path = (temp_ / (k == 0 ? "front.avi" : "rear.avi")).string();
    o.finalBytes = [&hash = hashes[k]](const uint8_t* data, size_t size) {
      if (data)
        hash.Add(data, size);
      else
        hash.Reset();  // the bytes come again from the start
    };
    outputs.push_back(std::move(o));
  }
  const media::RangeCopyResult copied = media::CopyRangeToAvi(
      request_.clip.string(), fromUs_, copyToUs, outputs, &stop_, [this](int p) { CopyProgress(picturesPercent_, p); });
  if (!copied.ok) {
    r.error = QLatin1String("copying the pictures: ") + QString::fromStdString(copied.error);
    return r;
  }
  for (size_t k = 0; k < outputs.size(); ++k) {
    (*firstUs)[k] = outputs[k].firstUs;
    r.files.push_back({QLatin1String(k == 0 ? "front.avi" : "rear.avi"), outputs[k].bytes, hashes[k].HexResult()});
    if (r.files.back().sha256.isEmpty()) r.error = QStringLiteral("SHA-256 is not available");
  }
  progress_.Mark("pictures copied");
  return r;
}

// While the copy searches the whole clip, the blocks are read at once at the
// tags in the clip's last bytes, where the camera writes them; the whole
// search checks them when the copy ends.
bool PackageRun::ReadTelemetryMeanwhile() {
  if (request_.startApplication) request_.startApplication();
  progress_.Mark("application started");
  if (scanInCopy_) {
    nearTheEnd_ = TagsNearTheEnd(request_.clip.string());
    Examine(&nearTheEnd_);
    progress_.Mark("telemetry read at the tags near the end");
  }
  if (wholeClip_) {
    if (lengthUs_ <= 0) return FailAll(Q(request_.clip.filename()) + QLatin1String(": its length cannot be told"));
    toUs_ = lengthUs_;
  }
  camera_ = CameraClockStart(request_.clip.filename().string());
  madeAt_ = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  NoteCustody();
  return true;
}

// Who makes the package and where the clip lies: a few small files of the
// system read while the copies run.
void PackageRun::NoteCustody() {
  volume_ = platform::VolumeOfFile(request_.clip.string());
  user_ = QString::fromStdString(platform::UserName());
  host_ = QString::fromStdString(platform::HostName());
}

// 2.-5. What the telemetry gives.
bool PackageRun::FromTelemetry() {
  hasTelemetry_ = read_.status == telemetry::ReadStatus::kOk && read_.telemetry.BlocksFound();
  t_ = hasTelemetry_ ? read_.telemetry : telemetry::ClipTelemetry{};
  smallFiles_.clear();
  pictureNames_.clear();
#ifdef BRIVAN_EVIDENCE_DRAWING
  pictures_.clear();
  pdf_.reset();
#endif
  if (!WriteTrackFiles()) return false;
  FindRangeFacts();
  if (!DrawPictures()) return false;
  DraftReport();
  return true;
}

// 2. The track files, by the telemetry's own writers: the range's fixes and
// samples only, numbered as in the whole clip, and named by the clip's file
// name (where it lay on the maker's disk is the record of custody's).
bool PackageRun::WriteTrackFiles() {
  if (hasTelemetry_) {
    struct Track {
      const char* name;
      std::function<void(std::ostream&)> write;
    };
    using telemetry::TrackFormat;
    const std::string clipName = request_.clip.filename().string();
    // Cut once, before the facts of the range, which take the same seconds.
    const int64_t toUs = toUs_ < 0 ? lengthUs_ : toUs_;
    const auto [firstSecond, endSecond] = RangeSeconds(fromUs_, toUs);
    telemetry::ClipRead part{clipName, read_, std::min(firstSecond, read_.telemetry.gps.size())};
    telemetry::ClipTelemetry& cut = part.result.telemetry;
    const size_t from = part.firstSecond, to = std::clamp(endSecond, from, cut.gps.size());
    cut.gps.assign(read_.telemetry.gps.begin() + long(from), read_.telemetry.gps.begin() + long(to));
    cut.gpsDateUsable.assign(read_.telemetry.gpsDateUsable.begin() + long(std::min(from, cut.gpsDateUsable.size())),
                             read_.telemetry.gpsDateUsable.begin() + long(std::min(to, cut.gpsDateUsable.size())));
    const telemetry::RangeFacts range = telemetry::FactsOfRange(read_.telemetry, fromUs_, toUs, lengthUs_);
    const size_t fromSample = wholeClip_ ? 0 : static_cast<size_t>(std::max(range.firstSample, 0));
    const size_t toSample = wholeClip_ ? read_.telemetry.samples.size() : static_cast<size_t>(std::max(range.endSample, 0));
    const std::string trackName =
        wholeClip_ ? clipName
                   : clipName + ", " + SecondsText(fromUs_).toStdString() + " to " + SecondsText(toUs).toStdString();
    const telemetry::Track line{trackName, {telemetry::TrackSegment{&cut, {}, clipName}}};
    const Track tracks[] = {
        {"track.gpx", [&](std::ostream& o) { telemetry::WriteGpxTracks(o, {line}); }},
        {"track.kml", [&](std::ostream& o) { telemetry::WriteKmlTracks(o, {line}); }},
        {"telemetry.csv", [&](std::ostream& o) { telemetry::WriteClipTracks(TrackFormat::kCsv, o, {part}); }},
        {"gsensor.csv",
         [&](std::ostream& o) {
           telemetry::WriteGSensorCsv(o, read_, static_cast<double>(lengthUs_) / 1e6, fromSample, toSample);
         }},
    };
    for (const Track& track : tracks) {
      std::ostringstream text;
      track.write(text);
      PackageFile f{QLatin1String(track.name), 0, {}};
      QString error;
      if (!WriteWhole(temp_ / track.name, QByteArray::fromStdString(text.str()), &f, &error)) return FailAll(error);
      smallFiles_.push_back(f);
    }
  }
  progress_.Mark("track files written");
  return true;
}

// 3. What the range shows.
void PackageRun::FindRangeFacts() {
  facts_ = telemetry::FactsOfRange(t_, fromUs_, toUs_, lengthUs_);
  clocks_ = CameraAgainstGps(t_, camera_, fromUs_, toUs_);
  knock_ = QStringLiteral("none");
  if (facts_.knockSample >= 0) {
    knock_ = QStringLiteral("%1 G at %2").arg(facts_.knockValue / 16.0, 0, 'f', 2).arg(SecondsText(facts_.knockUs));
    if (camera_) knock_ += QLatin1String(" (") + ClockText(*camera_, facts_.knockUs) + QLatin1Char(')');
  }
  events_ = EventsInRange(t_, lengthUs_, request_.eventRules, fromUs_, toUs_);
}

// 4. The map and the G graph, drawn by the program itself.
bool PackageRun::DrawPictures() {
#ifdef BRIVAN_EVIDENCE_DRAWING
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    std::vector<RoutePoint> route;
    for (int k = std::max(facts_.firstFix, 0); facts_.firstFix >= 0 && k <= facts_.lastFix; ++k)
      if (telemetry::HasPosition(t_.gps[size_t(k)]))
        route.push_back({t_.gps[size_t(k)].dwLat, t_.gps[size_t(k)].dwLon});
    std::vector<std::array<int, 3>> values;
    for (int i = std::max(facts_.firstSample, 0); i < facts_.endSample; ++i)
      values.push_back({t_.graph[size_t(i)].x, t_.graph[size_t(i)].y, t_.graph[size_t(i)].z});
    progress_.Mark("drawing");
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
    std::future<Drawn> map = std::async(std::launch::async, [&] { return compressed(DrawRouteMap(route)); });
    Drawn graph = compressed(DrawGGraph(values, double(fromUs_) / 1e6, double(toUs_) / 1e6,
                                        facts_.knockSample - std::max(facts_.firstSample, 0),
                                        QStringLiteral("largest knock: ") + knock_));
    Drawn drawn[] = {map.get(), std::move(graph)};
    progress_.Mark("drawn");
    const QString names[] = {QStringLiteral("map.png"), QStringLiteral("gsensor.png")};
    for (int k = 0; k < 2; ++k) {
      PackageFile f{names[k], 0, {}};
      QString error;
      if (drawn[k].png.isEmpty()) return FailAll(names[k] + QLatin1String(": cannot be drawn"));
      if (!WriteWhole(temp_ / names[k].toStdString(), drawn[k].png, &f, &error)) return FailAll(error);
      smallFiles_.push_back(f);
      pictureNames_ << names[k];
      pictures_.emplace_back(names[k], std::move(drawn[k].image));
    }
  }
#endif
  progress_.Mark("pictures drawn");
  return true;
}

// 5. The report, built twice: a draft while the copies run, with their
// hashes, sizes and starts still open, and the final one once they end.
void PackageRun::DraftReport() {
#ifdef BRIVAN_EVIDENCE_DRAWING
  if (pictures_.empty()) return;
  // Open hashes as wide as real ones, so writing them in moves nothing.
  const QByteArray openHash(64, '0');
  std::error_code sizeError;
  const auto clipBytes = static_cast<qint64>(fs::file_size(request_.clip, sizeError));
  std::vector<PackageFile> copies{{originalRel_, sizeError ? 0 : clipBytes, openHash},
                                  {QStringLiteral("front.avi"), 0, openHash}};
  if (hasRear_) copies.push_back({QStringLiteral("rear.avi"), 0, openHash});
  std::vector<PackageFile> video;
  if (request_.composite) video.push_back({QStringLiteral("composite.mp4"), 0, openHash});
  QStringList starts{QStringLiteral("front from 0.000 s")};
  if (hasRear_) starts << QStringLiteral("rear from 0.000 s");
  std::vector<PackageFile> listed = Listed(copies, video);
  listed.push_back({QStringLiteral("custody.json"), 0, openHash});
  pdf_.emplace(ReportOf(listed, starts, QString()), pictures_);
  progress_.Mark("report laid out");
#endif
}

// 6. The copies, and the stream copies' start.
bool PackageRun::EndCopies() {
  const StepResult original = originalJob_.get();
  const StepResult copies = picturesJob_.get();
  if (!original.error.isEmpty()) return Fail(original.error);
  if (!copies.error.isEmpty()) return Fail(copies.error);
  if (scanInCopy_) {
    // Only where the blocks begin matters to what is read: an outer tag's
    // four bytes met by chance in the pictures further up change nothing.
    const telemetry::TelemetryTags found = tags_.Result();
    if (found.gps != nearTheEnd_.gps || found.g != nearTheEnd_.g) {
      std::error_code ec;
      for (const PackageFile& f : smallFiles_) fs::remove(temp_ / f.path.toStdString(), ec);
      Examine(&found);
      if (!FromTelemetry()) return false;
      progress_.Mark("made again from the tags the whole clip's search found");
    }
  }
  copied_ = original.files;
  copied_.insert(copied_.end(), copies.files.begin(), copies.files.end());
  for (size_t k = 0; k < copies.files.size(); ++k)
    copyStarts_ << QStringLiteral("%1 from %2").arg(QLatin1String(k == 0 ? "front" : "rear"),
                                                    firstUs_[k] >= 0 ? SecondsText(firstUs_[k])
                                                                     : QStringLiteral("nowhere: no keyframe in the range"));
  return true;
}

// 7. The side-by-side video with the text of each second; it takes both
// cores, so it comes after the copies.
bool PackageRun::MakeComposite() {
  if (request_.composite) {
    std::future<QString> version = std::async(std::launch::async, [this] { return ToolVersion(request_.ffmpeg); });
    const std::vector<TimedText> blocks = OverlayBlocks(t_, camera_, lengthUs_, kPictureUs);
    QString error;
    if (!WriteWhole(temp_ / "overlay.ass", OverlayScript(blocks, fromUs_, toUs_, !hasRear_, KnockFlashes(events_)),
                    nullptr, &error))
      return Fail(error);
    FfmpegProgress report;
    const ToolRun run = RunTool(
        request_.ffmpeg, CompositeArguments(Q(request_.clip), fromUs_, toUs_, hasRear_, "overlay.ass", "composite.mp4"),
        Q(temp_),
        [&](const QByteArray& chunk) {
          report.Feed(chunk);
          if (report.PercentOf(toUs_ - fromUs_) >= 0) progress_.Step("composite", report.PercentOf(toUs_ - fromUs_));
        },
        &stop_);
    std::error_code ec;
    fs::remove(temp_ / "overlay.ass", ec);
    toolVersion_ = version.get();
    if (!run.Succeeded()) return Fail(QLatin1String("making composite.mp4: ") + run.Reason());
    progress_.Step("composite", 100);
    if (!HashFile(QStringLiteral("composite.mp4"), &video_, &error)) return Fail(error);
  }
  if (stop_.load()) return Fail(QString());
  return true;
}

// 8. The report: the draft's layout with the copies' values written in.
// SHA256SUMS holds every file but the report, which shows SHA256SUMS's own
// hash on its first page for a check by telephone; report.sha256 holds the
// report's hashes.
bool PackageRun::WriteReport() {
  files_ = Listed(copied_, video_);
  QString error;
  PackageFile custody{QStringLiteral("custody.json"), 0, {}};
  if (!WriteWhole(temp_ / "custody.json", CustodyJson(Custody(toolVersion_)), &custody, &error)) return Fail(error);
  files_.push_back(custody);
  const QByteArray sums = Sha256SumsText(files_);
  if (!WriteWhole(temp_ / "SHA256SUMS", sums, nullptr, &error)) return Fail(error);
  Sha256 sumsHash;
  sumsHash.Add(sums.constData(), static_cast<size_t>(sums.size()));
  sumsSha256_ = sumsHash.HexResult();
  // The seals cover SHA256SUMS as written; the report then names them.
  if (request_.seal && !stop_.load() && !(error = request_.seal(temp_, sums)).isEmpty()) return Fail(error);
  const EvidenceReport r = ReportOf(files_, copyStarts_, toolVersion_);
  const QString html = ReportHtml(r);
  std::vector<PackageFile> reports;
#ifdef BRIVAN_EVIDENCE_DRAWING
  if (pdf_) {
    const QByteArray bytes = pdf_->Finish(r);
    if (bytes.isEmpty()) return Fail(QStringLiteral("report.pdf: the PDF could not be written"));
    PackageFile f{QStringLiteral("report.pdf"), 0, {}};
    if (!WriteWhole(temp_ / "report.pdf", bytes, &f, &error)) return Fail(error);
    reports.push_back(f);
    progress_.Mark("pdf written");
  }
#endif
  PackageFile page{QStringLiteral("report.html"), 0, {}};
  if (!WriteWhole(temp_ / "report.html", html.toUtf8(), &page, &error)) return Fail(error);
  reports.push_back(page);
  const QByteArray reportSums = Sha256SumsText(reports);
  if (!WriteWhole(temp_ / "report.sha256", reportSums, nullptr, &error)) return Fail(error);
  if (request_.sealReport && !(error = request_.sealReport(temp_, reportSums)).isEmpty()) return Fail(error);
  files_.insert(files_.end(), reports.begin(), reports.end());
  if (stop_.load()) return Fail(QString());
  progress_.Mark("report written");
  return true;
}

// 9. The finished package takes the target's name; in the empty folder the
// user gave, its files move up out of the hidden one, all or none.
bool PackageRun::Rename() {
  const fs::path& target = request_.target;
  if (!intoTarget_) {
    if (::rename(temp_.c_str(), target.c_str()) != 0)
      return Fail(Q(target) + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    return true;
  }
  std::vector<fs::path> names, moved;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(temp_, ec)) names.push_back(e.path().filename());
  if (ec) return Fail(Q(temp_) + QLatin1String(": ") + QString::fromStdString(ec.message()));
  for (const fs::path& name : names) {
    // RENAME_NOREPLACE: a file that appeared in the folder meanwhile is never overwritten.
    if (::renameat2(AT_FDCWD, (temp_ / name).c_str(), AT_FDCWD, (target / name).c_str(), RENAME_NOREPLACE) != 0) {
      const QString why = Q(target / name) + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errno));
      for (const fs::path& back : moved) ::rename((target / back).c_str(), (temp_ / back).c_str());
      return Fail(why);
    }
    moved.push_back(name);
  }
  fs::remove(temp_, ec);
  return true;
}

// The files in the order the report lists them: the clip, the stream
// copies, the track files, the side-by-side video, the pictures.
std::vector<PackageFile> PackageRun::Listed(const std::vector<PackageFile>& copies,
                                            const std::vector<PackageFile>& video) const {
  std::vector<PackageFile> all = copies;
  for (const PackageFile& f : smallFiles_)
    if (!f.path.endsWith(QLatin1String(".png"))) all.push_back(f);
  all.insert(all.end(), video.begin(), video.end());
  for (const PackageFile& f : smallFiles_)
    if (f.path.endsWith(QLatin1String(".png"))) all.push_back(f);
  return all;
}

EvidenceReport PackageRun::ReportOf(const std::vector<PackageFile>& listed, const QStringList& copyStarts,
                                    const QString& toolVersion) const {
  using Fact = std::pair<QString, QString>;
  const fs::path& clip = request_.clip;
  const int64_t askedToUs = request_.toUs;
  EvidenceReport r;
  r.title = Q(clip.filename());
  // Open until SHA256SUMS is written: as wide as the hash, so writing it in moves nothing.
  r.facts.push_back(Fact{"Package hash (SHA-256 of SHA256SUMS)",
                         sumsSha256_.isEmpty() ? QString(64, QLatin1Char('0')) : QString::fromLatin1(sumsSha256_)});
  r.facts.push_back(Fact{"Clip", Q(clip.filename())});
  r.facts.push_back(Fact{"Category", ClipCategory(clip.filename().string())});
  r.facts.push_back(Fact{"Range asked for", SecondsText(fromUs_) + QLatin1String(" to ") +
                                                (askedToUs < 0 ? SecondsText(lengthUs_) + QLatin1String(" (whole clip)")
                                                               : SecondsText(askedToUs))});
  r.facts.push_back(Fact{"Range copied", QStringLiteral("%1; composite.mp4 %2 to %3")
                                             .arg(copyStarts.join(QLatin1String(", ")), SecondsText(fromUs_),
                                                  SecondsText(toUs_))});
  r.facts.push_back(Fact{"Camera clock (from the file name)",
                         camera_ ? ClockText(*camera_, fromUs_) + QLatin1String(" to ") + ClockText(*camera_, toUs_)
                                 : QStringLiteral("unknown: the file name carries no time")});
  const int firstSecond = static_cast<int>(fromUs_ / 1'000'000);
  const int lastSecond = static_cast<int>(std::max<int64_t>(fromUs_, toUs_ - 1) / 1'000'000);
  const QString gpsFrom = GpsTimeText(t_, firstSecond), gpsTo = GpsTimeText(t_, lastSecond);
  r.facts.push_back(Fact{"GPS time (UTC)", gpsFrom.isEmpty() || gpsTo.isEmpty()
                                               ? QStringLiteral("none recorded")
                                               : gpsFrom + QLatin1String(" to ") + gpsTo});
  r.facts.push_back(Fact{"Camera clock against GPS", clocks_.fact});
  r.facts.push_back(Fact{"First position", facts_.firstFix >= 0 ? PositionText(t_.gps[size_t(facts_.firstFix)])
                                                                : QStringLiteral("none")});
  r.facts.push_back(Fact{"Last position", facts_.lastFix >= 0 ? PositionText(t_.gps[size_t(facts_.lastFix)])
                                                              : QStringLiteral("none")});
  r.facts.push_back(Fact{"Distance", facts_.firstFix >= 0 ? QStringLiteral("%1 m").arg(facts_.distanceM, 0, 'f', 0)
                                                          : QStringLiteral("none")});
  r.facts.push_back(Fact{"Highest speed", facts_.topSpeedKmh >= 0 ? QStringLiteral("%1 km/h at %2 s")
                                                                        .arg(facts_.topSpeedKmh)
                                                                        .arg(facts_.topSpeedFix)
                                                                  : QStringLiteral("none")});
  r.facts.push_back(Fact{"Largest G", knock_});
  r.events = EventRows(events_, t_, camera_);
  r.eventRules = EventRulesText(request_.eventRules);
  r.facts.insert(r.facts.end(), request_.sealFacts.begin(), request_.sealFacts.end());
  r.custody = CustodyRows(Custody(toolVersion));
  r.notes = ReportNotes();
  r.images = pictureNames_;
  r.files = listed;
  return r;
}

// What the record of custody says of this run.
CustodyFacts PackageRun::Custody(const QString& toolVersion) const {
  CustodyFacts c;
  c.user = user_;
  c.host = host_;
  c.madeAt = madeAt_;
  c.program = request_.madeBy;
  c.ffmpegLibraries = QString::fromStdString(media::FFmpegLibrariesVersion());
  c.composite = request_.composite;
  c.ffmpegTool = toolVersion;
  c.clipPath = Q(request_.clip);
  c.original = originalRel_;
  c.clipSha256 = copied_.empty() ? QByteArray() : copied_[0].sha256;
  c.foundOk = foundOk_;
  c.sizeBytes = found_.st_size;
  c.modified = found_.st_mtim;
  c.volume = volume_;
  c.fromUs = fromUs_;
  c.toUs = toUs_;
  c.wholeClip = wholeClip_;
  return c;
}

// What the package lacks, and why.
QStringList PackageRun::ReportNotes() const {
  QStringList notes;
  if (!hasTelemetry_)
    notes << QStringLiteral("The clip carries no GPS or G-sensor data, so the package has no track files and "
                            "the map and graph are empty.");
  else if (t_.gps.empty())
    notes << QStringLiteral("The clip's GPS block holds no fix.");
  if (!clocks_.warning.isEmpty()) notes << clocks_.warning;
  // A clip without its blocks is cut only when something else is missing
  // too: without an index or a length. Telemetry alone is said above.
  catalogue::ClipTriage damage = triage_;
  std::erase(damage.reasonTextIds, static_cast<int>(i18n::kTextTriageNoTelemetry));
  if (triage_.state == catalogue::TriageState::kCut && !damage.reasonTextIds.empty())
    notes << QStringLiteral("The clip is damaged (%1): it plays up to %2, and the package holds what plays.")
                 .arg(catalogue::TriageReasonText(damage, i18n::BuildTable(QStringLiteral("ENG"))),
                      SecondsText(lengthUs_));
  else if (triage_.state == catalogue::TriageState::kBadTelemetry)
    notes << QStringLiteral("The clip's GPS and G-sensor data is damaged (%1): the track files, map and graph "
                            "hold only what could be read of it.")
                 .arg(catalogue::TriageReasonText(triage_, i18n::BuildTable(QStringLiteral("ENG"))));
  if (hasTelemetry_ && !wholeClip_) {
    const auto [first, end] = RangeSeconds(fromUs_, toUs_);
    notes << QStringLiteral("The track files (track.gpx, track.kml, telemetry.csv, gsensor.csv) hold the range "
                            "only: the fixes of seconds %1 to %2 of the clip and the G samples of the same time, "
                            "numbered as in the whole clip.")
                 .arg(first)
                 .arg(end - 1);
  }
  if (!hasRear_) notes << QStringLiteral("The clip has no rear picture, so there is no rear.avi.");
  if (!request_.composite) notes << QStringLiteral("Made without composite.mp4, as asked.");
  if (pictureNames_.isEmpty()) notes << QStringLiteral("This build draws no map, graph or PDF.");
  return notes;
}

}  // namespace

EvidenceOutcome MakeEvidencePackage(const EvidenceRequest& request, EvidenceProgress& progress) {
  PackageRun run(request, progress);
  return run.Make();
}

}  // namespace brivan::exporting
