// The NMEA and GPX readers for GPS files beside a clip.
#include "telemetry/sidecar_gps.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <map>

namespace brivan::telemetry {

namespace {

// RMC gives speed in knots; one knot is 1.852 km/h.
constexpr double kKnotKmh = 1.852;

// Splits at every comma and keeps empty fields, so n commas give n + 1 fields: "GPRMC,,A" gives
// three, and an empty body still gives one. That is why ParseNmea may read f[0] without a check.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ',') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// A number written the plain way ("12.5", "-3"); false for anything else.
bool Number(std::string_view s, double* value) {
  // Accepts at most 32 characters of digits, at most one dot and a sign only in front. So "1e5", "
  // 3", "1,5" and "." fail, and strtod below always reads the whole text.
  if (s.empty() || s.size() > 32) return false;
  bool digit = false, dot = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else if ((c == '-' || c == '+') && i == 0) {
    } else {
      return false;
    }
  }
  if (!digit) return false;
  *value = std::strtod(std::string(s).c_str(), nullptr);
  return std::isfinite(*value);
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "$...*HH": the body between, when the checksum (if any) agrees.
bool SentenceBody(std::string_view line, std::string_view* body) {
  // The checksum is the XOR of every byte between '$' and '*'. For "$A*41" the sum is 0x41, which
  // matches hi 4 and lo 1. A star without two hex digits after it refuses the line. Anything after
  // the two digits is dropped along with them.
  if (line.empty() || line[0] != '$') return false;
  line.remove_prefix(1);
  const size_t star = line.find('*');
  if (star != std::string_view::npos) {
    if (star + 3 > line.size()) return false;
    const int hi = Hex(line[star + 1]), lo = Hex(line[star + 2]);
    if (hi < 0 || lo < 0) return false;
    uint8_t sum = 0;
    for (size_t i = 0; i < star; ++i) sum ^= static_cast<uint8_t>(line[i]);
    if (sum != hi * 16 + lo) return false;
    line = line.substr(0, star);
  }
  *body = line;
  return true;
}

// "ddmm.mmmm" and its hemisphere to signed degrees.
bool Angle(std::string_view value, std::string_view hemisphere, double* degrees) {
  // For "4807.038" and "N": whole is 48 and minutes is 7.038, giving 48.1173 degrees. A negative
  // value, 60 or more minutes, or a hemisphere other than one of N, S, E, W is refused.
  double v = 0;
  if (!Number(value, &v) || v < 0 || hemisphere.size() != 1) return false;
  const double whole = std::floor(v / 100);
  const double minutes = v - whole * 100;
  if (minutes >= 60) return false;
  double d = whole + minutes / 60;
  const char h = hemisphere[0];
  if (h == 'S' || h == 'W') d = -d;
  else if (h != 'N' && h != 'E') return false;
  *degrees = d;
  return true;
}

// "hhmmss[.sss]" to milliseconds of the day.
bool TimeOfDayMs(std::string_view s, int64_t* ms) {
  // For "123519.5": hh 12, mm 35, ss 19.5, giving (43200 + 2100) * 1000 + 19500 = 45319500 ms.
  // Seconds up to 60.999 pass, so a leap second is kept.
  double v = 0;
  if (s.size() < 6 || !Number(s, &v) || v < 0) return false;
  const int hh = static_cast<int>(v / 10000), mm = static_cast<int>(v / 100) % 100;
  const double ss = v - hh * 10000 - mm * 100;
  if (hh > 23 || mm > 59 || ss >= 61) return false;
  *ms = (hh * 3600 + mm * 60) * 1000LL + std::llround(ss * 1000);
  return true;
}

// "ddmmyy" to days since 1970 (years 80..99 are 19xx).
bool DateDays(std::string_view s, int64_t* days) {
  // For "230394": day 23, month 3, year 1994; "230379" would be 2079. EncodeDateTime only decides
  // whether the day is accepted; its value is not used.
  if (s.size() != 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  const int d = (s[0] - '0') * 10 + (s[1] - '0'), m = (s[2] - '0') * 10 + (s[3] - '0'),
            y = (s[4] - '0') * 10 + (s[5] - '0');
  CivilDateTime c;
  c.year = y >= 80 ? 1900 + y : 2000 + y;
  c.month = m;
  c.day = d;
  double check = 0;
  if (!EncodeDateTime(c, &check)) return false;
  *days = DaysFromCivil(c.year, c.month, c.day);
  return true;
}

// "[1717158840000]" at the line's start.
bool MsPrefix(std::string_view& line, int64_t* ms) {
  // Needs at least one digit and at most 19 between the brackets ("[]" fails). The prefix is
  // removed from the caller's line only when it is well formed; otherwise the line is left whole.
  if (line.empty() || line[0] != '[') return false;
  const size_t close = line.find(']');
  if (close == std::string_view::npos || close < 2 || close > 20) return false;
  int64_t v = 0;
  for (size_t i = 1; i < close; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    v = v * 10 + (line[i] - '0');
  }
  *ms = v;
  line.remove_prefix(close + 1);
  return true;
}

// The text of <name>...</name> inside `element`, empty when absent.
std::string_view Child(std::string_view element, std::string_view name) {
  // Takes the first "<name>" exactly and its text up to the next '<', trimmed. A child with
  // attributes or a space in its tag is not found. The empty result is then refused by Number.
  std::string open(1, '<');
  open.append(name);
  open.push_back('>');
  const size_t at = element.find(open);
  if (at == std::string_view::npos) return {};
  const size_t from = at + open.size();
  const size_t to = element.find('<', from);
  if (to == std::string_view::npos) return {};
  std::string_view v = element.substr(from, to - from);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\n' || v.front() == '\r' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\n' || v.back() == '\r' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// The value of attribute `name` in a start tag.
bool Attribute(std::string_view tag, std::string_view name, double* value) {
  // A match counts only after whitespace, so "lat" inside a longer attribute name such as "xlat"
  // is skipped. The first real match decides: if its value is unquoted or unterminated, the answer
  // is false with no further search. The closing quote must be the same kind as the opening one.
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n' && tag[at - 1] != '\r')) continue;
    size_t i = at + name.size();
    while (i < tag.size() && tag[i] == ' ') ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && tag[i] == ' ') ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return false;
    const size_t close = tag.find(tag[i], i + 1);
    if (close == std::string_view::npos) return false;
    return Number(tag.substr(i + 1, close - i - 1), value);
  }
  return false;
}

bool Exists(const std::string& path) {
  // Only a regular file counts; a directory with the sidecar's name does not.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

SidecarRead ParseNmea(std::string_view text) {
  SidecarRead r;
  // Altitudes of GGA sentences by their time of day, for the RMC of the same second.
  std::map<int64_t, double> altitudeAt;
  // Altitudes are joined only after every line is read, so a GGA after its RMC still counts.
  std::vector<std::pair<size_t, int64_t>> fixTimeOfDay;  // fix index, ms of the day
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    // Stays kNoClockMs without a "[ms]" prefix; a fix with neither a date nor a prefix keeps it as
    // its time.
    int64_t lineMs = kNoClockMs;
    if (MsPrefix(line, &lineMs)) {
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    std::string_view body;
    if (!SentenceBody(line, &body) || body.size() < 6) {
      ++r.linesPassedOver;
      continue;
    }
    const std::vector<std::string_view> f = Fields(body);
    // The type is the last three letters of a five-letter first field, so any two-letter talker is
    // taken.
    const std::string_view type = f[0].size() == 5 ? f[0].substr(2) : std::string_view{};
    if (type == "GGA") {
      int64_t tod = 0;
      double alt = 0;
      if (f.size() > 9 && TimeOfDayMs(f[1], &tod) && Number(f[9], &alt)) altitudeAt[tod] = alt;
      continue;
    }
    if (type != "RMC") continue;  // other sentences carry nothing we show
    TimedFix fix;
    int64_t tod = 0, days = 0;
    // Field 1 is the time, 2 the status ("A" only), 3–6 latitude and longitude with hemispheres, 7
    // the knots, 8 the course and 9 the date.
    if (f.size() < 10 || f[2] != "A" || !Angle(f[3], f[4], &fix.lat) || !Angle(f[5], f[6], &fix.lon) ||
        !TimeOfDayMs(f[1], &tod)) {
      ++r.linesPassedOver;  // no fix ('V'), or a sentence cut short
      continue;
    }
    double knots = 0, course = 0;
    if (Number(f[7], &knots)) fix.speedKmh = knots * kKnotKmh;
    if (Number(f[8], &course)) fix.courseDeg = course;
    // The date and time of the RMC win. A prefix dates only sentences with no usable date.
    if (DateDays(f[9], &days))
      fix.utcMs = days * 86400000LL + tod;
    else
      fix.utcMs = lineMs;
    fixTimeOfDay.push_back({r.fixes.size(), tod});
    r.fixes.push_back(fix);
  }
  for (const auto& [index, tod] : fixTimeOfDay) {
    const auto it = altitudeAt.find(tod);
    if (it != altitudeAt.end()) r.fixes[index].altitudeM = it->second;
  }
  return r;
}

SidecarRead ParseGpx(std::string_view text) {
  SidecarRead r;
  size_t pos = 0;
  for (;;) {
    // npos is the largest size_t, so taking the smaller of the two finds picks whichever tag comes
    // first, and npos only when neither is found.
    size_t at = text.find("<trkpt", pos);
    const size_t route = text.find("<rtept", pos);
    if (route < at) at = route;
    if (at == std::string_view::npos) break;
    const size_t tagEnd = text.find('>', at);
    if (tagEnd == std::string_view::npos) break;
    const std::string_view tag = text.substr(at, tagEnd - at);
    // A "/>" start tag has no children, so the element text stays empty and only lat and lon can
    // be read.
    const bool selfClosed = tagEnd > 0 && text[tagEnd - 1] == '/';
    const std::string_view closeName = text.substr(at + 1, 5) == "trkpt" ? "</trkpt>" : "</rtept>";
    size_t elementEnd = selfClosed ? tagEnd : text.find(closeName, tagEnd);
    // A point that is never closed runs to the end of the text, and the scan stops after it.
    if (elementEnd == std::string_view::npos) elementEnd = text.size();
    const std::string_view element = selfClosed ? std::string_view{} : text.substr(tagEnd + 1, elementEnd - tagEnd - 1);
    pos = elementEnd == text.size() ? text.size() : elementEnd + 1;
    TimedFix fix;
    if (!Attribute(tag, "lat", &fix.lat) || !Attribute(tag, "lon", &fix.lon)) {
      ++r.linesPassedOver;
      continue;
    }
    double v = 0;
    if (Number(Child(element, "ele"), &v)) fix.altitudeM = v;
    // GPX speed is in m/s; 1 m/s is 3.6 km/h.
    if (Number(Child(element, "speed"), &v)) fix.speedKmh = v * 3.6;
    if (Number(Child(element, "course"), &v)) fix.courseDeg = v;
    const std::string_view time = Child(element, "time");
    if (!time.empty()) fix.utcMs = ParseDateTimeMs(time);
    r.fixes.push_back(fix);
  }
  return r;
}

SidecarKind FindSidecar(const std::string& clipPath, std::string* sidecarPath) {
  const size_t slash = clipPath.find_last_of('/');
  const size_t dot = clipPath.find_last_of('.');
  // Only a dot after the last slash starts the extension, so "/a.b/clip" keeps its whole name as
  // the stem.
  const std::string stem =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? clipPath : clipPath.substr(0, dot);
  static const std::pair<const char*, SidecarKind> kNames[] = {
      {".gps", SidecarKind::kNmea},  {".GPS", SidecarKind::kNmea}, {".nmea", SidecarKind::kNmea},
      {".NMEA", SidecarKind::kNmea}, {".gpx", SidecarKind::kGpx},  {".GPX", SidecarKind::kGpx},
  };
  // The first name that exists wins, in the table's order; sidecarPath is left untouched when none
  // does.
  for (const auto& [ext, kind] : kNames) {
    const std::string candidate = stem + ext;
    if (Exists(candidate)) {
      *sidecarPath = candidate;
      return kind;
    }
  }
  return SidecarKind::kNone;
}

}  // namespace brivan::telemetry
