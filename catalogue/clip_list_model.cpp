// The clip list model: rows, alignment, colours, sorting and numbering.
#include "catalogue/clip_list_model.h"

#include <algorithm>

namespace brivan::catalogue {

// typeText arrives already translated, while typeTextId is stored so RetranslateTypes can redo it
// in another language.
ClipRow MakeClipRow(const ClipFile& f, const ListFormats& formats, const QString& typeText) {
  ClipRow r;
  r.cells[kColName] = f.name;
  r.cells[kColDate] = FormatClipDate(f.mtimeSecs, formats);
  r.cells[kColSize] = FormatClipSize(f.sizeBytes, formats);
  r.cells[kColType] = typeText;
  // Files whose cameras are separate files get a pair source with the rear file, its offset and
  // start time; the others a single-clip source.
  r.source = f.separateCameras
                 ? source::ClipSource::OfPair(f.path, f.rearPath, f.rearOffsetUs, f.cameraStartMs)
                 : source::ClipSource::OfClip(f.path);
  // Copied after the source is chosen, so it is set for both kinds.
  r.source.rearAlone = f.rearAlone;
  r.mtimeSecs = f.mtimeSecs;
  r.sizeBytes = f.sizeBytes;
  r.typeTextId = VideoTypeTextId(f);
  r.noteTextId = f.noteTextId;
  return r;
}

std::vector<ClipRow> MakeClipRows(const std::vector<ClipFile>& files, const ListFormats& formats,
                                  const std::function<QString(int)>& typeText) {
  std::vector<ClipRow> rows;
  rows.reserve(files.size());
  // The type text is looked up through the callback once per file, so the caller decides the
  // language.
  for (const ClipFile& f : files) rows.push_back(MakeClipRow(f, formats, typeText(VideoTypeTextId(f))));
  return rows;
}

ClipListModel::ClipListModel(QObject* parent) : QAbstractTableModel(parent) {
  // The model starts with one blank row; SetRows keeps at least one, so rowCount for the root
  // never returns 0.
  rows_.resize(1);
  headers_ = {QStringLiteral("No."), QStringLiteral("File Name"), QStringLiteral("Date Time"), QStringLiteral("Size"),
              QStringLiteral("Video Type"), QString(), QStringLiteral("Trip"), QStringLiteral("Ev")};
}

int ClipListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ClipListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant ClipListModel::data(const QModelIndex& index, int role) const {
  // Invalid indexes and rows past the last get an empty value.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return Cell(index.row(), index.column());
    case Qt::TextAlignmentRole:
      switch (index.column()) {
        case kColName: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        case kColSize: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default: return QVariant::fromValue(Qt::AlignCenter);
      }
    case Qt::BackgroundRole:
      return rows_[static_cast<size_t>(index.row())].mark.background;
    case Qt::ForegroundRole:
      // Only the events column takes a foreground colour; the others keep the view's default.
      return index.column() == kColEvents ? eventsForeground_ : QVariant();
    case Qt::ToolTipRole: {
      // Tooltip order: a trip cell shows the trip text, an events cell the events text, and any
      // other cell, or one with no trip or events, falls to the reasons.
      const int trip = rows_[static_cast<size_t>(index.row())].trip;
      if (index.column() == kColTrip && trip > 0 && tripText_) return tripText_(trip);
      const ClipRow& r = rows_[static_cast<size_t>(index.row())];
      if (index.column() == kColEvents && r.events > 0 && eventsText_) return eventsText_(r.source.Path());
      std::vector<int> ids = r.mark.reasonTextIds;
      // The note goes first: note 12 with reasons {3, 5} gives {12, 3, 5}.
      if (r.noteTextId) ids.insert(ids.begin(), r.noteTextId);
      // No ids, or no reason formatter set, means no tooltip.
      if (ids.empty() || !reasonText_) return {};
      return reasonText_(ids);
    }
    default:
      return {};
  }
}

bool ClipListModel::SetMark(const QString& path, RowMark mark) {
  // An empty path matches nothing, without searching.
  if (path.isEmpty()) return false;
  for (size_t i = 0; i < rows_.size(); ++i) {
    // Only the first row with this path is marked.
    if (rows_[i].source.Path() != path) continue;
    rows_[i].mark = std::move(mark);
    const int row = static_cast<int>(i);
    // Only the background and tooltip roles are reported changed, across the whole row.
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1), {Qt::BackgroundRole, Qt::ToolTipRole});
    return true;
  }
  return false;
}

void ClipListModel::SetTrips(const std::function<int(const QString&)>& tripOfPath) {
  for (ClipRow& r : rows_) {
    // Rows without a source get trip 0 and a blank cell; the callback is not called for them.
    r.trip = r.source.Empty() ? 0 : tripOfPath(r.source.Path());
    r.cells[kColTrip] = r.trip > 0 ? QString::number(r.trip) : QString();
  }
  emit dataChanged(index(0, kColTrip), index(rowCount() - 1, kColTrip), {Qt::DisplayRole, Qt::ToolTipRole});
}

void ClipListModel::SetEvents(const std::function<int(const QString&)>& eventsOfPath) {
  for (ClipRow& r : rows_) {
    // Rows without a source get -1, below a clip with 0 events, so an ascending sort on this
    // column puts them first; the dot shows only for at least one event.
    r.events = r.source.Empty() ? -1 : eventsOfPath(r.source.Path());
    r.cells[kColEvents] = r.events > 0 ? QString(QChar(kEventsDot)) : QString();
  }
  emit dataChanged(index(0, kColEvents), index(rowCount() - 1, kColEvents), {Qt::DisplayRole, Qt::ToolTipRole});
}

QStringList ClipListModel::Paths() const {
  QStringList paths;
  for (const ClipRow& r : rows_)
    if (!r.source.Empty()) paths << r.source.Path();
  return paths;
}

QVariant ClipListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers and columns outside the table have no header data.
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  if (role == Qt::DisplayRole) return headers_[static_cast<size_t>(section)];
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
  return {};
}

// Goes through SetRows, so the single blank row comes back.
void ClipListModel::Clear() { SetRows({}); }

void ClipListModel::SetRows(std::vector<ClipRow> rows) {
  // A reset rather than row signals, since the whole vector is replaced.
  beginResetModel();
  rows_ = std::move(rows);
  // An empty list becomes the single blank row.
  if (rows_.empty()) rows_.resize(1);
  endResetModel();
}

void ClipListModel::AppendRows(std::vector<ClipRow> rows) {
  if (rows.empty()) return;
  // When the list is only the blank row, the new rows replace it instead of following it.
  if (IsEmptyList()) {
    SetRows(std::move(rows));
    return;
  }
  const int first = rowCount();
  // Rows are announced as first to first + n - 1: three rows appended to ten are rows 10 to 12.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  endInsertRows();
}

QString ClipListModel::Cell(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumnCount) return QString();
  const ClipRow& r = rows_[static_cast<size_t>(row)];
  // The path column is read from the source, not from the stored cells.
  return column == kColPath ? r.source.Path() : r.cells[static_cast<size_t>(column)];
}

void ClipListModel::SetCell(int row, int column, const QString& text) {
  // The path column cannot be set, since its text comes from the source.
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumnCount || column == kColPath) return;
  rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)] = text;
  emit dataChanged(index(row, column), index(row, column));
}

void ClipListModel::SetHeader(int column, const QString& text) {
  if (column < 0 || column >= kColumnCount) return;
  headers_[static_cast<size_t>(column)] = text;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

void ClipListModel::NumberRows() {
  // Numbers are 1-based positions: three rows get 1, 2 and 3.
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i].cells[kColNumber] = QString::number(i + 1);
  emit dataChanged(index(0, kColNumber), index(rowCount() - 1, kColNumber));
}

void ClipListModel::SortByDateAndNumber() {
  emit layoutAboutToBeChanged();
  // The direction is the one last set by SortByColumn.
  const bool ascending = order_ == Qt::AscendingOrder;
  std::stable_sort(rows_.begin(), rows_.end(), [ascending](const ClipRow& a, const ClipRow& b) {
    // The date text shows whole seconds: rows within one second keep their order.
    return ascending ? a.mtimeSecs < b.mtimeSecs : b.mtimeSecs < a.mtimeSecs;
  });
  emit layoutChanged();
  // Renumbering after the layout change makes the number column follow the new order.
  NumberRows();
}

int ClipListModel::Compare(int column, const ClipRow& r, const ClipRow& s) {
  switch (column) {
    case kColNumber: {
      // Numbers compare as integers, so 9 comes before 10; text that is not a number counts as 0.
      const long long a = r.cells[kColNumber].toLongLong(), b = s.cells[kColNumber].toLongLong();
      return a < b ? -1 : a > b ? 1 : 0;
    }
    case kColDate: return r.mtimeSecs < s.mtimeSecs ? -1 : r.mtimeSecs > s.mtimeSecs ? 1 : 0;
    case kColSize: return r.sizeBytes < s.sizeBytes ? -1 : r.sizeBytes > s.sizeBytes ? 1 : 0;
    case kColTrip: return r.trip < s.trip ? -1 : r.trip > s.trip ? 1 : 0;
    case kColEvents: return r.events < s.events ? -1 : r.events > s.events ? 1 : 0;
    default:
      // Every other column compares as text in the user's locale.
      return QString::localeAwareCompare(r.cells[static_cast<size_t>(column)], s.cells[static_cast<size_t>(column)]);
  }
}

void ClipListModel::SortByColumn(int column, Qt::SortOrder order) {
  if (column < 0 || column >= kColumnCount) return;
  // Stored so that SortByDateAndNumber later sorts in the same direction.
  order_ = order;
  emit layoutAboutToBeChanged();
  std::stable_sort(rows_.begin(), rows_.end(), [&](const ClipRow& a, const ClipRow& b) {
    const int c = Compare(column, a, b);
    // Descending uses c > 0 instead of reversing, so equal rows keep their order either way.
    return order == Qt::AscendingOrder ? c < 0 : c > 0;
  });
  emit layoutChanged();
  NumberRows();
}

bool ClipListModel::IsSortedBy(int column, Qt::SortOrder order) const {
  // A column outside the table counts as sorted, as does a list of one row.
  if (column < 0 || column >= kColumnCount) return true;
  // A stable sort moves a row only past one that compares strictly before it.
  for (size_t i = 1; i < rows_.size(); ++i) {
    const int c = Compare(column, rows_[i - 1], rows_[i]);
    if (order == Qt::AscendingOrder ? c > 0 : c < 0) return false;
  }
  return true;
}

int ClipListModel::RowOfPath(const QString& path) const {
  if (path.isEmpty()) return -1;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].source.Path() == path) return static_cast<int>(i);
  return -1;
}

const source::ClipSource& ClipListModel::Source(int row) const {
  // A static empty source lets out-of-range rows return a reference that stays valid after the
  // call.
  static const source::ClipSource none;
  if (row < 0 || row >= rowCount()) return none;
  return rows_[static_cast<size_t>(row)].source;
}

void ClipListModel::RetranslateTypes(const std::function<QString(int)>& typeText) {
  // Rows with no name, such as the blank row, keep a blank type.
  for (ClipRow& r : rows_) r.cells[kColType] = r.cells[kColName].isEmpty() ? QString() : typeText(r.typeTextId);
  emit dataChanged(index(0, kColType), index(rowCount() - 1, kColType));
}

int ClipListModel::DropRows(const std::function<bool(const ClipRow&)>& gone) {
  std::vector<ClipRow> kept;
  for (const ClipRow& row : rows_)
    if (!row.cells[kColName].isEmpty() && !gone(row)) kept.push_back(row);
  // When IsEmptyList holds, its one row is not counted as dropped; five named rows with two gone
  // give 2.
  const int dropped = static_cast<int>(rows_.size() - kept.size()) - (IsEmptyList() ? 1 : 0);
  if (dropped == 0) return 0;
  // Dropping every row leaves the single blank row through SetRows.
  SetRows(std::move(kept));
  NumberRows();
  return dropped;
}

}  // namespace brivan::catalogue
