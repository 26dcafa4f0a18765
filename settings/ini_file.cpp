// The settings file with the classic profile-file rules: case-blind section and
// key names, trimmed values, in-place replacement, and appends at the end of a
// section or of the file. A damaged or binary file reads as whatever lines it
// has; nothing in it can make a read fail.
#include "settings/ini_file.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brivan::settings {

namespace {

struct Line {
  std::string text;  // without its end-of-line characters
  std::string eol;   // "\n", "\r\n" or "" for a last line without one
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// Reads the whole file. Returns false when it does not exist or cannot be
// read; errno then holds the system's reason.
bool LoadFile(const std::string& path, std::string& content) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  content.clear();
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
  const bool ok = !std::ferror(f);
  const int readError = errno;
  std::fclose(f);
  errno = readError;
  return ok;
}

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    Line line;
    if (nl == std::string::npos) {
      line.text = content.substr(pos);
      pos = content.size();
    } else {
      size_t end = nl;
      if (end > pos && content[end - 1] == '\r') {
        --end;
        line.eol = "\r\n";
      } else {
        line.eol = "\n";
      }
      line.text = content.substr(pos, end - pos);
      pos = nl + 1;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// A section header's name, or false when the line is not a header.
bool SectionName(const std::string& text, std::string& name) {
  std::string t = Trim(text);
  if (t.empty() || t[0] != '[') return false;
  size_t close = t.find(']');
  name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// A key line's name and value, or false for blank lines, comments and lines
// without an equals sign.
bool KeyValue(const std::string& text, std::string& key, std::string* value) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(text.substr(0, eq));
  if (key.empty() || key[0] == ';') return false;
  if (value) *value = Trim(text.substr(eq + 1));
  return true;
}

// Finds the first section of that name: [header, end) line indices, end being
// the next header or the end of the file.
bool FindSection(const std::vector<Line>& lines, const std::string& section, size_t& header, size_t& end) {
  std::string name;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (SectionName(lines[i].text, name) && SameName(name, section)) {
      header = i;
      end = i + 1;
      while (end < lines.size() && !SectionName(lines[end].text, name)) ++end;
      return true;
    }
  }
  return false;
}

bool FindKey(const std::vector<Line>& lines, size_t from, size_t to, const std::string& key, size_t& at,
             std::string& storedKey, std::string* value) {
  for (size_t i = from; i < to; ++i) {
    if (KeyValue(lines[i].text, storedKey, value) && SameName(storedKey, key)) {
      at = i;
      return true;
    }
  }
  return false;
}

// The process's file-creation mask, read without changing it (setting it to
// read it back would briefly affect files other threads create).
mode_t CurrentUmask() {
  FILE* status = std::fopen("/proc/self/status", "r");
  unsigned mask = 022;
  if (status) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(status);
  }
  return static_cast<mode_t>(mask);
}

bool WriteFd(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file in one step: the new text goes to a temporary file in the
// same folder, reaches the disk, and is renamed over the old one. Until that
// rename the old file is untouched, so a full disk or a pulled plug leaves
// either the old file or the new one, never a truncated one. A file reached
// through a link is replaced where the link points. Returns 0, or the
// system's error number of the step that failed (a full disk may only show
// at the flush or the close).
int ReplaceFile(const std::string& path, const std::string& content) {
  std::string target = path;
  struct stat st {};
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) return EISDIR;
  if (existed && !S_ISREG(st.st_mode)) return EINVAL;
  if (existed) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return errno;
    target = resolved;
  }
  std::string temp = target + ".XXXXXX";
  // A unique new name: nothing already there is opened or followed.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = WriteFd(fd, content) ? 0 : errno;
  // The replacement keeps the old file's rights; a new file gets the usual 0644
  // less the user's mask.
  const mode_t mode = existed ? (st.st_mode & 07777) : (0644 & ~CurrentUmask());
  if (!error && ::fchmod(fd, mode) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error) ::unlink(temp.c_str());
  return error;
}

// "Unable to write to <path>: <the system's reason>".
std::string WriteError(const std::string& path, int error) {
  return "Unable to write to " + path + ": " + std::strerror(error);
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

char UserDecimalSeparator() {
  try {
    std::locale user("");
    return std::use_facet<std::numpunct<char>>(user).decimal_point();
  } catch (...) {
    return '.';
  }
}

bool ParseProfileInteger(const std::string& text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= text.size()) return false;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (hex) {
      if (!IsHexDigit(c)) return false;
      int d = (c <= '9') ? c - '0' : (FoldAscii(c) - 'A' + 10);
      magnitude = magnitude * 16 + static_cast<uint64_t>(d);
      if (magnitude > 0xFFFFFFFFull) return false;
    } else {
      if (c < '0' || c > '9') return false;
      magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
      if (magnitude > 0x80000000ull) return false;
    }
  }
  if (hex) {
    // Eight hex digits fill the 32 bits, the top one being the sign.
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return true;
  }
  if (!negative && magnitude > 0x7FFFFFFFull) return false;
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
  return true;
}

bool ParseProfileFloat(const std::string& text, char decimalSeparator, double& value) {
  std::string canon;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') canon += '-';
    ++i;
  }
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') canon += text[i++], ++digits;
  if (i < text.size() && text[i] == decimalSeparator) {
    canon += '.';
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') canon += text[i++], ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    canon += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) canon += text[i++];
    size_t expDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') canon += text[i++], ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != text.size()) return false;
  double parsed = 0;
  auto [end, ec] = std::from_chars(canon.data(), canon.data() + canon.size(), parsed);
  if (ec != std::errc() || end != canon.data() + canon.size()) return false;
  value = parsed;
  return true;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

bool IniFile::Exists() const {
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  std::string content;
  if (!LoadFile(path_, content)) return defaultValue;
  std::vector<Line> lines = SplitLines(content);
  size_t header = 0, end = 0, at = 0;
  std::string storedKey, value;
  if (!FindSection(lines, section, header, end)) return defaultValue;
  if (!FindKey(lines, header + 1, end, key, at, storedKey, &value)) return defaultValue;
  if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  return value;
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const {
  int32_t value = 0;
  return ParseProfileInteger(ReadString(section, key, ""), value) ? value : defaultValue;
}

double IniFile::ReadFloat(const std::string& section, const std::string& key, double defaultValue) const {
  return ReadFloat(section, key, defaultValue, UserDecimalSeparator());
}

double IniFile::ReadFloat(const std::string& section, const std::string& key, double defaultValue,
                          char decimalSeparator) const {
  double value = 0;
  return ParseProfileFloat(ReadString(section, key, ""), decimalSeparator, value) ? value : defaultValue;
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  lastError_.clear();
  std::string content;
  if (Exists() && !LoadFile(path_, content)) {
    lastError_ = WriteError(path_, errno);
    return false;
  }
  std::vector<Line> lines = SplitLines(content);
  // New lines follow the file's own line ends.
  std::string eol = "\n";
  if (!lines.empty() && !lines.front().eol.empty()) eol = lines.front().eol;

  size_t header = 0, end = 0, at = 0;
  std::string storedKey;
  if (FindSection(lines, section, header, end)) {
    if (FindKey(lines, header + 1, end, key, at, storedKey, nullptr)) {
      lines[at].text = storedKey + "=" + value;
    } else {
      // After the section's last non-blank line, so blank separators stay put.
      size_t after = end;
      while (after > header + 1 && Trim(lines[after - 1].text).empty()) --after;
      if (lines[after - 1].eol.empty()) lines[after - 1].eol = eol;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), Line{key + "=" + value, eol});
    }
  } else {
    if (!lines.empty() && lines.back().eol.empty()) lines.back().eol = eol;
    lines.push_back(Line{"[" + section + "]", eol});
    lines.push_back(Line{key + "=" + value, eol});
  }

  std::string out;
  out.reserve(content.size() + key.size() + value.size() + section.size() + 8);
  for (const Line& l : lines) out += l.text + l.eol;
  // A value that is already there is not written again: a start on a full
  // disk or in a read-only folder then has nothing to fail at.
  if (out == content && Exists()) return true;
  if (const int error = ReplaceFile(path_, out)) {
    lastError_ = WriteError(path_, error);
    return false;
  }
  return true;
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

}  // namespace brivan::settings
