// The user's places on Linux, by the XDG base-directory and user-dirs rules.
#include "platform/user_places.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivan::platform {

namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Writable for this process: the rights, and a file system that is not read-only.
bool CanWrite(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

std::string Home(const EnvLookup& env) {
  std::string home = env("HOME");
  if (!home.empty() && home[0] == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  return "/";
}

std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An XDG base folder: the variable when it holds an absolute path, else the default under home.
std::string XdgFolder(const EnvLookup& env, const char* variable, const char* underHome) {
  const std::string value = env(variable);
  if (!value.empty() && value[0] == '/') return Trimmed(value);
  return Trimmed(Home(env)) + "/" + underHome;
}

// One user-dirs line's value: "$HOME/Pictures" or "/abs/path", in double
// quotes, with backslash escapes; empty when it is neither.
std::string UserDirValue(const std::string& quoted, const std::string& home) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return {};
  std::string raw;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 2 < quoted.size()) ++i;
    raw += quoted[i];
  }
  if (raw.rfind("$HOME", 0) == 0 && (raw.size() == 5 || raw[5] == '/')) return Trimmed(home + raw.substr(5));
  if (!raw.empty() && raw[0] == '/') return Trimmed(raw);
  return {};
}

bool IsLanguage(const std::string& locale, const char* code, const char* alias) {
  const std::string c = code;
  if (locale.rfind(c, 0) == 0 && (locale.size() == c.size() || locale[c.size()] == '_' ||
                                  locale[c.size()] == '.' || locale[c.size()] == '@'))
    return true;
  return locale.rfind(alias, 0) == 0;
}

}  // namespace

std::string SystemEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

UserPlaces ChooseUserPlaces(const std::string& programFolder, const EnvLookup& env) {
  UserPlaces places;
  const std::string program = Trimmed(programFolder);
  const std::string envFolder = program + "/env";
  const bool installed = Exists(program + "/" + kInstalledCopyMarker);
  places.besideProgram = !installed && (IsFolder(envFolder) ? CanWrite(envFolder) : CanWrite(program));
  if (places.besideProgram) {
    places.settingsFile = envFolder + "/conf.ini";
    places.tempFolder = program + "/temp";
    return places;
  }
  places.settingsFile = XdgFolder(env, "XDG_CONFIG_HOME", ".config") + "/brivan/conf.ini";
  places.tempFolder = XdgFolder(env, "XDG_CACHE_HOME", ".cache") + "/brivan/temp";
  places.stillsFolder = UserPicturesFolder(env);
  return places;
}

bool PrepareUserPlaces(const UserPlaces& places, std::string* error) {
  const std::string settingsFolder = places.settingsFile.substr(0, places.settingsFile.find_last_of('/'));
  for (const std::string& folder : {settingsFolder, places.tempFolder}) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
      const std::string level = folder.substr(0, slash);
      if (!IsFolder(level) && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = level + ": " + std::strerror(errno);
        return false;
      }
      if (slash == std::string::npos) break;
    }
  }
  return true;
}

namespace {

// One of the user's XDG folders: `key` (XDG_PICTURES_DIR, ...) in
// $XDG_CONFIG_HOME/user-dirs.dirs, else the variable of that name in the
// environment, else `fallback` in the home folder.
std::string UserDirsFolder(const EnvLookup& env, const std::string& key, const char* fallback) {
  const std::string home = Trimmed(Home(env));
  std::ifstream dirs(XdgFolder(env, "XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::string line, found;
  const std::string assign = key + "=";
  while (std::getline(dirs, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (line.compare(start, assign.size(), assign) != 0) continue;
    std::string value = line.substr(start + assign.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    found = UserDirValue(value, home);  // the last line that says it counts, as when the shell reads the file
  }
  if (!found.empty()) return found;
  const std::string fromEnv = env(key);
  if (!fromEnv.empty() && fromEnv[0] == '/') return Trimmed(fromEnv);
  return (home == "/" ? "" : home) + "/" + fallback;
}

}  // namespace

std::string UserPicturesFolder(const EnvLookup& env) { return UserDirsFolder(env, "XDG_PICTURES_DIR", "Pictures"); }

std::string UserVideosFolder(const EnvLookup& env) { return UserDirsFolder(env, "XDG_VIDEOS_DIR", "Videos"); }

std::string FirstStartLanguage(const EnvLookup& env) {
  std::string locale;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = env(variable);
    if (!locale.empty()) break;
  }
  if (IsLanguage(locale, "ja", "japanese")) return "JAP";
  if (IsLanguage(locale, "ko", "korean")) return "KOR";
  return "ENG";
}

}  // namespace brivan::platform
