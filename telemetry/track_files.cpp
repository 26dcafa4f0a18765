// The track files, written by hand: clips' GPS fixes as JSON, CSV, GPX and
// KML, and their G samples as CSV. brivan-cli prints them, the evidence
// package and the window's track export save them.
#include "telemetry/track_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "telemetry/decode.h"
#include "telemetry/geo.h"

namespace brivan::telemetry {

namespace {

// Shortest text that reads back as the same double; JSON has no NaN or
// infinity, so those become null.
std::string JsonNumber(double v) {
  // With no format, std::to_chars gives the shortest text that reads back the same, so 0.1 becomes
  // "0.1". A failed conversion also gives null.
  if (!std::isfinite(v)) return "null";
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return ec == std::errc() ? std::string(text, end) : "null";
}

// Plain decimal notation (XML and spreadsheets do not take exponents) with at
// most `decimals` places and no trailing zeros. Empty when not finite.
std::string Decimal(double v, int decimals) {
  // The 400-byte buffer fits the largest finite double in fixed form with the few places used
  // here. Zeros are trimmed only after a point, so 100 at 0 places stays "100". 12.5 at 6 places
  // reads "12.500000" and ends as "12.5". -0.0000001 reads "-0.000000", is trimmed to "-0" and
  // then becomes "0".
  if (!std::isfinite(v)) return {};
  char text[400];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return {};
  std::string s(text, end);
  if (s.find('.') != std::string::npos) {
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

// Days use sUTC's count. The text carries no zone mark, and the GPX writer adds the Z. The result
// is empty when DecodeDateTime refuses the value.
std::string IsoTime(double days) {
  CivilDateTime t;
  if (!DecodeDateTime(days, &t)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A field is quoted only when it holds a comma, quote or line end, and its quotes are doubled:
// a"b,c becomes "a""b,c".
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (const char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Quotes and apostrophes are escaped too, so the result can stand in attribute values as well as
// in element text.
std::string XmlText(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // XML 1.0 has no place for control characters other than tab and line ends.
        out += static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r' ? '?' : c;
    }
  }
  return out;
}

// Only '/' separates parts of the path: a/b/c.mp4 gives c.mp4, and a path with no slash comes back
// whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void WriteJsonClip(std::ostream& out, const ClipRead& clip) {
  out << "{\"file\": " << JsonString(clip.path) << ", \"ok\": ";
  // A clip the reader refused gives only its file and false, with no blocks or fixes.
  if (clip.result.status != ReadStatus::kOk) {
    out << "false}";
    return;
  }
  const ClipTelemetry& t = clip.result.telemetry;
  // "ok" says the reader took the clip; "blocks" whether it held the GPS or
  // G-sensor block at all, so "no fixes recorded" and "blocks missing" differ.
  out << "true, \"blocks\": " << (t.BlocksFound() ? "true" : "false") << ", \"gps\": [";
  // Every record is written, 'V' seconds included. The byte fields print as numbers, so valid
  // shows 65 for 'A' and 86 for 'V'.
  for (size_t i = 0; i < t.gps.size(); ++i) {
    const TGPSDATA& f = t.gps[i];
    const std::string time = IsoTime(f.sUTC);
    out << (i ? ", " : "") << "{\"lat\": " << JsonNumber(f.dwLat) << ", \"lon\": " << JsonNumber(f.dwLon)
        << ", \"altitude\": " << JsonNumber(f.lAltitude) << ", \"speed\": " << f.usSpeed
        << ", \"time\": " << (time.empty() ? "null" : JsonString(time))
        << ", \"time_valid\": " << (t.gpsDateUsable[i] ? "true" : "false") << ", \"direction\": " << int{f.byDirection}
        << ", \"valid\": " << int{f.byValid} << ", \"version\": " << int{f.byVersion}
        << ", \"reserved\": " << int{f.byReserved} << "}";
  }
  auto triples = [&out](const std::vector<TGSensorData>& values) {
    out << "[";
    for (size_t i = 0; i < values.size(); ++i) {
      out << (i ? ", " : "") << "[" << values[i].x << ", " << values[i].y << ", " << values[i].z << "]";
    }
    out << "]";
  };
  out << "], \"gsensor\": ";
  triples(t.samples);
  out << ", \"graph\": ";
  triples(t.graph);
  out << "}";
}

void WriteJson(std::ostream& out, const std::vector<ClipRead>& clips) {
  // A single clip is written as a bare object. Any other count, zero included, is written as an
  // array with one clip per line, so no clips give "[" and "]" on two lines.
  if (clips.size() == 1) {
    WriteJsonClip(out, clips[0]);
    out << "\n";
    return;
  }
  out << "[";
  for (size_t i = 0; i < clips.size(); ++i) {
    out << (i ? ",\n " : "\n ");
    WriteJsonClip(out, clips[i]);
  }
  out << "\n]\n";
}

void WriteCsv(std::ostream& out, const std::vector<ClipRead>& clips) {
  // Each record of each clip gets one row, with or without a position. The second column adds the
  // clip's firstSecond, so numbering runs on across clips, and the time is written whatever
  // gpsDateUsable says.
  out << "clip,second,time,lat,lon,speed_kmh,altitude\n";
  for (const ClipRead& clip : clips) {
    const std::vector<TGPSDATA>& gps = clip.result.telemetry.gps;
    for (size_t i = 0; i < gps.size(); ++i) {
      const TGPSDATA& f = gps[i];
      out << CsvField(clip.path) << ',' << clip.firstSecond + i << ',' << IsoTime(f.sUTC) << ',' << Decimal(f.dwLat, 6) << ','
          << Decimal(f.dwLon, 6) << ',' << f.usSpeed << ',' << Decimal(f.lAltitude, 0) << '\n';
    }
  }
}

void WriteGpx(std::ostream& out, const std::vector<ClipRead>& clips) {
  // All clips read well become segments of one unnamed track, so no name element is written. Their
  // empty counted lists make Holds fall back to HasPosition.
  Track track;
  for (const ClipRead& clip : clips)
    if (clip.result.status == ReadStatus::kOk) track.segments.push_back({&clip.result.telemetry, {}, clip.path});
  WriteGpxTracks(out, {track});
}

void WriteKml(std::ostream& out, const std::vector<ClipRead>& clips) {
  // Each clip becomes its own track, named by the file's base name. Unlike the GPX writer, this
  // does not filter out refused clips.
  std::vector<Track> tracks;
  for (const ClipRead& clip : clips) tracks.push_back({BaseName(clip.path), {{&clip.result.telemetry, {}, clip.path}}});
  WriteKmlTracks(out, tracks);
}

// Whether fix i of the segment belongs on its line.
bool Holds(const TrackSegment& segment, size_t i) {
  // A non-empty counted list decides alone, and an index past its end is left out. Only without
  // that list does the record's position decide.
  if (!segment.counted.empty()) return i < segment.counted.size() && segment.counted[i];
  return HasPosition(segment.gps->gps[i]);
}

}  // namespace

void WriteGpxTracks(std::ostream& out, const std::vector<Track>& tracks) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.1\" creator=\"brivan-cli\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  for (const Track& track : tracks) {
    out << "  <trk>\n";
    if (!track.name.empty()) out << "    <name>" << XmlText(track.name) << "</name>\n";
    for (const TrackSegment& segment : track.segments) {
      // Segments without telemetry are skipped. A segment whose fixes all fail Holds still gives
      // an empty trkseg.
      if (!segment.gps) continue;
      const ClipTelemetry& t = *segment.gps;
      out << "    <trkseg>\n";
      for (size_t i = 0; i < t.gps.size(); ++i) {
        const TGPSDATA& f = t.gps[i];
        if (!Holds(segment, i)) continue;
        // GPX longitudes stop short of 180; -180 is the same meridian.
        out << "      <trkpt lat=\"" << Decimal(f.dwLat, 6) << "\" lon=\"" << Decimal(f.dwLon == 180 ? -180 : f.dwLon, 6)
            << "\"><ele>" << Decimal(f.lAltitude, 0) << "</ele>";
        // A time is written only where gpsDateUsable marks the record's date as the receiver's,
        // and the appended Z marks it as UTC.
        if (i < t.gpsDateUsable.size() && t.gpsDateUsable[i]) out << "<time>" << IsoTime(f.sUTC) << "Z</time>";
        out << "</trkpt>\n";
      }
      out << "    </trkseg>\n";
    }
    out << "  </trk>\n";
  }
  out << "</gpx>\n";
}

void WriteKmlTracks(std::ostream& out, const std::vector<Track>& tracks) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
         "  <Document>\n";
  for (const Track& track : tracks) {
    // KML coordinates run longitude, latitude, altitude. All segments of a track join one line,
    // and a track with no held point gets no Placemark.
    std::vector<std::string> points;
    for (const TrackSegment& segment : track.segments) {
      if (!segment.gps) continue;
      for (size_t i = 0; i < segment.gps->gps.size(); ++i) {
        const TGPSDATA& f = segment.gps->gps[i];
        if (Holds(segment, i)) points.push_back(Decimal(f.dwLon, 6) + "," + Decimal(f.dwLat, 6) + "," + Decimal(f.lAltitude, 0));
      }
    }
    if (points.empty()) continue;
    out << "    <Placemark>\n      <name>" << XmlText(track.name) << "</name>\n";
    // A line needs two points; a track with a single fix is shown as a point.
    out << (points.size() == 1 ? "      <Point><coordinates>" : "      <LineString><coordinates>");
    for (size_t i = 0; i < points.size(); ++i) out << (i ? " " : "") << points[i];
    out << (points.size() == 1 ? "</coordinates></Point>\n" : "</coordinates></LineString>\n");
    out << "    </Placemark>\n";
  }
  out << "  </Document>\n</kml>\n";
}

void WriteCsvTracks(std::ostream& out, const std::vector<Track>& tracks) {
  out << "track,clip,second,time,lat,lon,speed_kmh,altitude\n";
  for (const Track& track : tracks) {
    for (const TrackSegment& segment : track.segments) {
      if (!segment.gps) continue;
      const ClipTelemetry& t = *segment.gps;
      for (size_t i = 0; i < t.gps.size(); ++i) {
        if (!Holds(segment, i)) continue;
        const TGPSDATA& f = t.gps[i];
        const bool dated = i < t.gpsDateUsable.size() && t.gpsDateUsable[i];
        // The second column is the index within the segment, with no clip offset, and the time
        // stays empty unless the date is usable.
        out << CsvField(track.name) << ',' << CsvField(segment.name) << ',' << i << ',' << (dated ? IsoTime(f.sUTC) : "")
            << ',' << Decimal(f.dwLat, 6) << ',' << Decimal(f.dwLon, 6) << ',' << f.usSpeed << ','
            << Decimal(f.lAltitude, 0) << '\n';
      }
    }
  }
}

void WriteClipTracks(TrackFormat format, std::ostream& out, const std::vector<ClipRead>& clips) {
  switch (format) {
    case TrackFormat::kJson: return WriteJson(out, clips);
    case TrackFormat::kCsv: return WriteCsv(out, clips);
    case TrackFormat::kGpx: return WriteGpx(out, clips);
    case TrackFormat::kKml: return WriteKml(out, clips);
  }
}

void WriteTrack(TrackFormat format, std::ostream& out, const std::string& path, const ReadResult& result) {
  // The path and result become a single ClipRead, so JSON output is a bare object.
  WriteClipTracks(format, out, {{path, result}});
}

void WriteGSensorCsv(std::ostream& out, const ReadResult& result, double clipSeconds, size_t fromSample,
                     size_t toSample) {
  const ClipTelemetry& t = result.telemetry;
  out << "sample,second,x,y,z,graph_x,graph_y,graph_z\n";
  // The camera stores no sample rate: the samples are spread evenly over the clip.
  const size_t n = t.samples.size();
  // Rows run from fromSample up to the smaller of toSample and the sample count, so a fromSample
  // at or past the count gives the header alone. Sample i sits at clipSeconds*i/n: 300 samples
  // over 60 s put sample 150 at 30 s. Without a clip length, the second column stays empty.
  for (size_t i = fromSample; i < std::min(n, toSample); ++i) {
    const TGSensorData& s = t.samples[i];
    const TGSensorData g = i < t.graph.size() ? t.graph[i] : TGSensorData{};
    out << i << ',' << (clipSeconds > 0 ? Decimal(clipSeconds * static_cast<double>(i) / static_cast<double>(n), 3) : "")
        << ',' << s.x << ',' << s.y << ',' << s.z << ',' << g.x << ',' << g.y << ',' << g.z << '\n';
  }
}

}  // namespace brivan::telemetry
