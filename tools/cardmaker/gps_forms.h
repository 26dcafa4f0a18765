// The GPS of cameras other than ours, written the way those cameras keep it,
// so the sample card can carry every form the player reads: inside an MP4 or
// MOV clip (a "gps " box listing "freeGPS " blocks, a Google CAMM track, a
// text track of NMEA sentences) or beside it (an NMEA file, with or without
// "[unix-ms]" in front of each line, or a GPX file with the clip's name).
#pragma once

#include <string>
#include <vector>

#include "cardmaker/telemetry.h"

namespace brivan::cardmaker {

enum class GpsForm {
  kGpsBox,         // "gps " box in moov, pointing at "freeGPS " blocks (top-level free atoms)
  kCammTrack,      // a 'meta' track of CAMM packets: type 6 fixes and type 3 accelerations
  kNmeaTrack,      // a 'text' track, one sample of $GPRMC + $GPGGA per second
  kNmeaSidecar,    // CLIP.nmea beside the clip
  kNmeaMsSidecar,  // CLIP.gps beside the clip, each line "[unix-ms]$GP..."
  kGpxSidecar,     // CLIP.gpx beside the clip
};

// The form's name on the command line ("gps-box", "camm", "nmea-track",
// "nmea-sidecar", "nmea-ms-sidecar", "gpx-sidecar"), and back.
std::string GpsFormName(GpsForm form);
bool GpsFormByName(const std::string& name, GpsForm* form);
const std::vector<GpsForm>& AllGpsForms();

// Writes `fixes` (their times are UTC) and, where the form holds them, the G
// `samples` (kGSamplesPerSecond a second from the clip's start) for the
// finished clip at `clipPath`: into the clip for the in-file forms, into the
// sidecar file beside it for the others. `clipStartUtc` is the UTC time of
// the clip's first picture: a timed track puts each fix at its own time's
// place in the clip, so a second the receiver lost stays empty. An in-file form needs an
// MP4/MOV whose atoms walk cleanly; the old movie box is turned into a
// "free" atom and a new one written at the end, so no sample moves. Returns
// an error text, empty on success.
std::string WriteGpsForm(const std::string& clipPath, GpsForm form, const CivilTime& clipStartUtc,
                         const std::vector<GpsFix>& fixes, const std::vector<GSample>& samples);

// The sidecar's path for a clip: its name with the form's extension.
std::string SidecarPathFor(const std::string& clipPath, GpsForm form);

// One NMEA RMC / GGA sentence with its checksum and no line break.
std::string NmeaRmc(const GpsFix& fix);
std::string NmeaGga(const GpsFix& fix);

}  // namespace brivan::cardmaker
