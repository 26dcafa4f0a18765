// The settings file: an INI file read and written the way the classic profile
// functions do it. Nothing is cached: every call opens the file, reads or
// rewrites it, and closes it, so a change made by hand is seen at the next read.
#pragma once

#include <cstdint>
#include <string>

namespace brivan::settings {

// The user's decimal separator for floats read from the file ('.' when the
// environment names no usable locale).
char UserDecimalSeparator();

// Parses an integer the way the profile reader does: an optional sign, then
// decimal digits, or hexadecimal digits after "0x" or "$". Hexadecimal values
// up to FFFFFFFF wrap into the signed 32-bit range. False on anything else.
bool ParseProfileInteger(const std::string& text, int32_t& value);

// Parses a float with the given decimal separator only: optional sign, digits,
// separator, digits, optional exponent. False on anything else.
bool ParseProfileFloat(const std::string& text, char decimalSeparator, double& value);

class IniFile {
 public:
  explicit IniFile(std::string path);

  const std::string& Path() const { return path_; }
  bool Exists() const;

  // Reads: a missing file, section or key, or a value that does not parse,
  // gives the default.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const;
  double ReadFloat(const std::string& section, const std::string& key, double defaultValue) const;
  double ReadFloat(const std::string& section, const std::string& key, double defaultValue,
                   char decimalSeparator) const;

  // Writes: an existing key is replaced in place, a new key is appended to its
  // section, a new section to the end of the file. The first write creates the
  // file but never its folder. The file is replaced whole: a temporary file in
  // the same folder is renamed over it, so line ends and every other line stay
  // as they were. On failure (a full disk, a folder that cannot be written) the
  // old file is left exactly as it was, nothing else is left behind, the call
  // returns false and LastError() holds "Unable to write to <path>: <the
  // system's reason>" ("...: No space left on device").
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& key, int32_t value);

  const std::string& LastError() const { return lastError_; }

  // The longest text a read returns, as the profile reader's buffer allows.
  static constexpr size_t kMaxValueLength = 2047;

 private:
  std::string path_;
  std::string lastError_;
};

}  // namespace brivan::settings
