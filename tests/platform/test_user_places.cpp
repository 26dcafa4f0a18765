// Where the settings, temporary files and stills go, and the first start's
// language from the desktop's locale.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/mount.h>
#include <unistd.h>

#include "platform/user_places.h"
#include "settings/ini_file.h"

namespace fs = std::filesystem;
using namespace brivan::platform;

namespace {

// Builds an EnvLookup from a fixed map that the lambda captures by value, so it outlives this
// call. An unknown name gives an empty string, so a case's "" value reads the same as a variable
// that is not set.
EnvLookup Env(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

// Each test works in its own folder under the system temp folder, named by process id and test
// name, so tests and concurrent runs never share files. Its "home" subfolder is what the tests
// pass as HOME.
class UserPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("brivan-places-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run with the same pid and test name, so every test starts
    // from an empty home.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
  }
  void TearDown() override {
    // The tmpfs must be detached before remove_all, or the removal would run into the read-only
    // mount. MNT_DETACH unmounts even while the mount is busy.
    if (mounted_) ::umount2((root_ / "opt").c_str(), MNT_DETACH);
    fs::remove_all(root_);
  }
  // A program folder that cannot be written, as under /opt: a read-only
  // memory file system for root (who writes through any rights), else rights.
  bool MakeReadOnlyProgramFolder() {
    const fs::path opt = root_ / "opt";
    fs::create_directories(opt);
    if (::geteuid() == 0) {
      // Only root can mount. On failure this returns false with errno still set, which the
      // caller's skip message prints. mounted_ is set only after success, so TearDown unmounts
      // only what was mounted here.
      if (::mount("tmpfs", opt.c_str(), "tmpfs", MS_RDONLY, "size=16k") != 0) return false;
      mounted_ = true;
    } else {
      // fs::permissions replaces all rights by default, so the folder keeps just read and enter
      // for its owner, and no one else gets any right.
      fs::permissions(opt, fs::perms::owner_read | fs::perms::owner_exec);
    }
    return true;
  }
  std::string Home() const { return (root_ / "home").string(); }
  fs::path root_;
  bool mounted_ = false;
};

}  // namespace

// LC_ALL, then LC_MESSAGES, then LANG: the first non-empty one decides, even when it maps to ENG
// (de_DE over ko_KR). "ja" and "japanese" both give JAP, while "jam_XX" gives ENG.
TEST(FirstStartLanguage, FromTheFirstLocaleVariableThatIsSet) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* code;
  } cases[] = {
      {"", "", "ja_JP.UTF-8", "JAP"},
      {"", "", "ko_KR.UTF-8", "KOR"},
      {"", "", "ja", "JAP"},
      {"", "", "ko_KR@euro", "KOR"},
      {"", "", "japanese", "JAP"},
      {"", "", "de_DE.UTF-8", "ENG"},
      {"", "", "en_US.UTF-8", "ENG"},
      {"", "", "C", "ENG"},
      {"", "", "", "ENG"},
      {"", "", "jam_XX", "ENG"},
      {"", "ko_KR.UTF-8", "ja_JP.UTF-8", "KOR"},  // LC_MESSAGES before LANG
      {"de_DE.UTF-8", "ja_JP.UTF-8", "ko_KR.UTF-8", "ENG"},  // LC_ALL before both
      {"ja_JP.UTF-8", "", "en_GB.UTF-8", "JAP"},
  };
  for (const Case& c : cases) {
    // All three variables are passed every time, and an empty value counts as unset through Env.
    // The streamed values name the failing case.
    EXPECT_EQ(FirstStartLanguage(Env({{"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}})), c.code)
        << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
  }
}

TEST_F(UserPlacesTest, PicturesFolderByTheUserDirsRules) {
  const fs::path config = root_ / "home" / ".config";
  fs::create_directories(config);
  struct Case {
    const char* file;  // nullptr: no user-dirs file
    const char* envValue;
    std::string folder;
  } cases[] = {
      {nullptr, "", Home() + "/Pictures"},
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "", Home() + "/Bilder"},
      {"# XDG_PICTURES_DIR=\"$HOME/Old\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n  XDG_PICTURES_DIR=\"/srv/photos/\"\n", "",
       "/srv/photos"},
      {"XDG_PICTURES_DIR=\"$HOME/사진\"\r\n", "", Home() + "/사진"},
      {"XDG_PICTURES_DIR=relative/path\n", "", Home() + "/Pictures"},  // not quoted: ignored
      {"XDG_PICTURES_DIR=\"$HOMEX/y\"\n", "", Home() + "/Pictures"},
      {nullptr, "/data/pics", "/data/pics"},
  };
  for (const Case& c : cases) {
    // Removing the file before each case keeps one case's file from leaking into the next.
    // Removing a missing file just returns false.
    fs::remove(config / "user-dirs.dirs");
    // The temporary stream is closed at the end of the statement, so the file is flushed before
    // UserPicturesFolder reads it.
    if (c.file) std::ofstream(config / "user-dirs.dirs") << c.file;
    // Taken together, the cases expect the following. $HOME is expanded only as a whole token
    // ($HOMEX falls back). A trailing slash is dropped. A CRLF ending is accepted. Commented lines
    // are skipped. An unquoted value falls back to HOME/Pictures. A non-empty XDG_PICTURES_DIR is
    // used with no file present.
    EXPECT_EQ(UserPicturesFolder(Env({{"HOME", Home()}, {"XDG_PICTURES_DIR", c.envValue}})), c.folder)
        << (c.file ? c.file : "(no file)");
  }
  // XDG_CONFIG_HOME says where the file is.
  fs::create_directories(root_ / "cfg");
  // The last loop case removed home/.config's file, so "Fotos" can come only from the folder named
  // by XDG_CONFIG_HOME.
  std::ofstream(root_ / "cfg" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n";
  EXPECT_EQ(UserPicturesFolder(Env({{"HOME", Home()}, {"XDG_CONFIG_HOME", (root_ / "cfg").string()}})),
            Home() + "/Fotos");
}

// The videos folder (where a repaired copy goes when the card cannot be
// written) is read by the same rules, from its own line.
TEST_F(UserPlacesTest, VideosFolderIsItsOwnLineOfTheUserDirs) {
  const fs::path config = root_ / "home" / ".config";
  fs::create_directories(config);
  const EnvLookup env = Env({{"HOME", Home()}});
  EXPECT_EQ(UserVideosFolder(env), Home() + "/Videos");
  std::ofstream(config / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  EXPECT_EQ(UserVideosFolder(env), Home() + "/Filme");
  EXPECT_EQ(UserPicturesFolder(env), Home() + "/Bilder");
  // With HOME "/" the result is "/Videos", not "//Videos", so joining avoids a doubled slash.
  EXPECT_EQ(UserVideosFolder(Env({{"HOME", "/"}, {"XDG_CONFIG_HOME", "/nonexistent"}})), "/Videos");
}

TEST_F(UserPlacesTest, BesideTheProgramWhileItsFolderCanBeWritten) {
  const fs::path program = root_ / "Brivan";
  fs::create_directories(program);
  const EnvLookup env = Env({{"HOME", Home()}});
  // No env/ yet, but the program folder can take one.
  UserPlaces places = ChooseUserPlaces(program.string() + "/", env);
  EXPECT_TRUE(places.besideProgram);
  EXPECT_EQ(places.settingsFile, (program / "env" / "conf.ini").string());
  EXPECT_EQ(places.tempFolder, (program / "temp").string());
  // Beside the program no stills folder is chosen, so the empty string is expected.
  EXPECT_EQ(places.stillsFolder, "");
  ASSERT_TRUE(PrepareUserPlaces(places));
  EXPECT_TRUE(fs::is_directory(program / "env"));
  EXPECT_TRUE(fs::is_directory(program / "temp"));
  EXPECT_TRUE(ChooseUserPlaces(program.string(), env).besideProgram);
}

TEST_F(UserPlacesTest, InstalledCopyUsesTheUsersFoldersEvenWhenItsFolderCanBeWritten) {
  // Root can write /opt/brivan; only the package's marker file tells that the
  // folder is not the user's. An env/ left there by an older package changes
  // nothing.
  struct Case {
    const char* what;
    bool marker, envFolder, besideProgram;
  } cases[] = {
      {"build folder before the first start", false, false, true},
      {"build folder after the first start", false, true, true},
      {"installed copy", true, false, false},
      {"installed copy with an old env/", true, true, false},
  };
  const EnvLookup env = Env({{"HOME", Home()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path program = root_ / "Brivan";
    // Each case starts from a fresh program folder, so a marker or env/ from one case never
    // reaches the next.
    fs::remove_all(program);
    fs::create_directories(program);
    if (c.marker) std::ofstream(program / kInstalledCopyMarker) << "installed by the package\n";
    if (c.envFolder) fs::create_directories(program / "env");
    // Counts every entry under the program folder before preparing. For an installed copy the same
    // count afterwards shows nothing was created there.
    const auto before = std::distance(fs::recursive_directory_iterator(program), fs::recursive_directory_iterator());

    const UserPlaces places = ChooseUserPlaces(program.string(), env);
    EXPECT_EQ(places.besideProgram, c.besideProgram);
    EXPECT_EQ(places.settingsFile,
              c.besideProgram ? (program / "env" / "conf.ini").string() : Home() + "/.config/brivan/conf.ini");
    EXPECT_EQ(places.tempFolder, c.besideProgram ? (program / "temp").string() : Home() + "/.cache/brivan/temp");
    EXPECT_EQ(places.stillsFolder, c.besideProgram ? "" : Home() + "/Pictures");

    // Making the folders touches the program folder only for a build.
    ASSERT_TRUE(PrepareUserPlaces(places));
    const auto after = std::distance(fs::recursive_directory_iterator(program), fs::recursive_directory_iterator());
    if (c.besideProgram) {
      EXPECT_TRUE(fs::is_directory(program / "env"));
      EXPECT_TRUE(fs::is_directory(program / "temp"));
    } else {
      EXPECT_EQ(after, before);
      EXPECT_TRUE(fs::is_directory(Home() + "/.config/brivan"));
      EXPECT_TRUE(fs::is_directory(Home() + "/.cache/brivan/temp"));
    }
  }
}

TEST_F(UserPlacesTest, ReadOnlyProgramFolderKeepsItsSettingsInTheXdgFolders) {
  if (!MakeReadOnlyProgramFolder()) GTEST_SKIP() << "cannot make a read-only folder here: " << std::strerror(errno);
  const std::string program = (root_ / "opt").string();
  struct Case {
    std::map<std::string, std::string> env;
    std::string settings, temp;
  } cases[] = {
      {{{"HOME", Home()}}, Home() + "/.config/brivan/conf.ini", Home() + "/.cache/brivan/temp"},
      {{{"HOME", Home()}, {"XDG_CONFIG_HOME", (root_ / "cfg").string()}, {"XDG_CACHE_HOME", (root_ / "cache/").string()}},
       (root_ / "cfg" / "brivan" / "conf.ini").string(), (root_ / "cache" / "brivan" / "temp").string()},
      // Relative values are not XDG folders.
      {{{"HOME", Home()}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_CACHE_HOME", "cache"}},
       Home() + "/.config/brivan/conf.ini", Home() + "/.cache/brivan/temp"},
  };
  for (const Case& c : cases) {
    const UserPlaces places = ChooseUserPlaces(program, Env(c.env));
    EXPECT_FALSE(places.besideProgram);
    EXPECT_EQ(places.settingsFile, c.settings);
    EXPECT_EQ(places.tempFolder, c.temp);
    // No user-dirs file is written in this test, so stills always fall back to HOME/Pictures.
    EXPECT_EQ(places.stillsFolder, Home() + "/Pictures");
  }

  // The first start writes its keys there, and the program folder stays as it was.
  const UserPlaces places = ChooseUserPlaces(program, Env({{"HOME", Home()}}));
  std::string error;
  // The error text is filled on failure and printed by the assertion.
  ASSERT_TRUE(PrepareUserPlaces(places, &error)) << error;
  brivan::settings::IniFile ini(places.settingsFile);
  ASSERT_TRUE(ini.WriteInteger("CONF", "SPEED", 0)) << ini.LastError();
  ASSERT_TRUE(ini.WriteString("LANG", "DEFAULT", "ENG"));
  // A fresh IniFile at the expected path reads the value back, showing the writes landed under
  // home/.config.
  EXPECT_EQ(brivan::settings::IniFile(Home() + "/.config/brivan/conf.ini").ReadString("LANG", "DEFAULT", ""), "ENG");
  EXPECT_TRUE(fs::is_directory(Home() + "/.cache/brivan/temp"));
  // The owner keeps read and enter rights, or the tmpfs is readable, so is_empty can list the
  // folder. An empty folder shows that no env/ or temp/ was made there.
  EXPECT_TRUE(fs::is_empty(root_ / "opt"));
}
