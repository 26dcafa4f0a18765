// brivan-cli scan [--category CODE] [--lang ENG|JAP|KOR] SOURCE
// A folder is scanned as the Folder choice scans it (its sub-folders and its
// own clips), or with --category like that filter on that root; a file is
// listed alone, like the File choice. One row a line, tab-separated: number,
// file name, date-time, size, type, full path, and with --check the clip's
// state: ok, cut, no-picture, unreadable or bad-telemetry. A camera that
// records front and rear to files of their own lists one row a pair (the
// front's name, both sizes together); a row that has something to say (its
// rear missing, alone, ...; with --check, a rear without picture, cut or much
// shorter) says it in one more column. A name may hold any byte but '/': a
// tab or a newline in it is escaped so each row stays a line.
#include "cli/scan_command.h"

#include <QFile>
#include <QFileInfo>
#include <ostream>

#include "catalogue/clip_list_model.h"
#include "catalogue/clip_pairs.h"
#include "catalogue/clip_scan.h"
#include "i18n/text_tables.h"
#include "platform/file_names.h"

namespace brivan::cli {

namespace {

void Usage(std::ostream& os) {
  os << "Usage: brivan-cli scan [--check] [--category ALL|NORMAL|EVENT|MANUAL|PARKING] [--lang ENG|JAP|KOR] SOURCE\n"
        "  --check  add a seventh column: ok, cut, no-picture, unreadable or bad-telemetry\n"
        "A front and rear recorded to files of their own are one row; a row with a note\n"
        "(the rear missing, a rear alone, with --check a rear cut or without picture)\n"
        "has it in a last column.\n"
        "One row a line, tab-separated; in a cell a backslash, tab, newline or carriage\n"
        "return is written \\\\, \\t, \\n, \\r.\n";
}

// A cell as one field of one line.
std::string Escaped(const QString& cell) {
  std::string out;
  for (const char c : cell.toStdString()) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

int ScanCommand(const Args& args, std::ostream& out, std::ostream& err) {
  return ScanCommandWith(args, out, err, nullptr);
}

int ScanCommandWith(const Args& args, std::ostream& out, std::ostream& err, ClipStateFn state, RearNoteFn rearNote) {
  QString category, lang = QStringLiteral("ENG"), source;
  bool check = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      Usage(out);
      return 0;
    }
    if (a == "--check" && state) {
      check = true;
    } else if ((a == "--category" || a == "--lang") && i + 1 < args.size()) {
      (a == "--category" ? category : lang) = QString::fromStdString(args[++i]).toUpper();
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      err << "brivan-cli scan: unknown option '" << a << "'\n";
      Usage(err);
      return 2;
    } else if (source.isEmpty()) {
      source = QString::fromLocal8Bit(a.c_str());
    } else {
      Usage(err);
      return 2;
    }
  }
  if (source.isEmpty() || (!category.isEmpty() && !catalogue::IsCategoryCode(category)) ||
      !i18n::IsLanguageCode(lang)) {
    Usage(err);
    return 2;
  }
  const QFileInfo info(source);
  if (!info.exists()) {
    err << "brivan-cli scan: " << source.toStdString() << ": no such file or folder\n";
    return 2;
  }

  const QStringList table = i18n::BuildTable(lang);
  auto typeText = [&table](int id) { return id ? i18n::ValueOf(table, id) : QString(); };
  const catalogue::ListFormats formats = catalogue::SystemListFormats();
  catalogue::ClipListModel list;
  if (info.isDir()) {
    const QString root = catalogue::WithTrailingSlash(info.absoluteFilePath());
    std::vector<catalogue::ClipFile> files =
        category.isEmpty() ? catalogue::ScanSubFolders(root) : catalogue::ScanCategory(root, category);
    list.SetRows(catalogue::MakeClipRows(files, formats, typeText));
    list.SortByDateAndNumber();
  } else {
    catalogue::ClipFile file;
    if (!catalogue::StatClip(info.absoluteFilePath(), file)) {
      err << "brivan-cli scan: " << source.toStdString() << ": cannot be read\n";
      return 2;
    }
    file = catalogue::PairedClipOf(file);
    list.SetRows({catalogue::MakeClipRow(file, formats, typeText(catalogue::VideoTypeTextId(file)))});
  }
  if (list.IsEmptyList()) return 0;
  for (int row = 0; row < list.rowCount(); ++row) {
    // The list's columns up to the path; trips are brivan-cli trips' part.
    for (int column = 0; column <= catalogue::kColPath; ++column) {
      if (column) out << '\t';
      out << Escaped(list.Cell(row, column));
    }
    const source::ClipSource& clip = list.Source(row);
    if (check) out << '\t' << state(platform::FileNameBytes(clip.Path()).toStdString());
    int note = list.Row(row).noteTextId;
    if (check && rearNote && note == 0 && clip.rear.Present() && !clip.RearInFrontFile())
      note = rearNote(platform::FileNameBytes(clip.Path()).toStdString(),
                      platform::FileNameBytes(clip.rear.file).toStdString());
    if (note) out << '\t' << Escaped(i18n::ValueOf(table, note));
    out << '\n';
  }
  return 0;
}

}  // namespace brivan::cli
