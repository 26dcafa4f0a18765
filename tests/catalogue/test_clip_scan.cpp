// Scanning sources for clips: which files, from which folders, in what form.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <cstdlib>

#include "support/card_tree.h"
#include "catalogue/clip_scan.h"
#include "platform/drives.h"

using namespace brivan::catalogue;

namespace {

// Sorting the names lets the checks below compare which clips were found, whatever order the scan
// returns them in; the sort is case-sensitive, so "FILE1.AVI" comes before "file2.avi".
QStringList Names(const std::vector<ClipFile>& files) {
  QStringList names;
  for (const ClipFile& f : files) names << f.name;
  names.sort();
  return names;
}

}  // namespace

TEST(ClipScan, AviFilesFirstMovOnlyWhereNoAviAndNoHiddenOrFolders) {
  CardTree t;
  t.File("Normal/FILE1.AVI");
  t.File("Normal/file2.avi");
  t.File("Normal/FILE3.MOV");  // not listed: the folder has AVI clips
  t.File("Normal/.FILE4.AVI");  // hidden
  t.File("Normal/notes.txt");
  t.Folder("Normal/FOLDER.AVI");
  t.File("Manual/MANU1.mov");
  t.File("Manual/MANU2.MOV");
  std::vector<ClipFile> files;
  // The folder is given without a trailing slash here and with one below, and both must list the
  // same way.
  ASSERT_TRUE(ListFolderClips(t.root() + "Normal", files));
  // FILE3.MOV is left out because the folder already holds AVI clips; the dot-file, the text file
  // and the folder named like a clip are skipped too.
  EXPECT_EQ(Names(files), QStringList({"FILE1.AVI", "file2.avi"}));
  files.clear();
  ASSERT_TRUE(ListFolderClips(t.root() + "Manual/", files));
  EXPECT_EQ(Names(files), QStringList({"MANU1.mov", "MANU2.MOV"}));
  // The path joins the folder and the name with a single slash, even though the folder given
  // already ends in one.
  EXPECT_EQ(files.front().path, t.root() + "Manual/" + files.front().name);
  // A folder that does not exist makes the call return false.
  EXPECT_FALSE(ListFolderClips(t.root() + "Missing/", files));
}

TEST(ClipScan, CategoriesAreFoundWithoutRegardToCaseAndListedInOrder) {
  CardTree t;
  t.File("NORMAL/FILE1.AVI");
  t.File("emergency/EMER1.AVI");
  t.File("Parking/PARK1.AVI");
  t.File("Manual/FILE9.AVI");  // its type comes from its name, not the folder
  // A category folder is matched whatever its case and returned in its on-disk spelling with a
  // slash; a category with no folder gets its given name.
  EXPECT_EQ(CategoryFolder(t.root(), "Normal"), t.root() + "NORMAL/");
  EXPECT_EQ(CategoryFolder(t.root(), "Gone"), t.root() + "Gone/");
  std::vector<ClipFile> all = ScanCategory(t.root(), "ALL");
  QStringList order;
  for (const ClipFile& f : all) order << f.name;
  // Not sorted: "ALL" gives the clips folder by folder, in the category order expected here.
  EXPECT_EQ(order, QStringList({"FILE1.AVI", "EMER1.AVI", "FILE9.AVI", "PARK1.AVI"}));
  EXPECT_EQ(Names(ScanCategory(t.root(), "EVENT")), QStringList({"EMER1.AVI"}));
  EXPECT_TRUE(ScanCategory(t.root() + "nowhere/", "ALL").empty());
  // The Manual folder's FILE9 gets the same id as FILE0001 in the type table below, because the
  // type comes from the name's prefix.
  EXPECT_EQ(VideoTypeTextId("FILE9.AVI"), 128);
}

TEST(ClipScan, ChosenFolderListsItsSubFoldersAndItsOwnClipsOneLevelDeep) {
  CardTree t;
  t.File("OWN.AVI");
  t.File("Normal/FILE1.AVI");
  t.File("Emergency/EMER1.AVI");
  t.File("Normal/deeper/FILE2.AVI");  // two levels down: not visited
  t.File(".hidden/FILE3.AVI");
  // Only the chosen folder's own clips and those one level down are listed; deeper folders and
  // dot-folders are skipped.
  EXPECT_EQ(Names(ScanSubFolders(t.root())), QStringList({"EMER1.AVI", "FILE1.AVI", "OWN.AVI"}));
}

TEST(ClipScan, AVolumeRootListsOnlyItsSubFolders) {
  // The root of the file system is a volume root everywhere.
  EXPECT_TRUE(brivan::platform::IsVolumeRoot("/"));
  CardTree t;
  EXPECT_FALSE(brivan::platform::IsVolumeRoot(t.root().toStdString()));
  // A bind mount makes any folder a volume root, where the machine allows it.
  t.File("card/OWN.AVI");
  t.File("card/Normal/FILE1.AVI");
  t.Folder("mnt");
  const std::string src = (t.root() + "card").toStdString(), dst = (t.root() + "mnt").toStdString();
  // Bind mounts need privileges, so a failed mount skips the test instead of failing it.
  if (std::system(("mount --bind '" + src + "' '" + dst + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no bind mounts here";
  EXPECT_TRUE(brivan::platform::IsVolumeRoot(dst));
  // The scan runs while the mount is still in place; OWN.AVI at the volume's top is left out.
  const QStringList names = Names(ScanSubFolders(t.root() + "mnt/"));
  std::system(("umount '" + dst + "'").c_str());
  EXPECT_EQ(names, QStringList({"FILE1.AVI"}));
}

// The time zone is fixed so that the formatted time does not depend on the machine.
TEST(ClipScan, DatesAndSizesInTheUsersForm) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  ListFormats dots{QLatin1Char('.'), QLatin1Char('.'), QStringLiteral(" ")};
  EXPECT_EQ(FormatClipDate(1717158896, ListFormats{}), "2024/05/31 12:34:56");
  EXPECT_EQ(FormatClipDate(1717158896, dots), "2024.05.31 12.34.56");
  struct Case {
    int64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 k"}, {511, "0 k"}, {512, "1 k"}, {1536, "2 k"}, {2560, "3 k"},
               {1024 * 999, "999 k"}, {1024 * 1000, "1,000 k"}, {int64_t(1024) * 1234567, "1,234,567 k"}};
  for (const Case& c : sizes) EXPECT_EQ(FormatClipSize(c.bytes, ListFormats{}), c.text) << c.bytes;
  EXPECT_EQ(FormatClipSize(1024 * 1234, dots), "1 234 k");
}

TEST(ClipScan, TypeComesFromTheFirstFourLettersCaseSensitive) {
  struct Case {
    const char* name;
    int id;
  } cases[] = {{"FILE0001.AVI", 128}, {"EMER0001.AVI", 130}, {"MANU0001.MOV", 152}, {"PARK0001.AVI", 161},
               {"file0001.AVI", 0},   {"FIL.AVI", 0},        {"XFILE.AVI", 0},     {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(VideoTypeTextId(c.name), c.id) << c.name;
}

TEST(ClipScan, OddNamesAndVanishedFilesAreHandled) {
  CardTree t;
  t.File("Normal/FILE with space.AVI", 10);
  t.File("Normal/FILE'quote\".AVI", 10);
  t.File("Normal/FILE_日本語.AVI", 10);
  std::vector<ClipFile> files;
  ASSERT_TRUE(ListFolderClips(t.root() + "Normal/", files));
  EXPECT_EQ(files.size(), 3u);
  // Each path must name a real file, even with spaces, quotes or non-ASCII letters in it.
  for (const ClipFile& f : files) EXPECT_TRUE(QFile::exists(f.path)) << f.path.toStdString();
  ClipFile gone;
  // StatClip returns false for a file that does not exist.
  EXPECT_FALSE(StatClip(t.root() + "Normal/none.AVI", gone));
}
