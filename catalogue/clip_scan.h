// Scanning a source for clips: the category folders of a card, the
// sub-folders of a chosen folder, one folder's AVI (or, failing that, MOV)
// files. The window and brivan-cli share these routines.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <limits>
#include <vector>

namespace brivan::catalogue {

struct ClipFile {
  QString name;        // file name with extension
  QString path;        // folder + name
  int64_t sizeBytes = 0;
  int64_t mtimeSecs = 0;  // last write, seconds since the epoch
  // A clip of a camera that writes front and rear to files of their own
  // (PairCameraFiles): `path` is the front's file (a lone rear's own),
  // `rearPath` the rear's (empty: none) and `sizeBytes` both together.
  bool separateCameras = false;
  QString rearPath{};
  // A lone rear recording: `path` is the rear camera's file, no front's.
  bool rearAlone = false;
  // The category code its name's mark or its folder gives ("NORMAL", ...);
  // empty for this camera's clips, whose type comes from their name.
  QString category{};
  // The camera's clock at the front's start (ms since 1970 on no zone;
  // kNoClipClockMs when neither the name nor the container tells it) and
  // where the rear stands: rear position t + rearOffsetUs shows front t.
  int64_t cameraStartMs = std::numeric_limits<int64_t>::min();
  int64_t rearOffsetUs = 0;
  // What the row says of itself (a text id: the rear file missing, ...); 0 none.
  int noteTextId = 0;
};
inline constexpr int64_t kNoClipClockMs = std::numeric_limits<int64_t>::min();

// Category codes and their folders, in the order "ALL" lists them.
struct Category {
  const char* code;
  const char* folder;
};
inline constexpr Category kCategories[] = {
    {"NORMAL", "Normal"}, {"EVENT", "Emergency"}, {"MANUAL", "Manual"}, {"PARKING", "Parking"}};
bool IsCategoryCode(const QString& code);  // the four above and "ALL"

// The folder of a category under root, found without regard to case
// ("NORMAL/", "normal/"); root + the camera's own spelling when none exists. Ends in '/'.
QString CategoryFolder(const QString& root, const char* folder);

// One folder's clips: its *.avi files (any case), or its *.mov files when it
// holds no AVI file, and its *.mp4 files. Hidden entries and folders are skipped; files that
// vanish while listed are left out. Appends to out, in the file system's
// order. False when folder is not an existing folder.
bool ListFolderClips(const QString& folder, std::vector<ClipFile>& out);

// The clips of the Front/, Rear/, F/ and R/ folders of `folder` (any case),
// front before rear; appends to out.
void ListCameraFolders(const QString& folder, std::vector<ClipFile>& out);

// A card root filtered by category code: "ALL" lists the four folders in order.
// The files of cameras that write front and rear apart (named after their
// start, or in Front/ and Rear/ folders, in a category folder or at the
// root) are paired, one ClipFile a pair, and filtered by their own category.
std::vector<ClipFile> ScanCategory(const QString& root, const QString& code);

// A chosen folder: the clips of each immediate sub-folder (and of its
// Front/, Rear/, F/, R/ folders), and its own clips unless the folder is the
// root of a mounted volume; front and rear files paired.
std::vector<ClipFile> ScanSubFolders(const QString& folder);

// One file; false when it cannot be read.
bool StatClip(const QString& path, ClipFile& out);

// The user's separators for the list: date parts, time parts, thousands.
struct ListFormats {
  QChar dateSep = QLatin1Char('/');
  QChar timeSep = QLatin1Char(':');
  QString groupSep = QStringLiteral(",");
};
ListFormats SystemListFormats();

// "yyyy/MM/dd hh:nn:ss" in local time with the user's separators.
QString FormatClipDate(int64_t mtimeSecs, const ListFormats& f);
// KiB rounded to a whole number, thousands grouped, then " k" (1536 → "2 k").
QString FormatClipSize(int64_t bytes, const ListFormats& f);

// The text id of a clip's type from the first four characters of its name
// (case-sensitive): FILE 128, EMER 130, MANU 152, PARK 161; else the kind
// mark of another camera's name ("20240531_123400_EF.MP4": E 130, N 128,
// M 152, P 161); else 0.
int VideoTypeTextId(const QString& fileName);
// The type of a listed clip: its category when the scan gave it one, else
// as its name says.
int VideoTypeTextId(const ClipFile& file);
// The text id of a category code; 0 for none.
int CategoryTextId(const QString& code);

// A folder path with exactly one trailing slash.
QString WithTrailingSlash(const QString& path);

}  // namespace brivan::catalogue
