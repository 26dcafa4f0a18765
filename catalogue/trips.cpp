// Grouping a source's clips into trips, and a trip's distance and speed.
#include "catalogue/trips.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "settings/ini_file.h"
#include "telemetry/clip_clock.h"
#include "telemetry/clip_telemetry.h"
#include "telemetry/clip_container.h"
#include "i18n/text_ids.h"
#include "telemetry/geo.h"
#include "telemetry/decode.h"
#include "platform/file_names.h"
#include "source/camera_names.h"
#include "source/container_clock.h"

namespace brivan::catalogue {

namespace {

constexpr int64_t kUsPerSecond = 1000000;

// A clip file read with plain positioned reads. The first 4 KiB come in with
// the first read (an AVI clip's main and front stream headers stand there)
// and a window of as much serves the few header reads further in, so a clip
// costs an open, one or two reads and a close. Opening relative to the
// folder, which the caller opened once, spares the walk down the path.
class ClipReader final : public telemetry::ByteSource {
 public:
  // Opens the name relative to folderFd. When the open fails, fd_ stays -1, IsOpen is false and
  // every ReadAt returns 0.
  ClipReader(int folderFd, const char* name, int64_t size) : size_(size) {
    fd_ = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC);
  }
  // With AT_FDCWD, openat resolves a relative path from the working directory and takes an
  // absolute one as it stands.
  ClipReader(const QString& path, int64_t size) : ClipReader(AT_FDCWD, platform::FileNameBytes(path).constData(), size) {}
  ~ClipReader() override {
    if (fd_ >= 0) ::close(fd_);
  }
  ClipReader(const ClipReader&) = delete;
  ClipReader& operator=(const ClipReader&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int64_t Size() const override { return size_; }

  size_t ReadAt(int64_t offset, uint8_t* buffer, size_t count) override {
    // Reads at or past the stated size, or of zero bytes, give 0; the count is then cut so it
    // never runs past size_.
    if (fd_ < 0 || offset < 0 || offset >= size_ || count == 0) return 0;
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - offset));
    // The first call fetches the head, whatever range it asks for, so later reads inside the head
    // cost no system call.
    if (!headRead_) {
      headRead_ = true;
      headLen_ = Pread(head_, sizeof head_, 0);
    }
    // A read is served from the head only when the whole range lies inside what was read: 16 bytes
    // at offset 100 need headLen_ of at least 116.
    if (offset + static_cast<int64_t>(count) <= static_cast<int64_t>(headLen_)) {
      std::memcpy(buffer, head_ + offset, count);
      return count;
    }
    // A read that fits in a window is served from it, and the window is reloaded at this offset
    // when the range falls outside it: 8 bytes at 10,000 load 10,000 to 14,095, after which 12
    // bytes at 10,040 come from memory.
    if (count <= sizeof window_) {
      if (windowLen_ == 0 || offset < windowAt_ || offset + static_cast<int64_t>(count) > windowAt_ + static_cast<int64_t>(windowLen_)) {
        windowAt_ = offset;
        windowLen_ = Pread(window_, sizeof window_, offset);
      }
      // A window cut short by the file's end can hold less than was asked; n is the part of the
      // range it holds, and that short count is returned.
      const size_t n = std::min(count, windowLen_ - std::min<size_t>(windowLen_, static_cast<size_t>(offset - windowAt_)));
      std::memcpy(buffer, window_ + (offset - windowAt_), n);
      return n;
    }
    // Reads larger than a window go straight to the file.
    return Pread(buffer, count, offset);
  }

 private:
  size_t Pread(uint8_t* buffer, size_t count, int64_t offset) {
    // Loops until count bytes arrive, retrying on EINTR. End of file or any other error stops the
    // loop, and the bytes gathered so far are returned.
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd_, buffer + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

  int fd_ = -1;
  int64_t size_ = 0;
  bool headRead_ = false;
  size_t headLen_ = 0;
  uint8_t head_[4096];
  int64_t windowAt_ = 0;
  size_t windowLen_ = 0;
  uint8_t window_[4096];
};

// Seconds of a civil date and time, counted on DaysFromCivil's day scale with no time zone
// applied; every start in this file is on this scale.
int64_t CivilSeconds(int64_t y, int m, int d, int hh, int mm, int ss) {
  return telemetry::DaysFromCivil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
}

// The file's last write as the camera's clock would read it: local wall time.
int64_t LocalFileSeconds(int64_t mtimeSecs) {
  const auto t = static_cast<std::time_t>(mtimeSecs);
  std::tm tm{};
  // If the conversion fails, the raw epoch seconds are returned unchanged.
  if (!::localtime_r(&t, &tm)) return mtimeSecs;
  return CivilSeconds(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Turns a GPS fix's day value into the same civil seconds; returns false when DecodeDateTime
// rejects it.
bool FixSeconds(double days, int64_t* secs) {
  telemetry::CivilDateTime t;
  if (!telemetry::DecodeDateTime(days, &t)) return false;
  *secs = CivilSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
  return true;
}

telemetry::ClipKind KindOf(const QString& path) { return telemetry::ClipKindOf(platform::FileNameBytes(path).toStdString()); }

// The clip's records through the one telemetry entry (the whole clip's
// search, another camera's GPS); none when it cannot be read.
telemetry::ClipTelemetry ReadThroughEntry(const QString& path, double localToday, bool withG) {
  const std::string file = platform::FileNameBytes(path).toStdString();
  telemetry::ReadResult r = telemetry::ReadClipTelemetry(telemetry::TelemetrySource::OfClip(file), localToday);
  // Any status other than kOk gives empty telemetry.
  if (r.status != telemetry::ReadStatus::kOk) return {};
  // Without G, the sample and graph lists are emptied, so only the GPS is returned.
  if (!withG) {
    r.telemetry.samples.clear();
    r.telemetry.graph.clear();
  }
  return std::move(r.telemetry);
}

telemetry::ClipTelemetry ReadGps(ClipReader& reader, telemetry::ClipKind kind, const QString& path,
                                 telemetry::ClipLayout layout, double localToday, bool withG) {
  // With a top-level GPS tag and G wanted, one container read fetches both blocks by their tags,
  // choosing AVI or MOV by kind.
  if (layout.gpsTag >= 0 && withG) {
    // The G block stands right after the GPS block: the same few reads.
    telemetry::TelemetryTags tags;
    tags.gps = layout.gpsTag;
    tags.g = layout.gTag;
    telemetry::ReadResult r = kind == telemetry::ClipKind::kAvi ? telemetry::ReadAviTelemetry(reader, tags, localToday)
                                                                : telemetry::ReadMovTelemetry(reader, tags, localToday);
    return r.status == telemetry::ReadStatus::kOk ? std::move(r.telemetry) : telemetry::ClipTelemetry{};
  }
  if (layout.gpsTag >= 0) {
    // With G not wanted, only the GPS block is read, by its tag.
    telemetry::ReadResult r = telemetry::ReadGpsBlock(reader, kind, layout.gpsTag, localToday);
    return r.status == telemetry::ReadStatus::kOk ? std::move(r.telemetry) : telemetry::ClipTelemetry{};
  }
  // No GPS chunk at the top level: search the whole clip, as the player does.
  return ReadThroughEntry(path, localToday, withG);
}

}  // namespace

int ReadTripGapSeconds(const std::string& settingsPath) {
  // A missing key yields the default, and a negative stored value falls back to the default as
  // well.
  const int32_t gap = settings::IniFile(settingsPath).ReadInteger("CONF", "TRIPGAP", kDefaultTripGapSeconds);
  return gap >= 0 ? gap : kDefaultTripGapSeconds;
}

// Tries this camera's naming first, which needs a recognised video type and a start parsed from
// the name, then another camera's naming. Returns false when neither matches, leaving *startSecs
// untouched.
bool ClipNameTime(const QString& fileName, int64_t* startSecs) {
  telemetry::CivilDateTime t;
  source::CameraName other;
  // This camera's names, or those of a camera that records front and rear apart.
  if (VideoTypeTextId(fileName) != 0 && telemetry::ClipNameStart(fileName.toStdString(), &t)) {
  } else if (source::ParseCameraName(platform::FileNameBytes(fileName).toStdString(), &other)) {
    t = other.start;
  } else {
    return false;
  }
  *startSecs = CivilSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
  return true;
}

QString ClipCategory(const ClipFile& file) {
  // The scan's own word for another camera's file (its name's mark, else its
  // folder or the one above: Event/F/).
  if (!file.category.isEmpty()) return file.category;
  // Order of choice: the scan's category, then the video type read from the name, then the parent
  // folder, and NORMAL last.
  switch (VideoTypeTextId(file.name)) {
    case i18n::kTextNormal: return QStringLiteral("NORMAL");
    case i18n::kTextEmergency: return QStringLiteral("EVENT");
    case i18n::kTextManual: return QStringLiteral("MANUAL");
    case i18n::kTextParking: return QStringLiteral("PARKING");
    default: break;
  }
  // The section from -2 to -2 is the folder holding the file: "/card/X/clip.avi" gives "X", which
  // is matched without regard to case.
  const QString folder = file.path.section(QLatin1Char('/'), -2, -2);
  for (const Category& c : kCategories)
    if (folder.compare(QLatin1String(c.folder), Qt::CaseInsensitive) == 0) return QLatin1String(c.code);
  return QStringLiteral("NORMAL");
}

namespace {

// The start comes from the first source that gives one: the name, then the first valid GPS fix,
// then the file's last write. The length comes from the layout or, for kOther files, from the
// container.
TripClip ReadTripClipWith(const ClipFile& file, ClipReader& reader) {
  TripClip clip;
  clip.file = file;
  clip.category = ClipCategory(file);
  int64_t nameSecs = 0;
  const bool named = ClipNameTime(file.name, &nameSecs);
  const telemetry::ClipKind kind = KindOf(file.path);
  telemetry::ClipLayout layout;
  if (reader.IsOpen() && kind != telemetry::ClipKind::kOther) layout = telemetry::ReadClipLayout(reader, kind, !named);
  // A negative layout duration marks the length as unknown and is stored as 0.
  clip.durationKnown = layout.durationUs >= 0;
  clip.durationUs = std::max<int64_t>(layout.durationUs, 0);
  // An MP4 camera's clip: the length its movie header keeps.
  if (int64_t us = 0; kind == telemetry::ClipKind::kOther &&
                      source::ContainerDurationUs(platform::FileNameBytes(file.path).toStdString(), &us)) {
    // For kOther files whose container reports a length, that length replaces the layout's.
    clip.durationKnown = true;
    clip.durationUs = us;
  }
  // A name time wins even when the reader is open, so no GPS is read for a named clip.
  if (named) {
    clip.startSource = StartSource::kName;
    clip.startUs = nameSecs * kUsPerSecond;
    return clip;
  }
  if (reader.IsOpen() && kind != telemetry::ClipKind::kOther) {
    // Reads GPS only, without G, using today's local date.
    const telemetry::ClipTelemetry gps = ReadGps(reader, kind, file.path, layout, telemetry::LocalTodayDays(), false);
    for (size_t k = 0; k < gps.gps.size(); ++k) {
      int64_t secs = 0;
      if (telemetry::IsValidFix(gps.gps[k], gps.gpsDateUsable[k]) && FixSeconds(gps.gps[k].sUTC, &secs)) {
        clip.startSource = StartSource::kGps;
        // Fix k is taken as k seconds into the clip, so the start is the fix's time minus k: a
        // first valid fix at index 3 reading 12:00:10 puts the start at 12:00:07.
        clip.startUs = (secs - static_cast<int64_t>(k)) * kUsPerSecond;
        return clip;
      }
    }
  }
  clip.startSource = StartSource::kFileTime;
  // The last write is taken as the clip's end, so its length is subtracted: a write at 12:05:00
  // local for a 60 s clip gives 12:04:00. With the length unknown, the start is the write time
  // itself.
  clip.startUs = LocalFileSeconds(file.mtimeSecs) * kUsPerSecond - clip.durationUs;
  return clip;
}

}  // namespace

TripClip ReadTripClip(const ClipFile& file) {
  // Opens the clip by its full path; ReadTripClipRange opens each folder once instead.
  ClipReader reader(file.path, file.sizeBytes);
  return ReadTripClipWith(file, reader);
}

namespace {

// Reads files[begin, end) into clips[begin, end). A scan lists a folder's
// clips together, so each folder is opened once.
void ReadTripClipRange(const std::vector<ClipFile>& files, size_t begin, size_t end, std::vector<TripClip>& clips) {
  QString folder;
  int folderFd = -1;
  for (size_t i = begin; i < end; ++i) {
    const ClipFile& f = files[i];
    const qsizetype slash = f.path.lastIndexOf(QLatin1Char('/'));
    // A path without a slash is read through ReadTripClip, by the path as it stands.
    if (slash < 0) {
      clips[i] = ReadTripClip(f);
      continue;
    }
    // The folder, kept with its trailing slash, is reopened only when it changes, so consecutive
    // files of one folder share one descriptor.
    if (folderFd < 0 || QStringView(f.path).left(slash + 1) != folder) {
      if (folderFd >= 0) ::close(folderFd);
      folder = f.path.left(slash + 1);
      folderFd = ::open(platform::FileNameBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    // Only the part after the last slash is opened, relative to the folder's descriptor.
    ClipReader reader(folderFd, platform::FileNameBytes(f.path.mid(slash + 1)).constData(), f.sizeBytes);
    clips[i] = ReadTripClipWith(f, reader);
  }
  // The last folder's descriptor is closed here; earlier ones were closed as the folder changed.
  if (folderFd >= 0) ::close(folderFd);
}

}  // namespace

std::vector<TripClip> ReadTripClips(const std::vector<ClipFile>& files) {
  // Each result lands at its file's index, so clips line up with files until GroupTrips sorts
  // them.
  std::vector<TripClip> clips(files.size());
  ReadTripClipRange(files, 0, files.size(), clips);
  return clips;
}

std::vector<Trip> GroupTrips(std::vector<TripClip>& clips, int64_t gapUs) {
  // Sorts by start, with path breaking ties, so equal starts keep a fixed order; every index
  // stored in the trips below refers to this order.
  std::sort(clips.begin(), clips.end(), [](const TripClip& a, const TripClip& b) {
    return a.startUs != b.startUs ? a.startUs < b.startUs : a.file.path < b.file.path;
  });
  std::vector<Trip> trips;
  // The open trip of each kind: drives (every category but Parking) and
  // parked stretches run side by side without breaking each other.
  long open[2] = {-1, -1};
  for (size_t i = 0; i < clips.size(); ++i) {
    TripClip& c = clips[i];
    // Index 0 holds the open drive and index 1 the open parked stretch.
    const int kind = c.IsParking() ? 1 : 0;
    // A clip opens a new trip when no trip of its kind is open, or when it starts more than gapUs
    // after that trip's latest end: with a 300 s gap, a trip ending at 10:05:00 takes a clip
    // starting at 10:09:00 but not one at 10:11:00.
    if (open[kind] < 0 || c.startUs - trips[static_cast<size_t>(open[kind])].endUs > gapUs) {
      Trip t;
      t.startUs = c.startUs;
      t.endUs = c.EndUs();
      t.parking = kind == 1;
      open[kind] = static_cast<long>(trips.size());
      trips.push_back(std::move(t));
    }
    Trip& t = trips[static_cast<size_t>(open[kind])];
    // The end only grows, so a short clip lying inside a longer one does not pull the end back.
    t.endUs = std::max(t.endUs, c.EndUs());
    t.clips.push_back(i);
  }
  // Trips begin in start order already (each begins with a clip that comes
  // later in the sorted list than the first clip of every earlier trip).
  for (size_t n = 0; n < trips.size(); ++n) {
    // Numbers run from 1 in vector order and are written back to each clip; NextClipInTrip reads
    // them from there.
    trips[n].number = static_cast<int>(n + 1);
    for (size_t i : trips[n].clips) clips[i].trip = trips[n].number;
  }
  return trips;
}

long NextClipInTrip(const std::vector<Trip>& trips, const std::vector<TripClip>& clips, size_t clipIndex) {
  // Returns -1 for an index out of range, a clip with no valid trip number, a clip missing from
  // its trip's list, or the trip's last clip.
  if (clipIndex >= clips.size()) return -1;
  const int number = clips[clipIndex].trip;
  if (number < 1 || static_cast<size_t>(number) > trips.size()) return -1;
  const std::vector<size_t>& members = trips[static_cast<size_t>(number - 1)].clips;
  const auto it = std::find(members.begin(), members.end(), clipIndex);
  return it == members.end() || it + 1 == members.end() ? -1 : static_cast<long>(*(it + 1));
}

// A linear search on exact path text; the first match wins, and -1 means none.
long ClipIndexOfPath(const std::vector<TripClip>& clips, const QString& path) {
  for (size_t i = 0; i < clips.size(); ++i)
    if (clips[i].file.path == path) return static_cast<long>(i);
  return -1;
}

std::vector<Trip> ScanTrips(const std::vector<ClipFile>& files, int gapSeconds, std::vector<TripClip>* clips) {
  *clips = ReadTripClips(files);
  // A negative gap counts as 0, and the conversion to microseconds is done in 64 bits.
  return GroupTrips(*clips, int64_t{std::max(gapSeconds, 0)} * kUsPerSecond);
}

namespace {

telemetry::ClipTelemetry ReadClipBlocks(const QString& path, double localToday, bool withG) {
  const telemetry::ClipKind kind = KindOf(path);
  if (kind == telemetry::ClipKind::kOther) {
    // Another camera's MP4: the GPS and G it holds or has beside it, through
    // the one telemetry entry (one exiftool for the whole card).
    if (telemetry::TelemetryKindOf(platform::FileNameBytes(path).toStdString()) == telemetry::ClipKind::kOther)
      return {};
    return ReadThroughEntry(path, localToday, withG);
  }
  ClipFile file;
  // The size comes from StatClip; if the stat or the open fails, the result is empty.
  if (!StatClip(path, file)) return {};
  ClipReader reader(path, file.sizeBytes);
  if (!reader.IsOpen()) return {};
  // The layout is read afresh here, and ReadGps chooses its way of reading from it.
  return ReadGps(reader, kind, path, telemetry::ReadClipLayout(reader, kind, true), localToday, withG);
}

}  // namespace

telemetry::ClipTelemetry ReadClipGps(const QString& path, double localToday) {
  return ReadClipBlocks(path, localToday, false);
}

telemetry::ClipTelemetry ReadClipGpsAndG(const QString& path, double localToday) {
  return ReadClipBlocks(path, localToday, true);
}

std::vector<std::vector<telemetry::ClipEvent>> EventsOfTrip(const Trip& trip, const std::vector<TripClip>& clips,
                                                            const std::vector<telemetry::ClipTelemetry>& telemetry,
                                                            const telemetry::EventRules& rules) {
  // Telemetry entries line up with trip.clips by position. The counted mask marks which fixes
  // count across the trip, and a clip beyond the mask gets a null mask.
  const std::vector<std::vector<bool>> counted = telemetry::CountedFixMask(DriveClipsOf(trip, clips, telemetry));
  std::vector<std::vector<telemetry::ClipEvent>> events;
  for (size_t i = 0; i < trip.clips.size() && i < telemetry.size(); ++i) {
    const TripClip& c = clips[trip.clips[i]];
    // An unknown length is passed as 0.
    events.push_back(telemetry::FindClipEvents(telemetry[i], c.durationKnown ? c.durationUs : 0, rules,
                                               i < counted.size() ? &counted[i] : nullptr));
  }
  return events;
}

std::vector<telemetry::DriveClip> DriveClipsOf(const Trip& trip, const std::vector<TripClip>& clips,
                                              const std::vector<telemetry::ClipTelemetry>& gps) {
  std::vector<telemetry::DriveClip> drive;
  // Each drive clip pairs the clip's start with a pointer into gps, so gps must outlive the
  // result; the shorter of the two lists sets its length.
  for (size_t i = 0; i < trip.clips.size() && i < gps.size(); ++i) drive.push_back({clips[trip.clips[i]].startUs, &gps[i]});
  return drive;
}

TripFigures FiguresOfTrip(const Trip& trip, const std::vector<TripClip>& clips,
                          const std::vector<telemetry::ClipTelemetry>& gps) {
  const std::vector<telemetry::CountedFix> fixes = telemetry::CountedFixes(DriveClipsOf(trip, clips, gps));
  TripFigures figures;
  // The fix count covers counted fixes only.
  figures.fixes = static_cast<int>(fixes.size());
  figures.distanceM = telemetry::DriveDistanceMetres(fixes);
  // Speeds above kMaxCredibleKmh are left out of the top speed, and maxKmh keeps its initial value
  // when no fix qualifies.
  for (const telemetry::CountedFix& f : fixes)
    if (f.fix->usSpeed <= telemetry::kMaxCredibleKmh) figures.maxKmh = std::max(figures.maxKmh, f.fix->usSpeed);
  return figures;
}

std::vector<telemetry::RouteLeg> RouteLegsOfTrip(const Trip& trip, const std::vector<TripClip>& clips,
                                                 const std::vector<telemetry::ClipTelemetry>& gps) {
  const std::vector<std::vector<bool>> counted = telemetry::CountedFixMask(DriveClipsOf(trip, clips, gps));
  // There is one leg per trip clip, empty where no fix counts; each point keeps its fix's index k
  // within the clip.
  std::vector<telemetry::RouteLeg> legs(trip.clips.size());
  for (size_t i = 0; i < counted.size(); ++i)
    for (size_t k = 0; k < counted[i].size(); ++k)
      if (counted[i][k]) legs[i].push_back({gps[i].gps[k].dwLat, gps[i].gps[k].dwLon, static_cast<int>(k)});
  return legs;
}

telemetry::Track TrackOfTrip(const Trip& trip, const std::vector<TripClip>& clips,
                             const std::vector<telemetry::ClipTelemetry>& gps, std::string name) {
  // The masks are moved into the segments, and the segments point into gps rather than copying it.
  std::vector<std::vector<bool>> counted = telemetry::CountedFixMask(DriveClipsOf(trip, clips, gps));
  telemetry::Track track{std::move(name), {}};
  for (size_t i = 0; i < counted.size(); ++i)
    track.segments.push_back({&gps[i], std::move(counted[i]), clips[trip.clips[i]].file.path.toStdString()});
  return track;
}

TripFigures ReadTripFigures(const Trip& trip, const std::vector<TripClip>& clips) {
  // One today value serves every clip of the trip, and only GPS is read, without G.
  const double today = telemetry::LocalTodayDays();
  std::vector<telemetry::ClipTelemetry> gps;
  gps.reserve(trip.clips.size());
  for (size_t i : trip.clips) gps.push_back(ReadClipGps(clips[i].file.path, today));
  return FiguresOfTrip(trip, clips, gps);
}

QString CameraTimeText(int64_t us) {
  // Nearest second, halves up; floor division keeps times before 1970 right.
  const int64_t rounded = us + kUsPerSecond / 2;
  // Division truncates toward zero, so a negative remainder steps secs down by one: -600,000 µs
  // rounds to -100,000, truncates to 0, and becomes -1 s.
  int64_t secs = rounded / kUsPerSecond;
  if (rounded % kUsPerSecond < 0) --secs;
  int64_t days = secs / 86400;
  int64_t rest = secs % 86400;
  // The same floor is applied to the day: -1 s gives day -1 and 86,399 s into it, shown as
  // 23:59:59 on the day before the epoch.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int y = 0, m = 0, d = 0;
  telemetry::CivilFromDays(days, y, m, d);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return QString::fromLatin1(text);
}

}  // namespace brivan::catalogue
