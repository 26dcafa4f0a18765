// The evidence package's steps. The clip's copy and the stream copies of its
// pictures run on a core each, hashed as they are written; the small files
// are made meanwhile on the calling thread, which draws. What the report
// says of the run is in evidence_run_report.cpp.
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
#include "export/evidence_pair.h"
#include "export/evidence_run.h"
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

namespace brivan::exporting::evidence_run {

namespace {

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

}  // namespace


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
  pair_ = request_.separateCameras;
  if (!pair_) {
    hasRear_ = streams.size() > 2 && streams[2].type == "video";
    return true;
  }
  // Each camera's file: its first picture stream.
  pairFiles_ = PairFilesOf(request_.clip, request_.rearClip, request_.rearAlone);
  auto firstPicture = [](const media::TFFDecoder& probe) {
    for (const media::StreamInfo& stream : probe.Streams())
      if (stream.type == "video" && !stream.coverImage) return stream.index;
    return -1;
  };
  frontStream_ = firstPicture(probe_);
  if (request_.rearAlone) {
    rearStream_ = frontStream_;
    hasRear_ = true;
    return true;
  }
  // A rear file that holds no picture is kept as found, and copied from nowhere.
  rearReadable_ = !request_.rearClip.empty() && rearProbe_.LoadFile(request_.rearClip.string()) &&
                  rearProbe_.VideoStreamCount() > 0;
  rearStream_ = rearReadable_ ? firstPicture(rearProbe_) : -1;
  hasRear_ = rearReadable_ && rearStream_ >= 0;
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
  rearFoundOk_ = pair_ && !request_.rearClip.empty() && ::stat(request_.rearClip.c_str(), &rearFound_) == 0;
  if (!fs::create_directory(temp_, ec))
    return Fail(Q(target.parent_path()) + QLatin1String(": cannot write there: ") +
                QString::fromStdString(ec.message()));
  originalRel_ = pair_ ? pairFiles_.frontOriginal : QLatin1String("original/") + Q(request_.clip.filename());
  if (!fs::create_directory(temp_ / "original", ec)) return Fail(QString::fromStdString(ec.message()));
  for (const QString& rel : {pairFiles_.frontOriginal, pairFiles_.rearOriginal}) {
    const fs::path folder = (temp_ / rel.toStdString()).parent_path();
    if (pair_ && !rel.isEmpty() && !fs::is_directory(folder, ec) && !fs::create_directory(folder, ec))
      return Fail(QString::fromStdString(ec.message()));
  }
  return true;
}

// 1. The two big copies, each on a core of its own: the clip byte for byte,
// and its pictures as stream copies. The rest is small and made meanwhile.
void PackageRun::StartCopies() {
  // The whole clip's copy searches its own blocks for the telemetry tags as
  // they pass, instead of this thread reading the clip a second time. (A
  // range's telemetry was read before anything was written.)
  // Another camera's MP4 holds no such blocks.
  scanInCopy_ = wholeClip_ && !pair_;
  if (pair_ && hasRear_ && !request_.rearAlone) {
    const int64_t frontToUs = toUs_ >= 0 ? toUs_ : probe_.DurationUs() > 0 ? probe_.DurationUs() : -1;
    hasRear_ = RearRangeOf(fromUs_, frontToUs, request_.rearOffsetUs, rearProbe_.DurationUs(), &rearFromUs_, &rearToUs_);
    rearOutside_ = !hasRear_;
  }
  originalJob_ = std::async(std::launch::async, [this] { return pair_ ? CopyOriginals() : CopyOriginal(originalRel_); })
                     .share();
  picturesJob_ = std::async(std::launch::async, [this, copyToUs = toUs_] {
                   return pair_ ? CopyPairPictures(copyToUs, &firstUs_) : CopyPictures(hasRear_, copyToUs, &firstUs_);
                 }).share();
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

// A pair's two files, byte for byte, one after the other, each hashed on the
// way and keeping its times; the percent counts their bytes together.
StepResult PackageRun::CopyOriginals() {
  StepResult r;
  struct Original {
    const fs::path* from;
    QString relative;
    const struct stat* found;
    bool foundOk;
  };
  std::vector<Original> all{{&request_.clip, pairFiles_.frontOriginal, &found_, foundOk_}};
  if (!pairFiles_.rearOriginal.isEmpty())
    all.push_back({&request_.rearClip, pairFiles_.rearOriginal, &rearFound_, rearFoundOk_});
  int64_t total = 0, done = 0;
  for (const Original& o : all) total += o.foundOk ? o.found->st_size : 0;
  for (const Original& o : all) {
    const int64_t size = o.foundOk ? o.found->st_size : 0;
    const HashedCopy copy = CopyWithSha256(
        Q(*o.from), Q(temp_) + QLatin1Char('/') + o.relative,
        [&](int p) {
          CopyProgress(originalPercent_, total > 0 ? static_cast<int>((done + size * p / 100) * 100 / total) : p);
        },
        &stop_);
    if (!copy.ok) {
      r.error = QLatin1String("copying ") + Q(o.from->filename()) + QLatin1String(": ") + copy.error;
      return r;
    }
    r.files.push_back({o.relative, copy.bytes, copy.sha256});
    const timespec times[2] = {o.found->st_atim, o.found->st_mtim};
    if (o.foundOk && ::utimensat(AT_FDCWD, (temp_ / o.relative.toStdString()).c_str(), times, 0) != 0) {
      r.error = QLatin1String("keeping the file's time on its copy: ") + QString::fromLocal8Bit(std::strerror(errno));
      return r;
    }
    done += size;
  }
  progress_.Mark("clip copied");
  return r;
}

// A pair's pictures: each camera's stream copied from its own file into an
// MP4, as the camera wrote it (H.265 stays H.265); the rear's range shifted
// by its offset and clamped to its file. `firstUs` gets where each starts in
// its own file.
StepResult PackageRun::CopyPairPictures(int64_t copyToUs, std::array<int64_t, 2>* firstUs) {
  StepResult r;
  struct Copy {
    const fs::path* from;
    int stream;
    QString name;
    int64_t fromUs, toUs;
    int slot;  // 0 front, 1 rear
  };
  std::vector<Copy> copies;
  if (request_.rearAlone) {
    copies.push_back({&request_.clip, rearStream_, pairFiles_.rearCopy, fromUs_, copyToUs, 1});
  } else {
    copies.push_back({&request_.clip, frontStream_, pairFiles_.frontCopy, fromUs_, copyToUs, 0});
    if (hasRear_) copies.push_back({&request_.rearClip, rearStream_, pairFiles_.rearCopy, rearFromUs_, rearToUs_, 1});
  }
  for (size_t k = 0; k < copies.size(); ++k) {
    const Copy& c = copies[k];
    Sha256 hash;
    std::vector<media::RangeCopyOutput> outputs(1);
    outputs[0].stream = c.stream;
    outputs[0].format = "mp4";
    outputs[0].path = (temp_ / c.name.toStdString()).string();
    outputs[0].finalBytes = [&hash](const uint8_t* data, size_t size) {
      if (data)
        hash.Add(data, size);
      else
        hash.Reset();
    };
    const int share = static_cast<int>(100 / copies.size());
    const media::RangeCopyResult copied =
        media::CopyRangeToAvi(c.from->string(), c.fromUs, c.toUs, outputs, &stop_, [&](int p) {
          CopyProgress(picturesPercent_, static_cast<int>(k) * share + p * share / 100);
        });
    if (!copied.ok) {
      r.error = QLatin1String("copying the pictures of ") + Q(c.from->filename()) + QLatin1String(": ") +
                QString::fromStdString(copied.error);
      return r;
    }
    (*firstUs)[size_t(c.slot)] = outputs[0].firstUs;
    r.files.push_back({c.name, outputs[0].bytes, hash.HexResult()});
    if (r.files.back().sha256.isEmpty()) r.error = QStringLiteral("SHA-256 is not available");
  }
  CopyProgress(picturesPercent_, 100);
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
  } else if (wholeClip_) {
    Examine(nullptr);  // a pair's: through the one telemetry entry, as the list reads it
  }
  if (wholeClip_) {
    if (lengthUs_ <= 0) return FailAll(Q(request_.clip.filename()) + QLatin1String(": its length cannot be told"));
    toUs_ = lengthUs_;
  }
  camera_ = CameraClockStart(request_.clip.filename().string());
  if (pair_ && request_.cameraStartMs != std::numeric_limits<int64_t>::min())
    camera_ = QDateTime::fromMSecsSinceEpoch(request_.cameraStartMs, Qt::UTC);  // no zone: kept as it reads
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
  std::vector<PackageFile> copies{{originalRel_, sizeError ? 0 : clipBytes, openHash}};
  if (pair_ && !pairFiles_.rearOriginal.isEmpty())
    copies.push_back({pairFiles_.rearOriginal, rearFoundOk_ ? qint64(rearFound_.st_size) : 0, openHash});
  QStringList starts;
  for (const QString& name : CopyNames()) {
    copies.push_back({name, 0, openHash});
    starts << name.left(name.indexOf(QLatin1Char('.'))) + QLatin1String(" from 0.000 s");
  }
  std::vector<PackageFile> video;
  if (request_.composite) video.push_back({QStringLiteral("composite.mp4"), 0, openHash});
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
  originals_ = original.files;
  if (!pair_) {
    for (size_t k = 0; k < copies.files.size(); ++k)
      copyStarts_ << QStringLiteral("%1 from %2").arg(QLatin1String(k == 0 ? "front" : "rear"),
                                                      firstUs_[k] >= 0 ? SecondsText(firstUs_[k])
                                                                       : QStringLiteral("nowhere: no keyframe in the range"));
    return true;
  }
  // A pair's copies: each from where it starts in its own file.
  for (const PackageFile& f : copies.files) {
    const bool rear = f.path.startsWith(QLatin1String("rear"));
    const int64_t at = firstUs_[rear ? 1 : 0];
    copyStarts_ << QStringLiteral("%1 from %2").arg(QLatin1String(rear ? "rear" : "front"),
                                                    at < 0 ? QStringLiteral("nowhere: no keyframe in the range")
                                                    : rear && !request_.rearAlone
                                                        ? SecondsText(at) + QLatin1String(" of its own file")
                                                        : SecondsText(at));
  }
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
    // A pair's composite takes each camera from its own file; a lone rear
    // recording's one picture stands in the front's place.
    const bool pairRear = pair_ && hasRear_ && !request_.rearAlone;
    const QStringList arguments =
        pair_ ? PairCompositeArguments(Q(request_.clip), pairRear ? Q(request_.rearClip) : QString(), fromUs_, toUs_,
                                       request_.rearOffsetUs, "overlay.ass", "composite.mp4")
              : CompositeArguments(Q(request_.clip), fromUs_, toUs_, hasRear_, "overlay.ass", "composite.mp4");
    const ToolRun run = RunTool(
        request_.ffmpeg, arguments,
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

}  // namespace brivan::exporting::evidence_run

namespace brivan::exporting {

EvidenceOutcome MakeEvidencePackage(const EvidenceRequest& request, EvidenceProgress& progress) {
  evidence_run::PackageRun run(request, progress);
  return run.Make();
}

}  // namespace brivan::exporting
