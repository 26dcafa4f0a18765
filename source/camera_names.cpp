// Reading the start, the camera and the kind of recording from the names of
// cameras that write front and rear to files of their own.
#include "source/camera_names.h"

#include <cctype>
#include <string>

namespace brivan::source {

namespace {

bool Digits(std::string_view s, size_t at, size_t n, int* value) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  *value = v;
  return true;
}

bool IsSeparator(char c) { return c == '_' || c == '-'; }

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool IsMode(char c) { return c == 'N' || c == 'E' || c == 'P' || c == 'M'; }

// The date and time at the start of `s`; `used` is how many characters they took.
bool ReadStamp(std::string_view s, telemetry::CivilDateTime* t, size_t* used) {
  int year = 0, monthDay = 0, hms = 0;
  if (!Digits(s, 0, 4, &year)) return false;
  size_t at = 4;
  if (at < s.size() && s[at] == '_') {
    // 2024_0531_123400
    if (!Digits(s, 5, 4, &monthDay) || s.size() < 10 || s[9] != '_' || !Digits(s, 10, 6, &hms)) return false;
    at = 16;
  } else {
    // 20240531_123400, 20240531-123400 or 20240531123400
    if (!Digits(s, 4, 4, &monthDay)) return false;
    at = 8;
    if (at < s.size() && IsSeparator(s[at])) ++at;
    if (!Digits(s, at, 6, &hms)) return false;
    at += 6;
  }
  // A seventh digit would make the time something else.
  if (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) return false;
  t->year = year;
  t->month = monthDay / 100;
  t->day = monthDay % 100;
  t->hour = hms / 10000;
  t->minute = hms / 100 % 100;
  t->second = hms % 100;
  double days = 0;
  if (!telemetry::EncodeDateTime(*t, &days)) return false;
  *used = at;
  return true;
}

}  // namespace

bool ParseCameraName(std::string_view fileName, CameraName* out) {
  if (const size_t slash = fileName.rfind('/'); slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  if (const size_t dot = fileName.rfind('.'); dot != std::string_view::npos && dot > 0)
    fileName = fileName.substr(0, dot);
  CameraName name;
  size_t at = 0;
  if (!ReadStamp(fileName, &name.start, &at)) return false;
  std::string_view rest = fileName.substr(at);
  if (!rest.empty()) {
    if (!IsSeparator(rest[0])) return false;
    rest.remove_prefix(1);
    // The marks: a letter or two, up to the next separator or the end.
    size_t n = 0;
    while (n < rest.size() && std::isalpha(static_cast<unsigned char>(rest[n]))) ++n;
    const std::string_view marks = rest.substr(0, n);
    if (marks.size() == 2 && IsMode(Upper(marks[0]))) {
      name.mode = Upper(marks[0]);
      const char c = Upper(marks[1]);
      if (c != 'F' && c != 'R') return false;
      name.camera = c == 'F' ? CameraMark::kFront : CameraMark::kRear;
    } else if (marks.size() == 1) {
      const char c = Upper(marks[0]);
      if (c == 'F' || c == 'R')
        name.camera = c == 'F' ? CameraMark::kFront : CameraMark::kRear;
      else if (IsMode(c))
        name.mode = c;
      else
        return false;
    } else if (!marks.empty()) {
      return false;
    }
    rest.remove_prefix(n);
    // A counter the camera adds to clips of one second: "_001".
    if (!rest.empty()) {
      if (!IsSeparator(rest[0]) || rest.size() < 2) return false;
      for (size_t i = 1; i < rest.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
    }
  }
  *out = name;
  return true;
}

CameraMark CameraOfFolder(std::string_view folderName) {
  std::string upper;
  for (char c : folderName) upper += Upper(c);
  if (upper == "FRONT" || upper == "F") return CameraMark::kFront;
  if (upper == "REAR" || upper == "R" || upper == "BACK") return CameraMark::kRear;
  return CameraMark::kNone;
}

}  // namespace brivan::source
