// The clip list's rows: number, file name, date-time, size, type text, the
// hidden full path, the trip the clip belongs to and its events' count; behind each row, the
// source it plays. Like the camera maker's own list it never shows fewer
// than one data row: an empty list is one empty row.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

#include "catalogue/clip_scan.h"
#include "source/clip_source.h"

namespace brivan::catalogue {

enum ClipColumn {
  kColNumber = 0,
  kColName = 1,
  kColDate = 2,
  kColSize = 3,
  kColType = 4,
  kColPath = 5,  // hidden: the path of the row's source
  kColTrip = 6,  // the trip's number, once the clips are grouped; shown after the type
  kColEvents = 7,  // a dot for a clip with events, once its trip is read (the count in its tooltip)
  kColumnCount = 8
};

// The columns' widths in the window's list of 485 pixels (470 beside its
// scroll bar), fitted to the interface font (Liberation Sans where the
// system has no Tahoma): the camera's widest names ("MANU…MOV"), sizes up to
// "999,999 k", the dates, the category names of all three languages and
// "9999" rows, in the list's 12 px and in the selected row's bold 11 px.
// The events' mark takes a narrow last column, a dot.
inline constexpr int kColumnWidths[kColumnCount] = {32, 159, 116, 60, 67, 0, 24, 12};
// The events column's mark of a clip that holds some.
inline constexpr char16_t kEventsDot = u'\u2022';

// What the damage check found for a row: its state name ("" until checked),
// the text ids of its plain-words reasons, and the row's colour (any
// QVariant the view takes as a background; none for a whole clip).
struct RowMark {
  QString state;
  std::vector<int> reasonTextIds;
  QVariant background;
  bool repairable = false;
};

struct ClipRow {
  std::array<QString, kColumnCount> cells;  // kColPath stays empty: the source tells it
  source::ClipSource source;                // what the row plays
  int64_t mtimeSecs = 0;
  int64_t sizeBytes = 0;
  RowMark mark;
  int trip = 0;  // the trip's number from 1; 0 until grouped
  int events = -1;  // how many events the clip holds; -1 until its trip is read
  int typeTextId = 0;  // the type column's text (VideoTypeTextId); 0 none
  // What the scan says of the row (a rear file missing, ...): a text id
  // the tooltip reads before the damage check's words; 0 none.
  int noteTextId = 0;
};

// A row for a clip file; typeText gives the type column for the file name.
ClipRow MakeClipRow(const ClipFile& f, const ListFormats& formats, const QString& typeText);

// Rows for many files, in order; typeText gives the type column's text of
// a type text id (0: none).
std::vector<ClipRow> MakeClipRows(const std::vector<ClipFile>& files, const ListFormats& formats,
                                  const std::function<QString(int typeTextId)>& typeText);

class ClipListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ClipListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // One empty row.
  void Clear();
  // Replaces every row; no files leave one empty row.
  void SetRows(std::vector<ClipRow> rows);
  // Adds rows at the end; the empty row of an empty list is replaced.
  void AppendRows(std::vector<ClipRow> rows);
  const ClipRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
  QString Cell(int row, int column) const;
  void SetCell(int row, int column, const QString& text);
  // True when the list holds nothing but its empty row.
  bool IsEmptyList() const { return rows_.size() == 1 && rows_[0].cells[kColName].isEmpty(); }

  void SetHeader(int column, const QString& text);
  QString Header(int column) const { return headers_[static_cast<size_t>(column)]; }

  // Sorts by date in the list's sort direction and numbers the rows 1..n.
  void SortByDateAndNumber();
  // Sorts by one column (numbers, dates and sizes by value, text by text)
  // and numbers the rows again; sets the list's sort direction.
  void SortByColumn(int column, Qt::SortOrder order);
  void NumberRows();
  Qt::SortOrder SortOrder() const { return order_; }
  // True when sorting by the column in that order would leave every row where it is.
  bool IsSortedBy(int column, Qt::SortOrder order) const;
  // The row (0-based) holding the clip at `path`; -1 when none does.
  int RowOfPath(const QString& path) const;
  // What row `row` (0-based) plays; an empty source for the empty list's row.
  const source::ClipSource& Source(int row) const;

  // Drops the rows whose clip `gone` says is no longer there and numbers the
  // rest 1..n in their order; the number of rows dropped.
  int DropRows(const std::function<bool(const ClipRow&)>& gone);

  // Marks the row of the clip at `path` (wherever sorting put it); false
  // when the list no longer holds it.
  bool SetMark(const QString& path, RowMark mark);
  // The tooltip of a marked row, from its reason ids (in the language of the
  // moment the tooltip shows).
  void SetReasonText(std::function<QString(const std::vector<int>&)> text) { reasonText_ = std::move(text); }
  // Every row's trip from its path (0: none); the trip column shows the number.
  void SetTrips(const std::function<int(const QString& path)>& tripOfPath);
  // The tooltip of the trip column, from the row's trip number (in the
  // language of the moment the tooltip shows).
  void SetTripText(std::function<QString(int trip)> text) { tripText_ = std::move(text); }
  // Every row's count of events from its path (-1: not known yet); the
  // events column shows its dot for a count above 0.
  void SetEvents(const std::function<int(const QString& path)>& eventsOfPath);
  // The tooltip of the events column, from the row's path (in the language
  // of the moment the tooltip shows).
  void SetEventsText(std::function<QString(const QString& path)> text) { eventsText_ = std::move(text); }
  // The colour of the events column's dot (any QVariant the view takes as a
  // foreground).
  void SetEventsForeground(QVariant color) { eventsForeground_ = std::move(color); }
  // The paths of the listed sources, in list order.
  QStringList Paths() const;

  // Re-translates the type column from each row's type text id (the list
  // keeps its rows).
  void RetranslateTypes(const std::function<QString(int typeTextId)>& typeText);

 private:
  // Below zero when r comes before s in ascending order by the column.
  static int Compare(int column, const ClipRow& r, const ClipRow& s);
  std::vector<ClipRow> rows_;
  std::array<QString, kColumnCount> headers_;
  Qt::SortOrder order_ = Qt::AscendingOrder;
  std::function<QString(const std::vector<int>&)> reasonText_;
  std::function<QString(int)> tripText_;
  std::function<QString(const QString&)> eventsText_;
  QVariant eventsForeground_;
};

}  // namespace brivan::catalogue
