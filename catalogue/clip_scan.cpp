// Listing clips from the file system with plain directory reads: a card holds
// thousands of clips, and each needs only its name, size and time.
#include "catalogue/clip_scan.h"

#include <QFile>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "i18n/text_ids.h"
#include "platform/drives.h"
#include "catalogue/clip_pairs.h"
#include "platform/file_names.h"
#include "source/camera_names.h"

namespace brivan::catalogue {

namespace {

bool EndsWithNoCase(const char* name, size_t len, const char* ext) {
  size_t n = std::char_traits<char>::length(ext);
  if (len < n) return false;
  return ::strncasecmp(name + len - n, ext, n) == 0;
}

struct DirCloser {
  void operator()(DIR* d) const {
    if (d) ::closedir(d);
  }
};

// Files of one folder whose name ends in ext (any case).
void ListWithExtension(DIR* dir, const QString& folder, const char* ext, std::vector<ClipFile>& out) {
  ::rewinddir(dir);
  // The rewind above lets ListFolderClips read one open folder once per extension; fstatat on this
  // descriptor looks each name up inside the folder without building a full path.
  const int fd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;  // hidden, and "." and ".."
    size_t len = std::strlen(e->d_name);
    if (!EndsWithNoCase(e->d_name, len, ext)) continue;
    // DT_UNKNOWN and DT_LNK pass because some file systems report no type and a link may point at
    // a file; fstatat with flag 0 follows links, and S_ISREG then keeps only regular targets.
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    ClipFile f;
    // The path is a plain join, so `folder` must already end in a slash; callers pass it through
    // WithTrailingSlash.
    f.name = platform::FileNameFromBytes(QByteArray(e->d_name, static_cast<qsizetype>(len)));
    f.path = folder + f.name;
    f.sizeBytes = st.st_size;
    f.mtimeSecs = st.st_mtim.tv_sec;
    out.push_back(std::move(f));
  }
}

QStringList ExtraCategoryFolders(const QString& base);

}  // namespace

// Appends the clips of every subfolder CameraOfFolder recognises; a folder that cannot be opened
// adds nothing.
void ListCameraFolders(const QString& folder, std::vector<ClipFile>& out) {
  const QString base = WithTrailingSlash(folder);
  std::unique_ptr<DIR, DirCloser> dir(::opendir(platform::FileNameBytes(base).constData()));
  if (!dir) return;
  const int fd = ::dirfd(dir.get());
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir.get()))
    if (e->d_name[0] != '.' && source::CameraOfFolder(e->d_name) != source::CameraMark::kNone) names.emplace_back(e->d_name);
  std::sort(names.begin(), names.end());  // front before rear, whatever the disk's order
  for (const std::string& n : names) {
    struct stat st {};
    // Names are gathered and sorted before any stat, so the listing order of the disk never
    // changes which camera's files come first; entries that are not directories are skipped.
    if (::fstatat(fd, n.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
    ListFolderClips(base + platform::FileNameFromBytes(n) + QLatin1Char('/'), out);
  }
}

namespace {

// Category folders other cameras name otherwise than this one ("Event").
QStringList ExtraCategoryFolders(const QString& base) {
  // Keeps only directories whose name CategoryOfFolder knows but which match no kCategories folder
  // in any case; the sort gives the same order on every scan.
  QStringList folders;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(platform::FileNameBytes(base).constData()));
  if (!dir) return folders;
  const int fd = ::dirfd(dir.get());
  while (dirent* e = ::readdir(dir.get())) {
    if (e->d_name[0] == '.' || CategoryOfFolder(e->d_name).isEmpty()) continue;
    bool ours = false;
    for (const Category& c : kCategories) ours |= ::strcasecmp(e->d_name, c.folder) == 0;
    struct stat st {};
    if (ours || ::fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
    folders << base + platform::FileNameFromBytes(QByteArray(e->d_name)) + QLatin1Char('/');
  }
  folders.sort();
  return folders;
}

}  // namespace

// Trailing slashes collapse to one ("/card//" gives "/card/"); "/" stays "/", and an empty path
// gives "/", which is why callers test for empty first.
QString WithTrailingSlash(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
  return p;
}

// "ALL" or a code from kCategories, compared case-sensitively.
bool IsCategoryCode(const QString& code) {
  if (code == QLatin1String("ALL")) return true;
  for (const Category& c : kCategories)
    if (code == QLatin1String(c.code)) return true;
  return false;
}

// An exact-case match wins at once; otherwise the first match in any case, in listing order; with
// none, the path is still built, so a later ListFolderClips on it simply fails. An empty root
// reads "." and returns a relative "folder/".
QString CategoryFolder(const QString& root, const char* folder) {
  const QString base = root.isEmpty() ? QString() : WithTrailingSlash(root);
  std::unique_ptr<DIR, DirCloser> dir(::opendir(platform::FileNameBytes(base.isEmpty() ? QStringLiteral(".") : base).constData()));
  if (dir) {
    const int fd = ::dirfd(dir.get());
    QString exact;
    while (dirent* e = ::readdir(dir.get())) {
      if (::strcasecmp(e->d_name, folder) != 0) continue;
      struct stat st {};
      if (::fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
      QString name = platform::FileNameFromBytes(QByteArray(e->d_name));
      if (name == QLatin1String(folder)) return base + name + QLatin1Char('/');
      if (exact.isEmpty()) exact = name;
    }
    if (!exact.isEmpty()) return base + exact + QLatin1Char('/');
  }
  return base + QLatin1String(folder) + QLatin1Char('/');
}

// AVI files first; MOV files only when the folder held no AVI; MP4 files always. False only when
// the folder cannot be opened; rows are appended to `out`.
bool ListFolderClips(const QString& folder, std::vector<ClipFile>& out) {
  const QString base = WithTrailingSlash(folder);
  std::unique_ptr<DIR, DirCloser> dir(::opendir(platform::FileNameBytes(base).constData()));
  if (!dir) return false;
  const size_t before = out.size();
  ListWithExtension(dir.get(), base, ".avi", out);
  if (out.size() == before) ListWithExtension(dir.get(), base, ".mov", out);
  ListWithExtension(dir.get(), base, ".mp4", out);
  return true;
}

// Every category folder is read even when one code is asked, because camera files from all of them
// are paired together before being filtered by their own category.
std::vector<ClipFile> ScanCategory(const QString& root, const QString& code) {
  const bool all = code == QLatin1String("ALL");
  // Another camera's files may sit in any category folder (the mark in a
  // name may say otherwise than its folder), in Front/ and Rear/ folders, or
  // at the root: all of them are paired, then kept by their own category.
  std::vector<ClipFile> out, camera;
  // A camera file reached twice keeps one entry, by path.
  QSet<QString> seen;
  // Files that are not camera files are kept only when their folder's category was asked; camera
  // files are always gathered for pairing.
  const auto take = [&](std::vector<ClipFile>& found, bool keepOurs) {
    for (ClipFile& f : found) {
      if (!IsCameraFile(f)) {
        if (keepOurs) out.push_back(std::move(f));  // this camera's clips: the folders asked for, as ever
      } else if (!seen.contains(f.path)) {
        seen.insert(f.path);
        camera.push_back(std::move(f));
      }
    }
  };
  for (const Category& c : kCategories) {
    const bool asked = all || code == QLatin1String(c.code);
    const QString folder = CategoryFolder(root, c.folder);
    std::vector<ClipFile> found;
    ListFolderClips(folder, found);
    ListCameraFolders(folder, found);
    take(found, asked);
  }
  // The extra category folders and the root are passed with keepOurs false: only their camera
  // files are taken.
  const QString base = root.isEmpty() ? QStringLiteral("./") : WithTrailingSlash(root);
  QStringList places = ExtraCategoryFolders(base);
  places << base;
  for (const QString& place : places) {
    std::vector<ClipFile> found;
    ListFolderClips(place, found);
    ListCameraFolders(place, found);
    take(found, false);
  }
  // After pairing, each row's category (from its name or folder) decides whether the asked code
  // keeps it.
  for (ClipFile& f : PairCameraFiles(std::move(camera)))
    if (all || f.category == code) out.push_back(std::move(f));
  return out;
}

// Lists the clips of each direct subfolder and of its camera subfolders, then pairs all of them at
// once.
std::vector<ClipFile> ScanSubFolders(const QString& folder) {
  std::vector<ClipFile> out;
  const QString base = folder.isEmpty() ? QStringLiteral("./") : WithTrailingSlash(folder);
  std::unique_ptr<DIR, DirCloser> dir(::opendir(platform::FileNameBytes(base).constData()));
  if (!dir) return out;
  // The folder's own clips come where the listing meets "..", which every
  // folder but a volume's root has.
  const bool ownClips = !platform::IsVolumeRoot(platform::FileNameBytes(base).toStdString());
  const int fd = ::dirfd(dir.get());
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir.get())) names.emplace_back(e->d_name);
  bool sawParent = false;
  for (const std::string& n : names) {
    if (n == ".") continue;
    // The folder's own clips go where ".." appears in the listing, so they sit among the
    // subfolders in the order the disk gives.
    if (n == "..") {
      sawParent = true;
      if (ownClips) ListFolderClips(base, out);
      continue;
    }
    if (n[0] == '.') continue;  // hidden
    struct stat st {};
    if (::fstatat(fd, n.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
    const QString sub = base + platform::FileNameFromBytes(n) + QLatin1Char('/');
    ListFolderClips(sub, out);
    ListCameraFolders(sub, out);
  }
  // When the listing had no "..", the folder's own clips are still added, at the end.
  if (!sawParent && ownClips) ListFolderClips(base, out);
  return PairCameraFiles(std::move(out));
}

// stat follows links; a path with no slash is its own name, as lastIndexOf gives -1 and mid starts
// at 0.
bool StatClip(const QString& path, ClipFile& out) {
  struct stat st {};
  if (::stat(platform::FileNameBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out.path = path;
  out.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  out.sizeBytes = st.st_size;
  out.mtimeSecs = st.st_mtim.tv_sec;
  return true;
}

// Each separator is the first character of the locale's short format that is neither a letter nor
// a space: "dd.MM.yy" gives '.', and "h:mm AP" gives ':'.
ListFormats SystemListFormats() {
  ListFormats f;
  const QLocale locale = QLocale::system();
  auto separatorOf = [](const QString& format, QChar fallback) {
    for (QChar c : format)
      if (!c.isLetter() && !c.isSpace()) return c;
    return fallback;
  };
  f.dateSep = separatorOf(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
  f.timeSep = separatorOf(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
  f.groupSep = locale.groupSeparator();
  return f;
}

// snprintf writes the marker bytes \x01 and \x02, which are then replaced by the QChar separators,
// since those may not be single Latin-1 bytes; a failed localtime_r gives an empty string.
QString FormatClipDate(int64_t mtimeSecs, const ListFormats& f) {
  std::time_t t = static_cast<std::time_t>(mtimeSecs);
  std::tm tm {};
  if (!::localtime_r(&t, &tm)) return QString();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d %02d%c%02d%c%02d", tm.tm_year + 1900, '\x01', tm.tm_mon + 1, '\x01',
                tm.tm_mday, tm.tm_hour, '\x02', tm.tm_min, '\x02', tm.tm_sec);
  QString s = QString::fromLatin1(buf);
  s.replace(QLatin1Char('\x01'), f.dateSep);
  s.replace(QLatin1Char('\x02'), f.timeSep);
  return s;
}

// Kilobytes of 1024 bytes, grouped in threes from the right: 1,536,000 bytes is 1500, and "1500"
// gets a separator before index 1, giving "1,500 k"; 512 bytes rounds to "1 k".
QString FormatClipSize(int64_t bytes, const ListFormats& f) {
  // Rounded half away from zero, as a ",0" number format rounds.
  const int64_t k = static_cast<int64_t>(std::llround(static_cast<double>(bytes) / 1024.0));
  QString digits = QString::number(k < 0 ? -k : k);
  QString grouped;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += f.groupSep;
    grouped += digits[i];
  }
  return (k < 0 ? QStringLiteral("-") : QString()) + grouped + QStringLiteral(" k");
}

// The name prefixes are matched case-sensitively and before any camera name is parsed; a camera
// name with no kind mark gives 0.
int VideoTypeTextId(const QString& fileName) {
  if (fileName.startsWith(QLatin1String("FILE"))) return i18n::kTextNormal;
  if (fileName.startsWith(QLatin1String("EMER"))) return i18n::kTextEmergency;
  if (fileName.startsWith(QLatin1String("MANU"))) return i18n::kTextManual;
  if (fileName.startsWith(QLatin1String("PARK"))) return i18n::kTextParking;
  source::CameraName name;
  if (source::ParseCameraName(platform::FileNameBytes(fileName).toStdString(), &name) && name.mode != 0)
    return CategoryTextId(QLatin1String(CategoryOfMode(name.mode)));
  return 0;
}

// A category set by pairing takes precedence over anything the file name says.
int VideoTypeTextId(const ClipFile& file) {
  return file.category.isEmpty() ? VideoTypeTextId(file.name) : CategoryTextId(file.category);
}

// EVENT shares the emergency text; any other code gives 0.
int CategoryTextId(const QString& code) {
  if (code == QLatin1String("NORMAL")) return i18n::kTextNormal;
  if (code == QLatin1String("EVENT")) return i18n::kTextEmergency;
  if (code == QLatin1String("MANUAL")) return i18n::kTextManual;
  if (code == QLatin1String("PARKING")) return i18n::kTextParking;
  return 0;
}

}  // namespace brivan::catalogue
