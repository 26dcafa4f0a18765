// The writers of the other cameras' GPS forms. The byte layouts are those
// ExifTool reads (its QuickTimeStream.pl): the Novatek-style binary "freeGPS "
// block, Google's CAMM packets, NMEA text samples; the sidecars are plain
// NMEA 0183 and GPX 1.1.
#include "cardmaker/gps_forms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace brivan::cardmaker {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kKnotKmh = 1.852;
constexpr double kStandardGravity = 9.80665;

// Each value goes in as a whole small array: GCC 12 warns falsely of an
// overflow on byte-wise push_back after a reallocation.
void Put(Bytes& b, const uint8_t* raw, size_t n) { b.insert(b.end(), raw, raw + n); }
void Be32(Bytes& b, uint32_t v) {
  const uint8_t raw[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
  Put(b, raw, 4);
}
void Be16(Bytes& b, uint16_t v) {
  const uint8_t raw[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  Put(b, raw, 2);
}
void Le32(Bytes& b, uint32_t v) {
  const uint8_t raw[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
  Put(b, raw, 4);
}
void Le16(Bytes& b, uint16_t v) {
  const uint8_t raw[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  Put(b, raw, 2);
}
template <class T>
void LeValue(Bytes& b, T v) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));  // the machines we build on are little-endian, as the formats
  Put(b, raw, sizeof(T));
}
void Tag(Bytes& b, const char* tag) {
  uint8_t raw[4];
  std::memcpy(raw, tag, 4);
  Put(b, raw, 4);
}
void Zeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }

// An atom: size, type, payload.
Bytes Atom(const char* type, const Bytes& payload) {
  Bytes b;
  Be32(b, static_cast<uint32_t>(8 + payload.size()));
  Tag(b, type);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

uint32_t ReadBe32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Where the clip's movie box stands and what it holds.
struct Movie {
  uint64_t offset = 0;
  Bytes box;  // the whole moov atom
};

// Walks the top level of the file for the one "moov" atom.
std::string FindMovie(const std::string& path, Movie* movie) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open " + path;
  in.seekg(0, std::ios::end);
  const uint64_t size = static_cast<uint64_t>(in.tellg());
  bool found = false;
  for (uint64_t pos = 0; pos + 8 <= size;) {
    uint8_t h[16];
    in.seekg(static_cast<std::streamoff>(pos));
    in.read(reinterpret_cast<char*>(h), 16);
    uint64_t atom = ReadBe32(h);
    if (atom == 1) atom = uint64_t{ReadBe32(h + 8)} << 32 | ReadBe32(h + 12);
    if (atom == 0) atom = size - pos;
    if (atom < 8 || atom > size - pos) return path + ": the atoms do not walk cleanly";
    if (std::memcmp(h + 4, "moov", 4) == 0) {
      if (found) return path + ": two movie boxes";
      found = true;
      movie->offset = pos;
      movie->box.resize(atom);
      in.seekg(static_cast<std::streamoff>(pos));
      in.read(reinterpret_cast<char*>(movie->box.data()), static_cast<std::streamsize>(atom));
      if (!in) return path + ": cannot read its movie box";
    }
    pos += atom;
  }
  return found ? "" : path + ": no movie box";
}

// The movie's time scale and next free track id, from its "mvhd".
bool MovieHeader(const Bytes& moov, uint32_t* timescale, uint32_t* nextTrack, size_t* nextTrackAt) {
  for (size_t pos = 8; pos + 8 <= moov.size();) {
    const uint32_t size = ReadBe32(&moov[pos]);
    if (size < 8 || pos + size > moov.size()) return false;
    if (std::memcmp(&moov[pos + 4], "mvhd", 4) == 0) {
      const uint8_t* h = &moov[pos + 8];
      const bool v1 = h[0] == 1;
      *timescale = ReadBe32(h + (v1 ? 20 : 12));
      *nextTrackAt = pos + 8 + (v1 ? 108 : 96);
      if (*nextTrackAt + 4 > pos + size) return false;
      *nextTrack = ReadBe32(&moov[*nextTrackAt]);
      return true;
    }
    pos += size;
  }
  return false;
}

// Turns the old movie box into a free atom, then appends `media` (whose
// offsets the caller computed from the file's end) and the new movie box.
std::string Rewrite(const std::string& path, const Movie& movie, const Bytes& media, const Bytes& newMoov) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!f) return "cannot open " + path + " for writing";
  f.seekp(static_cast<std::streamoff>(movie.offset + 4));
  f.write("free", 4);
  f.seekp(0, std::ios::end);
  f.write(reinterpret_cast<const char*>(media.data()), static_cast<std::streamsize>(media.size()));
  f.write(reinterpret_cast<const char*>(newMoov.data()), static_cast<std::streamsize>(newMoov.size()));
  f.close();
  return f ? "" : "cannot write " + path;
}

// Where the movie header ends inside the movie box (0 when there is none).
size_t MovieHeaderEnd(const Bytes& moov) {
  for (size_t pos = 8; pos + 8 <= moov.size();) {
    const uint32_t size = ReadBe32(&moov[pos]);
    if (size < 8 || pos + size > moov.size()) return 0;
    if (std::memcmp(&moov[pos + 4], "mvhd", 4) == 0) return pos + size;
    pos += size;
  }
  return 0;
}

// The movie box with `extra` atoms added as children at `at` (its end when 0).
Bytes MovieWith(const Movie& movie, const Bytes& extra, std::optional<uint32_t> nextTrack, size_t nextTrackAt,
                size_t at = 0) {
  Bytes moov = movie.box;
  if (nextTrack) {
    moov[nextTrackAt] = static_cast<uint8_t>(*nextTrack >> 24);
    moov[nextTrackAt + 1] = static_cast<uint8_t>(*nextTrack >> 16);
    moov[nextTrackAt + 2] = static_cast<uint8_t>(*nextTrack >> 8);
    moov[nextTrackAt + 3] = static_cast<uint8_t>(*nextTrack);
  }
  moov.insert(at == 0 ? moov.end() : moov.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
  const uint32_t size = static_cast<uint32_t>(moov.size());
  for (int i = 0; i < 4; ++i) moov[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * (3 - i)));
  return moov;
}

uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// A timed-metadata track of `samples` (one chunk), each lasting its delta in
// milliseconds, in a handler of `handler` with sample entry `entry`.
Bytes Track(uint32_t trackId, uint32_t movieScale, const char* handler, const char* entry,
            const std::vector<Bytes>& samples, const std::vector<uint32_t>& deltasMs, uint64_t chunkOffset) {
  uint64_t durationMs = 0;
  for (uint32_t d : deltasMs) durationMs += d;
  Bytes tkhd;
  Be32(tkhd, 0);  // version 0, flags 0: not shown
  Be32(tkhd, 0), Be32(tkhd, 0);
  Be32(tkhd, trackId);
  Be32(tkhd, 0);
  Be32(tkhd, static_cast<uint32_t>(durationMs * movieScale / 1000));
  Zeros(tkhd, 8);
  Zeros(tkhd, 8);  // layer, group, volume, reserved
  for (uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) Be32(tkhd, m);
  Be32(tkhd, 0), Be32(tkhd, 0);
  Bytes mdhd;
  Be32(mdhd, 0);
  Be32(mdhd, 0), Be32(mdhd, 0);
  Be32(mdhd, 1000);
  Be32(mdhd, static_cast<uint32_t>(durationMs));
  Be16(mdhd, 0x55c4);  // "und"
  Be16(mdhd, 0);
  Bytes hdlr;
  Be32(hdlr, 0), Be32(hdlr, 0);
  Tag(hdlr, handler);
  Zeros(hdlr, 12);
  const char name[] = "GPS";
  hdlr.insert(hdlr.end(), name, name + sizeof name);
  Bytes nmhd;
  Be32(nmhd, 0);
  Bytes url;
  Be32(url, 1);  // in this file
  Bytes dref;
  Be32(dref, 0), Be32(dref, 1);
  dref = Join({dref, Atom("url ", url)});
  Bytes sampleEntry;
  Zeros(sampleEntry, 6);
  Be16(sampleEntry, 1);
  Bytes stsd;
  Be32(stsd, 0), Be32(stsd, 1);
  stsd = Join({stsd, Atom(entry, sampleEntry)});
  Bytes stts;
  Be32(stts, 0), Be32(stts, static_cast<uint32_t>(deltasMs.size()));
  for (uint32_t d : deltasMs) Be32(stts, 1), Be32(stts, d);
  Bytes stsc;
  Be32(stsc, 0), Be32(stsc, 1), Be32(stsc, 1), Be32(stsc, static_cast<uint32_t>(samples.size())), Be32(stsc, 1);
  Bytes stsz;
  Be32(stsz, 0), Be32(stsz, 0), Be32(stsz, static_cast<uint32_t>(samples.size()));
  for (const Bytes& s : samples) Be32(stsz, static_cast<uint32_t>(s.size()));
  Bytes stco;
  Be32(stco, 0), Be32(stco, 1), Be32(stco, static_cast<uint32_t>(chunkOffset));
  const Bytes stbl = Atom("stbl", Join({Atom("stsd", stsd), Atom("stts", stts), Atom("stsc", stsc),
                                        Atom("stsz", stsz), Atom("stco", stco)}));
  const Bytes minf = Atom("minf", Join({Atom("nmhd", nmhd), Atom("dinf", Atom("dref", dref)), stbl}));
  const Bytes mdia = Atom("mdia", Join({Atom("mdhd", mdhd), Atom("hdlr", hdlr), minf}));
  return Atom("trak", Join({Atom("tkhd", tkhd), mdia}));
}

// Appends a track holding `samples` in a new mdat at the file's end.
std::string AppendTrack(const std::string& path, const char* handler, const char* entry,
                        const std::vector<Bytes>& samples, const std::vector<uint32_t>& deltasMs) {
  Movie movie;
  if (std::string problem = FindMovie(path, &movie); !problem.empty()) return problem;
  uint32_t scale = 0, nextTrack = 0;
  size_t nextTrackAt = 0;
  if (!MovieHeader(movie.box, &scale, &nextTrack, &nextTrackAt) || scale == 0) return path + ": no movie header";
  Bytes payload;
  for (const Bytes& s : samples) payload.insert(payload.end(), s.begin(), s.end());
  const Bytes mdat = Atom("mdat", payload);
  const uint64_t chunkOffset = FileSize(path) + 8;
  if (chunkOffset + payload.size() > 0xFFFFFFFFu) return path + ": too large for 32-bit chunk offsets";
  const Bytes trak = Track(nextTrack, scale, handler, entry, samples, deltasMs, chunkOffset);
  return Rewrite(path, movie, mdat, MovieWith(movie, trak, nextTrack + 1, nextTrackAt));
}

double Seconds(const CivilTime& t) { return static_cast<double>(ToEpochSeconds(t)); }

// The binary "freeGPS " block of one fix: the time as six LE32 words at 0x30,
// 'A' and the hemispheres, the position as ddmm.mmmm floats and the speed in
// knots, then the position again as doubles (with the altitude), which a
// reader takes when the floats agree with them.
Bytes FreeGpsBlock(const GpsFix& f) {
  constexpr uint32_t kBlockBytes = 0x100;
  Bytes b;
  Be32(b, kBlockBytes);
  Tag(b, "free");
  Tag(b, "GPS ");
  Le32(b, 0x4c);  // the length word the cameras write
  Zeros(b, 0x30 - b.size());
  for (int v : {f.time.hour, f.time.minute, f.time.second, f.time.year - 2000, f.time.month, f.time.day})
    Le32(b, static_cast<uint32_t>(v));
  const uint8_t status[4] = {'A', static_cast<uint8_t>(f.latitude < 0 ? 'S' : 'N'),
                             static_cast<uint8_t>(f.longitude < 0 ? 'W' : 'E'), 0};
  Put(b, status, 4);
  const double lat = ToDegMin(std::fabs(f.latitude)), lon = ToDegMin(std::fabs(f.longitude));
  LeValue(b, static_cast<float>(lat));
  LeValue(b, static_cast<float>(lon));
  LeValue(b, static_cast<float>(f.speed_kmh / kKnotKmh));
  LeValue(b, static_cast<float>(f.heading_deg));
  Zeros(b, 0x70 - b.size());
  LeValue(b, lat);
  Zeros(b, 0x80 - b.size());
  LeValue(b, lon);
  Zeros(b, 0xa0 - b.size());
  LeValue(b, static_cast<double>(f.altitude));
  Zeros(b, kBlockBytes - b.size());
  return b;
}

std::string AppendGpsBox(const std::string& path, const std::vector<GpsFix>& fixes) {
  Movie movie;
  if (std::string problem = FindMovie(path, &movie); !problem.empty()) return problem;
  Bytes blocks, list;
  Be32(list, 0);  // version and flags
  Be32(list, static_cast<uint32_t>(fixes.size()));
  uint64_t at = FileSize(path);
  for (const GpsFix& f : fixes) {
    const Bytes block = FreeGpsBlock(f);
    if (at + block.size() > 0xFFFFFFFFu) return path + ": too large for the box's 32-bit offsets";
    Be32(list, static_cast<uint32_t>(at));
    Be32(list, static_cast<uint32_t>(block.size()));
    blocks.insert(blocks.end(), block.begin(), block.end());
    at += block.size();
  }
  // The box stands right after the movie header, before any track: the
  // cameras put it there, and a reader that takes it for a track's child
  // when it follows one would look past it.
  const size_t headerEnd = MovieHeaderEnd(movie.box);
  if (headerEnd == 0) return path + ": no movie header";
  return Rewrite(path, movie, blocks, MovieWith(movie, Atom("gps ", list), std::nullopt, 0, headerEnd));
}

// CAMM packets: a zero word, the LE16 type, the fields.
Bytes CammFix(const GpsFix& f) {
  Bytes b;
  b.reserve(64);
  Le16(b, 0), Le16(b, 6);
  // Seconds since 1970, as many cameras write it; the CAMM text names the
  // GPS epoch, and ExifTool takes either by the clip's creation date.
  LeValue(b, Seconds(f.time));
  Le32(b, 3);  // a 3D fix
  LeValue(b, f.latitude);
  LeValue(b, f.longitude);
  LeValue(b, static_cast<float>(f.altitude));
  LeValue(b, 5.0f), LeValue(b, 8.0f);  // accuracies, metres
  const double ms = f.speed_kmh / 3.6, rad = f.heading_deg * M_PI / 180;
  LeValue(b, static_cast<float>(ms * std::sin(rad)));  // east
  LeValue(b, static_cast<float>(ms * std::cos(rad)));  // north
  LeValue(b, 0.0f);                                     // up
  LeValue(b, 0.5f);                                     // speed accuracy
  return b;
}
Bytes CammAcceleration(const GSample& s) {
  Bytes b;
  b.reserve(16);
  Le16(b, 0), Le16(b, 3);
  // The camera's axes (x left/right, y up/down, z front/rear) in m/s².
  for (int8_t v : {s.x, s.y, s.z}) LeValue(b, static_cast<float>(v * kStandardGravity / kGCountsPerG));
  return b;
}

// The fix's place in the clip, in milliseconds from its first picture.
int64_t OffsetMs(const GpsFix& f, const CivilTime& clipStartUtc) {
  return (ToEpochSeconds(f.time) - ToEpochSeconds(clipStartUtc)) * 1000;
}

// Samples with their times (ms from the clip's start) as a track's sample
// list and durations; samples at one time keep their order.
struct TimedSample {
  int64_t ms;
  Bytes bytes;
};
std::string AppendTimedTrack(const std::string& path, const char* handler, const char* entry,
                             std::vector<TimedSample> timed) {
  std::stable_sort(timed.begin(), timed.end(), [](const TimedSample& a, const TimedSample& b) { return a.ms < b.ms; });
  while (!timed.empty() && timed.front().ms < 0) timed.erase(timed.begin());  // before the clip
  if (timed.empty()) return path + ": no sample inside the clip";
  std::vector<Bytes> samples;
  std::vector<uint32_t> deltas;
  for (size_t i = 0; i < timed.size(); ++i) {
    samples.push_back(timed[i].bytes);
    const int64_t next = i + 1 < timed.size() ? timed[i + 1].ms : timed[i].ms + 1000;
    deltas.push_back(static_cast<uint32_t>(std::max<int64_t>(next - timed[i].ms, 0)));
  }
  if (timed.front().ms > 0) {
    // A track's first sample stands at the clip's start: an empty one lasts
    // until the first real one, as a receiver that found no fix yet writes.
    samples.insert(samples.begin(), Bytes{});
    deltas.insert(deltas.begin(), static_cast<uint32_t>(timed.front().ms));
  }
  return AppendTrack(path, handler, entry, samples, deltas);
}

std::string AppendCamm(const std::string& path, const CivilTime& clipStartUtc, const std::vector<GpsFix>& fixes,
                       const std::vector<GSample>& g) {
  // Each fix 50 ms into its second, between the ten accelerations at +0, +100 ... +900 ms.
  std::vector<TimedSample> timed;
  for (size_t k = 0; k < g.size(); ++k)
    timed.push_back({static_cast<int64_t>(k) * 1000 / kGSamplesPerSecond, CammAcceleration(g[k])});
  for (const GpsFix& f : fixes) timed.push_back({OffsetMs(f, clipStartUtc) + 50, CammFix(f)});
  return AppendTimedTrack(path, "meta", "camm", std::move(timed));
}

std::string AppendNmeaTrack(const std::string& path, const CivilTime& clipStartUtc, const std::vector<GpsFix>& fixes) {
  std::vector<TimedSample> timed;
  for (const GpsFix& f : fixes) {
    const std::string text = NmeaRmc(f) + "\r\n" + NmeaGga(f) + "\r\n";
    Bytes s;
    Be16(s, static_cast<uint16_t>(text.size()));  // a text sample starts with its length
    s.insert(s.end(), text.begin(), text.end());
    timed.push_back({OffsetMs(f, clipStartUtc), s});
  }
  return AppendTimedTrack(path, "text", "text", std::move(timed));
}

std::string Checksummed(const std::string& body) {
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail;
}

std::string NmeaAngle(double degrees, bool latitude) {
  const double a = std::fabs(degrees);
  const int whole = static_cast<int>(a);
  const double minutes = (a - whole) * 60;
  char text[32];
  std::snprintf(text, sizeof text, latitude ? "%02d%09.6f,%c" : "%03d%09.6f,%c", whole, minutes,
                latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E'));
  return text;
}

std::string Hms(const CivilTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d.00", t.hour, t.minute, t.second);
  return text;
}

std::string WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out ? "" : "cannot write " + path;
}

std::string GpxTime(const CivilTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

}  // namespace

std::string NmeaRmc(const GpsFix& f) {
  char tail[64];
  std::snprintf(tail, sizeof tail, ",%.2f,%.1f,%02d%02d%02d,,,A", f.speed_kmh / kKnotKmh, f.heading_deg, f.time.day,
                f.time.month, f.time.year % 100);
  return Checksummed("GPRMC," + Hms(f.time) + ",A," + NmeaAngle(f.latitude, true) + "," +
                     NmeaAngle(f.longitude, false) + tail);
}

std::string NmeaGga(const GpsFix& f) {
  char tail[64];
  std::snprintf(tail, sizeof tail, ",1,09,0.9,%d.0,M,0.0,M,,", f.altitude);
  return Checksummed("GPGGA," + Hms(f.time) + "," + NmeaAngle(f.latitude, true) + "," + NmeaAngle(f.longitude, false) +
                     tail);
}

namespace {

struct FormName {
  GpsForm form;
  const char* name;
  const char* extension;  // of the sidecar; empty for a form inside the clip
};
constexpr FormName kForms[] = {
    {GpsForm::kGpsBox, "gps-box", ""},           {GpsForm::kCammTrack, "camm", ""},
    {GpsForm::kNmeaTrack, "nmea-track", ""},     {GpsForm::kNmeaSidecar, "nmea-sidecar", ".nmea"},
    {GpsForm::kNmeaMsSidecar, "nmea-ms-sidecar", ".gps"}, {GpsForm::kGpxSidecar, "gpx-sidecar", ".gpx"},
};

const FormName& Entry(GpsForm form) {
  for (const FormName& f : kForms)
    if (f.form == form) return f;
  return kForms[0];
}

}  // namespace

std::string GpsFormName(GpsForm form) { return Entry(form).name; }

bool GpsFormByName(const std::string& name, GpsForm* form) {
  for (const FormName& f : kForms) {
    if (name == f.name) {
      *form = f.form;
      return true;
    }
  }
  return false;
}

const std::vector<GpsForm>& AllGpsForms() {
  static const std::vector<GpsForm> all = [] {
    std::vector<GpsForm> forms;
    for (const FormName& f : kForms) forms.push_back(f.form);
    return forms;
  }();
  return all;
}

std::string SidecarPathFor(const std::string& clipPath, GpsForm form) {
  return fs::path(clipPath).replace_extension(Entry(form).extension).string();
}

std::string WriteGpsForm(const std::string& clipPath, GpsForm form, const CivilTime& clipStartUtc,
                         const std::vector<GpsFix>& fixes, const std::vector<GSample>& samples) {
  switch (form) {
    case GpsForm::kGpsBox:
      return AppendGpsBox(clipPath, fixes);
    case GpsForm::kCammTrack:
      return AppendCamm(clipPath, clipStartUtc, fixes, samples);
    case GpsForm::kNmeaTrack:
      return AppendNmeaTrack(clipPath, clipStartUtc, fixes);
    case GpsForm::kNmeaSidecar:
    case GpsForm::kNmeaMsSidecar: {
      std::string text;
      for (const GpsFix& f : fixes) {
        std::string prefix;
        if (form == GpsForm::kNmeaMsSidecar) {
          prefix = "[";
          prefix += std::to_string(ToEpochSeconds(f.time) * 1000);
          prefix += "]";
        }
        text += prefix + NmeaRmc(f) + "\r\n" + prefix + NmeaGga(f) + "\r\n";
      }
      return WriteText(SidecarPathFor(clipPath, form), text);
    }
    case GpsForm::kGpxSidecar: {
      std::ostringstream gpx;
      gpx.precision(12);  // nine decimals of a degree: a millimetre
      gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<gpx version=\"1.1\" creator=\"brivan make-card\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
             " <trk><trkseg>\n";
      for (const GpsFix& f : fixes) {
        gpx << "  <trkpt lat=\"" << f.latitude << "\" lon=\"" << f.longitude << "\"><ele>" << f.altitude
            << "</ele><time>" << GpxTime(f.time) << "</time><course>" << f.heading_deg << "</course><speed>"
            << f.speed_kmh / 3.6 << "</speed></trkpt>\n";
      }
      gpx << " </trkseg></trk>\n</gpx>\n";
      return WriteText(SidecarPathFor(clipPath, form), gpx.str());
    }
  }
  return "unknown GPS form";
}

}  // namespace brivan::cardmaker
