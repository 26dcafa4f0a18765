// Where the user's files live: the settings file, the temporary folder and the
// default folder for stills. Beside the program for a development build whose
// folder can be written (the build folder, a copy unpacked in the user's
// home), in the user's own folders for an installed copy or a folder that
// cannot be written. Also the language of the first start, taken from the
// desktop's locale.
#pragma once

#include <functional>
#include <string>

namespace brivan::platform {

// Reads one environment variable; empty when it is not set. Tests give their own.
using EnvLookup = std::function<std::string(const std::string& name)>;
std::string SystemEnv(const std::string& name);

// The file the package and `cmake --install` put in the program folder. An
// installed copy belongs to the system, not to whoever runs it: root can
// write /opt/brivan, yet settings and temporary files left there would be
// shared by every user and outlive `apt purge`. A file that the build folder
// never has tells the two apart without guessing from paths or rights, and a
// test makes one in a temporary folder.
inline constexpr char kInstalledCopyMarker[] = "installed-copy";

struct UserPlaces {
  bool besideProgram = false;  // the program folder's env/ is used
  std::string settingsFile;    // .../env/conf.ini or $XDG_CONFIG_HOME/brivan/conf.ini
  std::string tempFolder;      // .../temp or $XDG_CACHE_HOME/brivan/temp
  std::string stillsFolder;    // the pictures folder when not beside the program; empty: as before
};

// Chooses the places for a program in programFolder (no trailing slash
// needed). An installed copy (kInstalledCopyMarker in the folder) always uses
// the user's folders, even when run as root. Any other copy keeps them beside
// the program when its env/ folder can be written, or when env/ is missing
// and the program folder can be written (env/ is then made there). Otherwise $XDG_CONFIG_HOME (default ~/.config), $XDG_CACHE_HOME
// (default ~/.cache) and the pictures folder; relative XDG values are
// ignored, as the XDG rules say. Nothing is created here.
UserPlaces ChooseUserPlaces(const std::string& programFolder, const EnvLookup& env = SystemEnv);

// Makes the folders the places need: the settings file's folder and the
// temporary folder, with every missing level (new levels get 0700, as the XDG
// rules ask). False, with the reason in error, when one cannot be made.
bool PrepareUserPlaces(const UserPlaces& places, std::string* error = nullptr);

// The user's pictures folder by the XDG user-dirs rules: XDG_PICTURES_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME/..." or an absolute path), else the
// variable of that name in the environment, else ~/Pictures.
std::string UserPicturesFolder(const EnvLookup& env = SystemEnv);
// The user's videos folder by the same rules (XDG_VIDEOS_DIR, else ~/Videos):
// where a copy goes when the clip's own folder cannot be written.
std::string UserVideosFolder(const EnvLookup& env = SystemEnv);

// The language code for the first start: the first of LC_ALL, LC_MESSAGES and
// LANG that is set decides; Japanese gives "JAP", Korean "KOR", anything else
// (English, German, "C", nothing at all) "ENG".
std::string FirstStartLanguage(const EnvLookup& env = SystemEnv);

}  // namespace brivan::platform
