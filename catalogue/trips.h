// Trips: the clips of a source grouped into the drives (and the parked
// stretches) they were cut from. The camera cuts a drive into clips of a
// minute; clips that follow each other within a gap belong to one trip.
// Grouping reads only the clips' names and container headers; the distance
// and speed figures read each clip's GPS block. Plain values and functions,
// free of widgets: the window and brivan-cli call them on any one thread, and
// nothing here keeps state between calls.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/clip_scan.h"
#include "telemetry/drive_fixes.h"
#include "telemetry/events.h"
#include "telemetry/readers.h"
#include "telemetry/route.h"
#include "telemetry/track_files.h"

namespace brivan::catalogue {

inline constexpr int kDefaultTripGapSeconds = 60;

// [CONF] TRIPGAP of the settings file, in seconds; the default when the file,
// the key or a usable value (a whole number of 0 or more) is missing.
int ReadTripGapSeconds(const std::string& settingsPath);

// Where a clip's start came from, in the order they are tried.
enum class StartSource {
  kName,      // the camera's clock in the file name
  kGps,       // the first valid GPS fix, less its second in the clip
  kFileTime,  // the file's last write (local time) less the clip's length
};

// Times on the camera's clock are microseconds since 1970-01-01 00:00 read as
// if the clock's wall time were UTC, so they print back as the camera shows them.
struct TripClip {
  ClipFile file;
  QString category;         // "NORMAL", "EVENT", "MANUAL" or "PARKING"
  int64_t startUs = 0;      // camera clock
  int64_t durationUs = 0;   // from the container; 0 when it cannot be read
  bool durationKnown = false;
  StartSource startSource = StartSource::kFileTime;
  int trip = 0;             // its trip's number from 1; 0 until grouped

  int64_t EndUs() const { return startUs + durationUs; }
  bool IsParking() const { return category == QLatin1String("PARKING"); }
};

struct Trip {
  int number = 0;             // from 1, in start order
  int64_t startUs = 0;        // camera clock
  int64_t endUs = 0;          // the latest end among its clips
  std::vector<size_t> clips;  // indices into the grouped clip list, in start order
  bool parking = false;       // a trip of Parking clips only

  int64_t DurationUs() const { return endUs - startUs; }
};

struct TripFigures {
  double distanceM = 0;  // great-circle sum over consecutive counted fixes
  int maxKmh = 0;        // highest credible speed of a counted fix
  int fixes = 0;         // counted fixes
};

// The camera's clock in a name "FILEyyMMdd_HHmmss..." (and EMER, MANU, PARK),
// or in the names of cameras that record front and rear apart
// ("2024_0531_123400_F.MP4", see source/camera_names.h), as seconds on the
// camera clock; false for any other name or an impossible date or time.
bool ClipNameTime(const QString& fileName, int64_t* startSecs);

// The category code from the name's prefix, else from the folder the clip
// sits in (any letter case), else "NORMAL".
QString ClipCategory(const ClipFile& file);

// One clip's start and length: the name, the container's header, and only
// when the name holds no time, the GPS block. A damaged clip comes back with
// a length of 0 and durationKnown false.
TripClip ReadTripClip(const ClipFile& file);
std::vector<TripClip> ReadTripClips(const std::vector<ClipFile>& files);

// Sorts `clips` by start (then path) and groups them: a clip joins the trip
// before it unless it starts more than `gapUs` after the latest end of that
// trip. Parking clips only join Parking clips, every other category joins
// the others. Trips are numbered from 1 in start order; each clip's `trip` is
// set.
std::vector<Trip> GroupTrips(std::vector<TripClip>& clips, int64_t gapUs);

// The clip after clips[clipIndex] in its trip, the one to open ahead so the
// trip plays on without a pause; -1 at a trip's end or for a clip that was
// not grouped. Parking clips in between do not count for a drive.
long NextClipInTrip(const std::vector<Trip>& trips, const std::vector<TripClip>& clips, size_t clipIndex);

// The index of the clip with this full path, or -1.
long ClipIndexOfPath(const std::vector<TripClip>& clips, const QString& path);

// Reads, starts and groups a scan's clips in one call.
std::vector<Trip> ScanTrips(const std::vector<ClipFile>& files, int gapSeconds, std::vector<TripClip>* clips);

// The GPS fixes of one clip, found through the container's structure where it
// allows (a few small reads), else by the player's own search through the
// file. A clip that cannot be read gives no fixes.
telemetry::ClipTelemetry ReadClipGps(const QString& path, double localToday);

// The fixes and the G samples of one clip in the same few reads: the camera
// writes the G block right after the GPS block. The trips' background read
// takes both, so a clip's events cost no read of their own.
telemetry::ClipTelemetry ReadClipGpsAndG(const QString& path, double localToday);

// The events of each clip of the trip (in the trip's order, `telemetry[i]`
// read from `clips[trip.clips[i]]`): a fix the trip's figures leave out
// makes no event.
std::vector<std::vector<telemetry::ClipEvent>> EventsOfTrip(const Trip& trip, const std::vector<TripClip>& clips,
                                                            const std::vector<telemetry::ClipTelemetry>& telemetry,
                                                            const telemetry::EventRules& rules);

// The trip's clips with their fixes, for the rule of which fixes count
// (telemetry/drive_fixes.h): `gps[i]` holds the fixes of
// `clips[trip.clips[i]]`, and fix k of a clip stands at its start plus k s.
std::vector<telemetry::DriveClip> DriveClipsOf(const Trip& trip, const std::vector<TripClip>& clips,
                                              const std::vector<telemetry::ClipTelemetry>& gps);

// The figures of a trip from its counted fixes (a fix or two far off, which
// only a step faster than any car reaches, are not).
TripFigures FiguresOfTrip(const Trip& trip, const std::vector<TripClip>& clips,
                          const std::vector<telemetry::ClipTelemetry>& gps);

// The trip's route on the map, per clip of the trip: the fixes its figures
// count, each at its second of the clip.
std::vector<telemetry::RouteLeg> RouteLegsOfTrip(const Trip& trip, const std::vector<TripClip>& clips,
                                                 const std::vector<telemetry::ClipTelemetry>& gps);

// The trip as a line of its track files (GPX, KML, CSV): a segment per clip,
// named by its path, holding the fixes its figures count. `gps` must outlive
// the track.
telemetry::Track TrackOfTrip(const Trip& trip, const std::vector<TripClip>& clips,
                             const std::vector<telemetry::ClipTelemetry>& gps, std::string name);

// Reads the GPS blocks of the trip's clips and answers its figures.
TripFigures ReadTripFigures(const Trip& trip, const std::vector<TripClip>& clips);

// "YYYY-MM-DDTHH:MM:SS" of a camera-clock time, to the nearest second.
QString CameraTimeText(int64_t us);

}  // namespace brivan::catalogue
