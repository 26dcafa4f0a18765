// Exporting a drive: the concat list, the join's command line, and the run
// from the hidden folder to the files under the target's name.
#include "export/drive_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <unistd.h>

#include "export/drive_pairs.h"
#include "export/evidence_package.h"
#include "export/ffmpeg_output.h"
#include "export/job_keeper.h"
#include "telemetry/decode.h"
#include "telemetry/track_files.h"

namespace brivan::exporting {

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }
fs::path P(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }

constexpr const char* kHiddenMark = kDriveHiddenMark;

// The share of the percent the join takes when the side-by-side video
// follows: encoding takes many times longer than copying.
constexpr int kJoinShareWithComposite = 15;

class Run {
 public:
  explicit Run(const DriveExportRequest& request) : r_(request) {}
  DriveExportOutcome Make();

 private:
  bool Stopped() const { return r_.stop && r_.stop->load(); }
  bool Fail(const QString& why) {
    outcome_.error = Stopped() ? QString() : why;
    return false;
  }
  void Percent(int p) {
    p = std::clamp(p, 0, 100);
    if (p <= shown_) return;
    shown_ = p;
    if (r_.progress) r_.progress(p);
  }
  bool MakeFolder();
  bool ReadFirstClip();
  bool Probe();
  bool WriteList();
  bool Join();
  bool WritePairLists();
  bool JoinPairs();
  bool WriteTracks(const std::vector<telemetry::ClipTelemetry>& gps);
  bool MakeComposite();
  bool Rename();

  const DriveExportRequest& r_;
  DriveExportOutcome outcome_;
  fs::path temp_;            // the hidden folder everything is made in
  bool intoTarget_ = false;  // the target is the user's empty folder: the files move into it
  QString stem_;
  QString format_ = QStringLiteral("avi");
  int64_t spanUs_ = 0;       // the clips' lengths together
  bool hasRear_ = false;
  // A camera that writes front and rear apart: each camera's own list.
  bool pairs_ = false;
  bool hasFront_ = true;
  CameraJoin frontJoin_, rearJoin_;
  BannerFacts first_;        // the first clip's picture streams, once probed
  bool probed_ = false;
  int shown_ = -1;
  QStringList made_;         // file names inside temp_, in the order made
};

bool Run::MakeFolder() {
  const fs::path& target = r_.target;
  std::error_code ec;
  intoTarget_ = fs::is_directory(fs::symlink_status(target, ec));
  // Never mixed with what a folder holds already.
  if (intoTarget_ && !fs::is_empty(target, ec))
    return Fail(Q(target) + QLatin1String(": exists and is not an empty folder"));
  if (!intoTarget_ && fs::exists(fs::symlink_status(target, ec)))
    return Fail(Q(target) + QLatin1String(": exists and is not an empty folder"));
  // GCC 12 warns wrongly about a chain of string additions here.
  std::string hidden = kHiddenMark;
  hidden += std::to_string(::getpid());
  std::string beside = ".";
  beside += target.filename().string();
  beside += hidden;
  temp_ = intoTarget_ ? target / hidden : target.parent_path() / beside;
  fs::remove_all(temp_, ec);
  if (!fs::create_directory(temp_, ec))
    return Fail(Q(target.parent_path()) + QLatin1String(": cannot write there: ") + QString::fromStdString(ec.message()));
  return true;
}

// Whether the camera wrote a rear picture: an AVI clip's header list, else
// FFmpeg's description of the first clip. Every clip of a trip comes from
// the same camera.
bool Run::ReadFirstClip() {
  const QString first = QFileInfo(r_.clips[r_.trip.clips.front()].file.path).absoluteFilePath();
  if (first.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive)) format_ = QStringLiteral("mov");
  int videos = AviVideoStreams(first);
  if (videos <= 0) {
    if (!Probe()) return false;
    videos = first_.videoStreams;
  }
  if (videos == 0) return Fail(QFileInfo(first).fileName() + QLatin1String(": no picture stream"));
  hasRear_ = videos > 1;
  return !Stopped() || Fail(QString());
}

// FFmpeg's description of the first clip: its picture streams, and the time
// base a clip in the other container is copied into.
bool Run::Probe() {
  if (probed_) return true;
  probed_ = true;
  const QString first = QFileInfo(r_.clips[r_.trip.clips.front()].file.path).absoluteFilePath();
  const ToolRun run = RunTool(r_.ffmpeg, {"-nostdin", "-hide_banner", "-i", FileArgument(first)}, QString(), {}, r_.stop);
  if (!run.started) return Fail(r_.ffmpeg + QLatin1String(": ") + run.error);
  first_ = ReadBanner(run.err);
  return !Stopped() || Fail(QString());
}

// The list names each clip as it is. A clip whose name holds a line end is
// named through a link of a plain name in the hidden folder instead, and a
// clip in the other container through its copy in the first one's.
bool Run::WriteList() {
  std::vector<QString> paths;
  for (size_t i : r_.trip.clips) {
    QString path = QFileInfo(r_.clips[i].file.path).absoluteFilePath();
    const std::string n = std::to_string(paths.size());
    const bool mov = path.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive);
    if (!ConcatListCanName(path)) {
      const fs::path link = temp_ / ("clip-" + n + ".link");
      std::error_code ec;
      fs::create_symlink(P(path), link, ec);
      if (ec) return Fail(path + QLatin1String(": ") + QString::fromStdString(ec.message()));
      path = Q(link);
    }
    if (mov != (format_ == QLatin1String("mov"))) {
      if (!Probe()) return false;
      const QString one = QStringLiteral("clip-%1.ffconcat").arg(paths.size());
      QFile list(Q(temp_) + QLatin1Char('/') + one);
      if (!list.open(QIODevice::WriteOnly) || list.write(ConcatListText({path})) < 0 || !list.flush())
        return Fail(list.fileName() + QLatin1String(": ") + list.errorString());
      list.close();
      const QString part = Q(temp_ / ("clip-" + n + ".part"));
      const ToolRun run = RunTool(r_.ffmpeg,
                                  QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} +
                                      DriveRemuxArguments(one, part, format_, first_),
                                  Q(temp_), {}, r_.stop);
      if (!run.Succeeded()) return Fail(QFileInfo(r_.clips[i].file.path).fileName() + QLatin1String(": ") + run.Reason());
      path = part;
    }
    paths.push_back(path);
    spanUs_ += std::max<int64_t>(0, r_.clips[i].durationUs);
  }
  QFile list(Q(temp_ / "clips.ffconcat"));
  if (!list.open(QIODevice::WriteOnly) || list.write(ConcatListText(paths)) < 0 || !list.flush())
    return Fail(list.fileName() + QLatin1String(": ") + list.errorString());
  return true;
}

bool Run::Join() {
  const QString front = stem_ + QLatin1String("_front.") + format_;
  const QString rear = hasRear_ ? stem_ + QLatin1String("_rear.") + format_ : QString();
  const int share = r_.composite ? kJoinShareWithComposite : 95;
  FfmpegProgress report;
  const ToolRun run = RunTool(
      r_.ffmpeg,
      QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} + ProgressArguments() +
          DriveJoinArguments(QStringLiteral("clips.ffconcat"), front, rear, format_),
      Q(temp_),
      [&](const QByteArray& chunk) {
        report.Feed(chunk);
        const int p = report.PercentOf(spanUs_);
        if (p >= 0) Percent(p * share / 100);
      },
      r_.stop);
  if (!run.Succeeded()) return Fail(QLatin1String("joining the clips: ") + run.Reason());
  if (const QString full = WriteFailure(run.err); !full.isEmpty()) return Fail(QLatin1String("joining the clips: ") + full);
  made_ << front;
  if (hasRear_) made_ << rear;
  return true;
}

// Each camera's list of a camera that writes front and rear apart, every
// file placed on the drive's time line (drive_pairs.h). A clip without a
// rear file leaves a gap in the rear video rather than drawing the later
// rears forward: every rear stays with its front.
bool Run::WritePairLists() {
  DriveCameraParts parts = PartsOfTrip(r_.trip, r_.clips);
  KeepReadableRears(&parts);
  spanUs_ = parts.spanUs;
  int links = 0;
  for (std::vector<DrivePart>* camera : {&parts.front, &parts.rear}) {
    for (DrivePart& p : *camera) {
      if (ConcatListCanName(p.path)) continue;
      const fs::path link = temp_ / ("clip-" + std::to_string(links++) + ".link");
      std::error_code ec;
      fs::create_symlink(P(p.path), link, ec);
      if (ec) return Fail(p.path + QLatin1String(": ") + QString::fromStdString(ec.message()));
      p.path = Q(link);
    }
  }
  frontJoin_ = CameraJoinOf(parts.front);
  rearJoin_ = CameraJoinOf(parts.rear);
  hasFront_ = frontJoin_.files > 0;
  hasRear_ = rearJoin_.files > 0;
  if (!hasFront_ && !hasRear_) return Fail(QStringLiteral("no clip of the trip can be read"));
  format_ = FormatOfFile(hasFront_ ? parts.front.front().path : parts.rear.front().path);
  for (const auto& [name, join] : {std::pair{"front.ffconcat", &frontJoin_}, std::pair{"rear.ffconcat", &rearJoin_}}) {
    if (join->files == 0) continue;
    QFile list(Q(temp_ / name));
    if (!list.open(QIODevice::WriteOnly) || list.write(join->list) < 0 || !list.flush())
      return Fail(list.fileName() + QLatin1String(": ") + list.errorString());
  }
  return !Stopped() || Fail(QString());
}

bool Run::JoinPairs() {
  struct Camera {
    const char* list;
    const CameraJoin* join;
    QString file;
    bool sound;
  };
  std::vector<Camera> cameras;
  if (hasFront_) cameras.push_back({"front.ffconcat", &frontJoin_, stem_ + QLatin1String("_front.") + format_, true});
  if (hasRear_) cameras.push_back({"rear.ffconcat", &rearJoin_, stem_ + QLatin1String("_rear.") + format_, false});
  const int share = r_.composite ? kJoinShareWithComposite : 95;
  const int runs = static_cast<int>(cameras.size());
  for (int k = 0; k < runs; ++k) {
    const Camera& c = cameras[static_cast<size_t>(k)];
    FfmpegProgress report;
    const ToolRun run = RunTool(
        r_.ffmpeg,
        QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} + ProgressArguments() +
            CameraJoinArguments(QLatin1String(c.list), *c.join, c.file, format_, c.sound),
        Q(temp_),
        [&](const QByteArray& chunk) {
          report.Feed(chunk);
          const int p = report.PercentOf(spanUs_);
          if (p >= 0) Percent((k * 100 + p) * share / (100 * runs));
        },
        r_.stop);
    if (!run.Succeeded()) return Fail(QLatin1String("joining the clips: ") + run.Reason());
    if (const QString full = WriteFailure(run.err); !full.isEmpty()) return Fail(QLatin1String("joining the clips: ") + full);
    made_ << c.file;
  }
  return true;
}

// The trip's line as its distance counts it (catalogue::TrackOfTrip).
bool Run::WriteTracks(const std::vector<telemetry::ClipTelemetry>& gps) {
  const telemetry::Track track =
      catalogue::TrackOfTrip(r_.trip, r_.clips, gps, "Trip " + std::to_string(r_.trip.number));
  const struct {
    const char* ext;
    void (*write)(std::ostream&, const std::vector<telemetry::Track>&);
  } files[] = {{".gpx", telemetry::WriteGpxTracks}, {".kml", telemetry::WriteKmlTracks}, {".csv", telemetry::WriteCsvTracks}};
  for (const auto& f : files) {
    const QString name = stem_ + QLatin1String(f.ext);
    std::ofstream out(temp_ / P(name), std::ios::binary | std::ios::trunc);
    f.write(out, {track});
    out.flush();
    if (!out) return Fail(name + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    made_ << name;
  }
  return true;
}

// The side-by-side video of the evidence package, over the whole trip, with
// the camera's clock under the rear picture.
bool Run::MakeComposite() {
  if (!r_.composite) return true;
  const QString name = stem_ + QLatin1String("_composite.mp4");
  const int64_t seconds = (spanUs_ + 999'999) / 1'000'000;
  std::vector<SecondText> text(static_cast<size_t>(std::max<int64_t>(seconds, 1)));
  // The clock runs on through the clips, each from its own start.
  int64_t at = 0;
  for (size_t i : r_.trip.clips) {
    const catalogue::TripClip& c = r_.clips[i];
    for (int64_t s = 0; s * 1'000'000 < c.durationUs; ++s) {
      const size_t k = static_cast<size_t>((at + s * 1'000'000) / 1'000'000);
      if (k < text.size())
        text[k].lines = {catalogue::CameraTimeText(c.startUs + s * 1'000'000).replace(QLatin1Char('T'), QLatin1Char(' '))};
    }
    at += std::max<int64_t>(0, c.durationUs);
  }
  QFile overlay(Q(temp_ / "overlay.ass"));
  if (!overlay.open(QIODevice::WriteOnly) || overlay.write(OverlayScript(text, 0, spanUs_, !(hasRear_ && hasFront_))) < 0 ||
      !overlay.flush())
    return Fail(overlay.fileName() + QLatin1String(": ") + overlay.errorString());
  overlay.close();
  QStringList args;
  if (pairs_) {
    // Each camera from its own list, delayed as in the join; a drive of lone
    // rear recordings has the rear as its one picture.
    const QString front = hasFront_ ? QStringLiteral("front.ffconcat") : QStringLiteral("rear.ffconcat");
    args = PairCompositeArguments(
        CompositeArguments(front, 0, spanUs_, hasFront_ && hasRear_, QStringLiteral("overlay.ass"), name), front,
        hasFront_ ? frontJoin_ : rearJoin_, hasFront_ ? QStringLiteral("rear.ffconcat") : QString(), rearJoin_);
  } else {
    args = CompositeArguments(QStringLiteral("clips.ffconcat"), 0, spanUs_, hasRear_, QStringLiteral("overlay.ass"), name);
    // The list is read by the concat demuxer, as for the join.
    args.insert(args.indexOf(QStringLiteral("-i")), QStringLiteral("-f"));
    args.insert(args.indexOf(QStringLiteral("-i")), QStringLiteral("concat"));
    args.insert(args.indexOf(QStringLiteral("-i")), QStringLiteral("-safe"));
    args.insert(args.indexOf(QStringLiteral("-i")), QStringLiteral("0"));
  }
  FfmpegProgress report;
  const ToolRun run = RunTool(
      r_.ffmpeg, args, Q(temp_),
      [&](const QByteArray& chunk) {
        report.Feed(chunk);
        const int p = report.PercentOf(spanUs_);
        if (p >= 0) Percent(kJoinShareWithComposite + p * (95 - kJoinShareWithComposite) / 100);
      },
      r_.stop);
  fs::remove(temp_ / "overlay.ass");
  if (!run.Succeeded()) return Fail(QLatin1String("making the side-by-side video: ") + run.Reason());
  made_ << name;
  return true;
}

// The finished files take the target's name; in the empty folder the user
// gave, they move up out of the hidden one, all or none.
bool Run::Rename() {
  const fs::path& target = r_.target;
  std::error_code ec;
  // The list, its links and copies were only for FFmpeg.
  std::vector<fs::path> work;
  for (const fs::directory_entry& e : fs::directory_iterator(temp_, ec))
    if (!made_.contains(Q(e.path().filename()))) work.push_back(e.path());
  for (const fs::path& w : work) fs::remove(w, ec);
  if (!intoTarget_) {
    if (::rename(temp_.c_str(), target.c_str()) != 0)
      return Fail(Q(target) + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    return true;
  }
  std::vector<fs::path> moved;
  for (const QString& name : made_) {
    // RENAME_NOREPLACE: a file that appeared in the folder meanwhile is never overwritten.
    if (::renameat2(AT_FDCWD, (temp_ / P(name)).c_str(), AT_FDCWD, (target / P(name)).c_str(), RENAME_NOREPLACE) != 0) {
      const QString why = Q(target / P(name)) + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errno));
      for (const fs::path& back : moved) ::rename((target / back).c_str(), (temp_ / back).c_str());
      return Fail(why);
    }
    moved.push_back(P(name));
  }
  fs::remove(temp_, ec);
  return true;
}

DriveExportOutcome Run::Make() {
  if (r_.trip.clips.empty()) {
    outcome_.error = QStringLiteral("the trip has no clips");
    return outcome_;
  }
  stem_ = DriveFileStem(r_.trip);
  if (!MakeFolder()) return outcome_;
  Percent(0);
  // The GPS blocks are read while FFmpeg copies the pictures: a few small
  // reads per clip beside its long copy.
  std::future<std::vector<telemetry::ClipTelemetry>> gps = std::async(std::launch::async, [this] {
    const double today = telemetry::LocalTodayDays();
    std::vector<telemetry::ClipTelemetry> read;
    read.reserve(r_.trip.clips.size());
    for (size_t i : r_.trip.clips) read.push_back(catalogue::ReadClipGps(r_.clips[i].file.path, today));
    return read;
  });
  pairs_ = TripOfSeparateCameras(r_.trip, r_.clips);
  const bool joined = pairs_ ? WritePairLists() && JoinPairs() : ReadFirstClip() && WriteList() && Join();
  const std::vector<telemetry::ClipTelemetry> fixes = gps.get();
  if (joined && !Stopped() && WriteTracks(fixes) && MakeComposite() && !Stopped() && Rename()) {
    outcome_.saved = true;
    outcome_.files = made_;
    Percent(100);
    return outcome_;
  }
  if (Stopped()) outcome_.error.clear();
  std::error_code ec;
  fs::remove_all(temp_, ec);
  return outcome_;
}

}  // namespace

QByteArray ConcatQuoted(const QString& path) {
  QByteArray bytes = QFile::encodeName(path);
  bytes.replace('\'', QByteArrayLiteral("'\\''"));
  return '\'' + bytes + '\'';
}

bool ConcatListCanName(const QString& path) {
  return !path.contains(QLatin1Char('\n')) && !path.contains(QLatin1Char('\r')) && !path.contains(QChar(0));
}

QByteArray ConcatListText(const std::vector<QString>& paths) {
  QByteArray text = "ffconcat version 1.0\n";
  for (const QString& p : paths) text += "file " + ConcatQuoted(p) + '\n';
  return text;
}

QStringList DriveJoinArguments(const QString& listFile, const QString& frontFile, const QString& rearFile,
                               const QString& format) {
  QStringList args{"-f", "concat", "-safe", "0", "-i", FileArgument(listFile),
                   "-map", "0:v:0", "-map", "0:a:0?", "-c", "copy", "-f", format, FileArgument(frontFile)};
  if (!rearFile.isEmpty())
    args += QStringList{"-map", "0:v:1", "-c", "copy", "-f", format, FileArgument(rearFile)};
  return args;
}

BannerFacts ReadBanner(const QByteArray& banner) {
  static const QRegularExpression kVideo(QStringLiteral("^\\s*Stream #0:\\d+.*: Video: (.*)$"),
                                         QRegularExpression::MultilineOption);
  static const QRegularExpression kFps(QStringLiteral("(?:^|, )([0-9.]+k?) fps(?:,|$)"));
  static const QRegularExpression kTbn(QStringLiteral("(?:^|, )([0-9.]+k?) tbn(?:,|$)"));
  BannerFacts facts;
  for (auto it = kVideo.globalMatch(QString::fromUtf8(banner)); it.hasNext();) {
    const QString rest = it.next().captured(1).trimmed();
    if (facts.videoStreams++ > 0) continue;
    if (const auto m = kFps.match(rest); m.hasMatch()) facts.fps = m.captured(1);
    if (const auto m = kTbn.match(rest); m.hasMatch()) facts.tbn = m.captured(1);
  }
  // "90k tbn" is 90000.
  if (facts.tbn.endsWith(QLatin1Char('k'))) facts.tbn = QString::number(qRound(facts.tbn.chopped(1).toDouble() * 1000));
  if (facts.fps.endsWith(QLatin1Char('k'))) facts.fps = QString::number(qRound(facts.fps.chopped(1).toDouble() * 1000));
  return facts;
}

QStringList DriveRemuxArguments(const QString& listFile, const QString& file, const QString& format,
                                const BannerFacts& facts) {
  QStringList args{"-f", "concat", "-safe", "0", "-i", FileArgument(listFile), "-map", "0", "-c", "copy"};
  if (format == QLatin1String("mov")) {
    if (!facts.tbn.isEmpty()) args << "-video_track_timescale" << facts.tbn;
  } else if (!facts.fps.isEmpty()) {
    args << "-r" << facts.fps;
  }
  return args + QStringList{"-f", format, FileArgument(file)};
}

int AviVideoStreams(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  // The camera writes the header list first and keeps it small.
  const QByteArray h = file.read(64 * 1024);
  const auto u32 = [&h](qsizetype at) {
    const auto* b = reinterpret_cast<const unsigned char*>(h.constData() + at);
    return static_cast<qsizetype>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
  };
  if (h.size() < 24 || !h.startsWith("RIFF") || h.mid(8, 4) != "AVI " || h.mid(12, 4) != "LIST" ||
      h.mid(20, 4) != "hdrl")
    return -1;
  const qsizetype end = std::min<qsizetype>(h.size(), 20 + u32(16));
  int videos = 0;
  for (qsizetype at = 24; at + 8 <= end;) {
    const qsizetype size = u32(at + 4);
    if (size < 0 || size > end) return -1;
    // A stream's list: "LIST" size "strl", its header "strh" size, then fccType.
    if (h.mid(at, 4) == "LIST" && at + 24 <= end && h.mid(at + 8, 4) == "strl" && h.mid(at + 12, 4) == "strh" &&
        h.mid(at + 20, 4) == "vids")
      ++videos;
    at += 8 + size + (size & 1);
  }
  return videos;
}

QString DriveFileStem(const catalogue::Trip& trip) {
  QString t = catalogue::CameraTimeText(trip.startUs);  // "YYYY-MM-DDTHH:MM:SS"
  t.remove(QLatin1Char('-')).remove(QLatin1Char(':')).replace(QLatin1Char('T'), QLatin1Char('_'));
  return QLatin1String("TRIP_") + t;
}

DriveExportOutcome ExportDrive(const DriveExportRequest& request) { return Run(request).Make(); }

}  // namespace brivan::exporting
