// The settings file: the profile-file rules the program relies on.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>

#include "settings/ini_file.h"

namespace fs = std::filesystem;
using brivan::settings::IniFile;
using brivan::settings::ParseProfileFloat;
using brivan::settings::ParseProfileInteger;

namespace {

// Gives each test its own folder, named from the process id and the test's name so that runs and
// tests do not share a file. conf.ini in it is the path under test, and the file itself is made
// only by Put or by a write.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brivan-ini-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "conf.ini").string();
  }
  void TearDown() override {
    // Owner rights go back first because one test takes the write bits off the folder, and
    // remove_all could not empty it otherwise.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Get() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
  std::string path_;
};

// Accepts decimal with either sign, hex after 0x, 0X or $, and a sign before $. Hex fills 32 bits,
// so $FFFFFFFF is -1, while decimal past the int32 range, more than 8 hex digits, bare prefixes
// and trailing text fail.
TEST(ProfileInteger, ParsesDecimalAndBothHexForms) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"64", true, 64},           {"-5", true, -5},         {"+7", true, 7},
      {"0x40", true, 64},         {"0X40", true, 64},       {"$40", true, 64},
      {"$ff", true, 255},         {"$FFFFFFFF", true, -1},  {"-$10", true, -16},
      {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},   {"$100000000", false, 0}, {"", false, 0},
      {"12a", false, 0},          {"0x", false, 0},         {"$", false, 0},
      {"1.5", false, 0},          {"64 k", false, 0},       {"x40", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(ParseProfileInteger(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// Only the separator passed in counts as the decimal point; an exponent is accepted, while an
// exponent without digits, a second point, a space or a lone sign fails.
TEST(ProfileFloat, UsesOnlyTheGivenDecimalSeparator) {
  double v = 0;
  EXPECT_TRUE(ParseProfileFloat("37.5", '.', v));
  EXPECT_DOUBLE_EQ(v, 37.5);
  EXPECT_TRUE(ParseProfileFloat("-127,025", ',', v));
  EXPECT_DOUBLE_EQ(v, -127.025);
  EXPECT_FALSE(ParseProfileFloat("37.5", ',', v));  // a full stop under a comma locale
  EXPECT_TRUE(ParseProfileFloat("1e3", '.', v));
  EXPECT_DOUBLE_EQ(v, 1000);
  for (const char* bad : {"", ".", "-", "abc", "1.2.3", "1e", "1 2"}) EXPECT_FALSE(ParseProfileFloat(bad, '.', v)) << bad;
}

// With no file every read gives its default. Each write to a new section appends the section and
// key at the end, so the order of the first writes becomes the file's order, with \n line ends.
TEST_F(IniFileTest, MissingFileGivesDefaultsAndFirstWritesBuildTheFileInOrder) {
  IniFile ini(path_);
  EXPECT_FALSE(ini.Exists());
  EXPECT_EQ(ini.ReadInteger("USER", "VOLUME", 64), 64);
  EXPECT_EQ(ini.ReadString("LANG", "DEFAULT", "JAP"), "JAP");
  ASSERT_TRUE(ini.WriteInteger("CONF", "SPEED", 0));
  ASSERT_TRUE(ini.WriteString("LANG", "DEFAULT", "JAP"));
  ASSERT_TRUE(ini.WriteInteger("USER", "VOLUME", 64));
  EXPECT_EQ(Get(), "[CONF]\nSPEED=0\n[LANG]\nDEFAULT=JAP\n[USER]\nVOLUME=64\n");
}

// Text before the first section is ignored, names match whatever their case, and spaces around key
// and value are trimmed. The first matching section and key win: [Lang]'s Default=ENG beats
// default=KOR and the later [LANG].
TEST_F(IniFileTest, ReadsCaseBlindTrimmedAndFirstMatchWins) {
  Put("junk before any section\n[conf]\n  Speed =  2  \n[Lang]\nDefault=ENG\ndefault=KOR\n[LANG]\nDEFAULT=JAP\n"
      "[USER]\n;VOLUME=1\nVOLUME=0x40\n[DEF_LATLON]\nLAT=37.5\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("CONF", "SPEED", 0), 2);
  EXPECT_EQ(ini.ReadString("LANG", "DEFAULT", "JAP"), "ENG");
  EXPECT_EQ(ini.ReadInteger("USER", "VOLUME", 64), 64);  // 0x40
  // The default 1 here differs from 64, so this proves the ;VOLUME=1 line is skipped and 0x40 is
  // read; the line above, whose default is also 64, cannot tell.
  EXPECT_EQ(ini.ReadInteger("user", "volume", 1), 64);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("DEF_LATLON", "LAT", 0, '.'), 37.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("DEF_LATLON", "LAT", 0, ','), 0.0);  // full stop under a comma locale
  EXPECT_EQ(ini.ReadInteger("CONF", "MISSING", -3), -3);
  EXPECT_EQ(ini.ReadString("NOSECTION", "SPEED", "d"), "d");
}

// Plain text, an empty value and a number with trailing letters all give the default instead of a
// partial number.
TEST_F(IniFileTest, BadNumbersGiveTheDefault) {
  Put("[CONF]\nSPEED=fast\nA=\nB=12x\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("CONF", "SPEED", 0), 0);
  EXPECT_EQ(ini.ReadInteger("CONF", "A", 9), 9);
  EXPECT_EQ(ini.ReadInteger("CONF", "B", 9), 9);
}

// A replaced key keeps its stored spelling but loses the spaces around =. A new key goes after the
// section's last key and before the blank line, a new section goes at the end, and new lines take
// the file's \r\n ends.
TEST_F(IniFileTest, WritesReplaceInPlaceAppendToSectionAndKeepTheRest) {
  Put("; my card\r\n[CONF]\r\nSpeed = 1\r\n\r\n[USER]\r\nVOLUME=10\r\n");
  IniFile ini(path_);
  ASSERT_TRUE(ini.WriteInteger("conf", "SPEED", 2));       // in place, stored key spelling kept
  ASSERT_TRUE(ini.WriteString("CONF", "EXTRA", "x"));      // appended before the blank separator
  ASSERT_TRUE(ini.WriteString("SAVE", "DIR", "/media/"));  // new section at the end
  EXPECT_EQ(Get(),
            "; my card\r\n[CONF]\r\nSpeed=2\r\nEXTRA=x\r\n\r\n[USER]\r\nVOLUME=10\r\n[SAVE]\r\nDIR=/media/\r\n");
}

// The writer ends the unterminated last line before adding to it, so NEW=1 does not join
// VOLUME=10.
TEST_F(IniFileTest, LastLineWithoutLineEndIsExtendedCleanly) {
  Put("[USER]\nVOLUME=10");
  IniFile ini(path_);
  ASSERT_TRUE(ini.WriteString("USER", "NEW", "1"));
  ASSERT_TRUE(ini.WriteString("LANG", "DEFAULT", "KOR"));
  EXPECT_EQ(Get(), "[USER]\nVOLUME=10\nNEW=1\n[LANG]\nDEFAULT=KOR\n");
}

TEST_F(IniFileTest, BinaryFileReadsAsDefaultsAndSurvivesAWrite) {
  // The length is given because the text holds a NUL byte, which would end a plain C string early.
  std::string junk("\x00\xff[\x01=\x02\n\x7f[]=\n==\n", 14);
  junk += std::string(3000, '\xAB');
  Put(junk);
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("USER", "VOLUME", 64), 64);
  ASSERT_TRUE(ini.WriteInteger("USER", "VOLUME", 30));
  EXPECT_EQ(ini.ReadInteger("USER", "VOLUME", 64), 30);
  EXPECT_EQ(Get().substr(0, junk.size()), junk);
}

// LastError is "Unable to write to <path>: " plus the system's reason. A missing folder, a folder
// where the file belongs and a file where a folder belongs each give their own reason.
TEST_F(IniFileTest, MissingOrReadOnlyFolderFailsWithTheMessage) {
  IniFile missing((dir_ / "env" / "conf.ini").string());
  EXPECT_FALSE(missing.WriteInteger("CONF", "SPEED", 0));
  EXPECT_EQ(missing.LastError(),
            "Unable to write to " + (dir_ / "env" / "conf.ini").string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir_ / "env"));  // the folder is never created

  fs::create_directories(dir_ / "taken.ini");  // a folder where the file should be
  IniFile notAFile((dir_ / "taken.ini").string());
  EXPECT_FALSE(notAFile.WriteInteger("CONF", "SPEED", 0));
  EXPECT_EQ(notAFile.LastError(), "Unable to write to " + (dir_ / "taken.ini").string() + ": Is a directory");
  EXPECT_EQ(notAFile.ReadInteger("CONF", "SPEED", 7), 7);

  std::ofstream(dir_ / "file") << "x";  // a file where the folder should be
  IniFile underAFile((dir_ / "file" / "conf.ini").string());
  EXPECT_FALSE(underAFile.WriteInteger("CONF", "SPEED", 0));
  EXPECT_EQ(underAFile.LastError(), "Unable to write to " + (dir_ / "file" / "conf.ini").string() + ": Not a directory");

  // root is not stopped by a folder's write bits, so the permission case runs only for other
  // users.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes through read-only folders";
  // With the folder's write bits gone no file can be made in it; TearDown gives them back.
  fs::permissions(dir_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  IniFile ro(path_);
  EXPECT_FALSE(ro.WriteInteger("CONF", "SPEED", 0));
  EXPECT_EQ(ro.LastError(), "Unable to write to " + path_ + ": Permission denied");
}

TEST_F(IniFileTest, LongValuesAreCutAtTheReadBuffer) {
  Put("[A]\nB=" + std::string(5000, 'v') + "\n");
  // A 5000-byte value comes back cut to exactly kMaxValueLength bytes.
  EXPECT_EQ(IniFile(path_).ReadString("A", "B", "").size(), IniFile::kMaxValueLength);
}

// Writing through a link changes the file it points at, keeps the link a link and keeps the file's
// 0600 mode. It also leaves only conf.ini and link.ini in the folder.
TEST_F(IniFileTest, ReplacementKeepsTheFileRightsAndALinkStaysALink) {
  Put("[USER]\r\nVOLUME=10\r\n");
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(path_, dir_ / "link.ini");
  IniFile viaLink((dir_ / "link.ini").string());
  ASSERT_TRUE(viaLink.WriteInteger("USER", "VOLUME", 20));
  EXPECT_EQ(Get(), "[USER]\r\nVOLUME=20\r\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.ini"));
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
}

// A full disk: the new text cannot be written, the old file must survive whole.
class FullDiskTest : public IniFileTest {
 protected:
  // Mounts a 16 KiB tmpfs under the test folder, and the test is skipped without the right to
  // mount. mounted_ records success so that TearDown unmounts only what was mounted.
  void SetUp() override {
    IniFileTest::SetUp();
    disk_ = dir_ / "disk";
    fs::create_directories(disk_);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=16k") != 0)
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                   << "); the full-disk case needs root or a user namespace";
    mounted_ = true;
  }
  void TearDown() override {
    // The unmount comes before the base TearDown so that remove_all does not walk into the small
    // disk; MNT_DETACH lets it go even while something still uses it.
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    IniFileTest::TearDown();
  }
  fs::path disk_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, FailedWriteLeavesTheOldFileAsItWasAndSaysSo) {
  const std::string path = (disk_ / "conf.ini").string();
  const std::string before = "; by hand\r\n[CONF]\r\nSPEED=1\r\n[LANG]\r\nDEFAULT=ENG\r\n[USER]\r\nVOLUME=64\r\n";
  std::ofstream(path, std::ios::binary) << before;
  {
    // Fill what is left of the disk.
    std::ofstream filler(disk_ / "filler", std::ios::binary);
    const std::string block(1024, 'f');
    // Up to 64 blocks of 1 KiB, stopping once the stream fails, which 16 KiB of room ensures.
    for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
  }
  IniFile ini(path);
  // The failed write leaves the file byte for byte as before, and reads still give 64.
  EXPECT_FALSE(ini.WriteInteger("USER", "VOLUME", 100));
  EXPECT_EQ(ini.LastError(), "Unable to write to " + path + ": No space left on device");
  std::ifstream in(path, std::ios::binary);
  std::stringstream after;
  after << in.rdbuf();
  EXPECT_EQ(after.str(), before);
  EXPECT_EQ(ini.ReadInteger("USER", "VOLUME", 0), 64);
  // What is stored already needs no room: a start that writes the same
  // values again does not fail on the full disk.
  EXPECT_TRUE(ini.WriteInteger("USER", "VOLUME", 64)) << ini.LastError();
  EXPECT_TRUE(ini.WriteString("LANG", "DEFAULT", "ENG")) << ini.LastError();
  // Neither the failed write nor the unchanged writes leave a temporary file on the disk.
  for (const auto& e : fs::directory_iterator(disk_))
    EXPECT_TRUE(e.path().filename() == "conf.ini" || e.path().filename() == "filler") << e.path();

  // Room again: the same write goes through.
  fs::remove(disk_ / "filler");
  // With the filler gone the same write succeeds and leaves the other section's value in place.
  EXPECT_TRUE(ini.WriteInteger("USER", "VOLUME", 100));
  EXPECT_EQ(ini.ReadInteger("USER", "VOLUME", 0), 100);
  EXPECT_EQ(ini.ReadString("LANG", "DEFAULT", ""), "ENG");
}

}  // namespace
