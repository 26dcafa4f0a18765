// The Trips view's rows: the trips of a listing, a day shown once, figures
// filled in as each trip's GPS arrives.
#include "catalogue/trip_rows_model.h"

#include <algorithm>

namespace brivan::catalogue {

namespace {

constexpr int64_t kUsPerSecond = 1'000'000;

QString DistanceText(const TripFigures& f, const QLocale& locale) {
  // Metres are shown as kilometres to one decimal, with the locale's separators: 12,340 m gives
  // "12.3 km".
  return locale.toString(f.distanceM / 1000.0, 'f', 1) + QStringLiteral(" km");
}

QString TopSpeedText(const TripFigures& f) { return QStringLiteral("%1 km/h").arg(f.maxKmh); }

}  // namespace

QString TripLengthText(int64_t us) {
  // Rounds to the nearest second, halves up, and treats a negative length as zero: 3,725,600,000
  // µs gives 3,726 s, shown as "1:02:06". Hours are neither padded nor capped.
  const int64_t secs = std::max<int64_t>(0, (us + kUsPerSecond / 2) / kUsPerSecond);
  return QStringLiteral("%1:%2:%3")
      .arg(secs / 3600)
      .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

std::vector<TripRow> MakeTripRows(const TripListing& listing,
                                  const std::vector<std::shared_ptr<const TripRoute>>& routes, const QLocale& locale) {
  std::vector<TripRow> rows;
  rows.reserve(listing.trips.size());
  QString lastDay;
  for (const Trip& t : listing.trips) {
    TripRow r;
    r.trip = t.number;
    const QString start = CameraTimeText(t.startUs);  // "YYYY-MM-DDTHH:MM:SS"
    // The first ten characters of the camera time are the date; mid(11) below skips the 'T' and
    // leaves the time of day.
    const QString day = start.left(10);
    r.cells[kTripColNumber] = QString::number(t.number);
    // The trips come in start order: a day's trips follow each other, and
    // the day heads the first of them.
    if (day != lastDay) r.cells[kTripColDay] = day;
    lastDay = day;
    r.cells[kTripColStart] = start.mid(11);
    r.cells[kTripColLength] = TripLengthText(t.DurationUs());
    r.cells[kTripColClips] = QString::number(t.clips.size());
    // Routes are indexed by trip number minus one. A missing or null route leaves distance and top
    // speed empty until SetFigures fills them.
    const size_t i = static_cast<size_t>(t.number - 1);
    if (t.number >= 1 && i < routes.size() && routes[i]) {
      r.cells[kTripColDistance] = DistanceText(routes[i]->figures, locale);
      r.cells[kTripColTopSpeed] = TopSpeedText(routes[i]->figures);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

TripRowsModel::TripRowsModel(QObject* parent) : QAbstractTableModel(parent) {
  headers_ = {QStringLiteral("Trip"),   QStringLiteral("Day"),      QStringLiteral("Start"),
              QStringLiteral("Length"), QStringLiteral("Clips"),    QStringLiteral("Distance"),
              QStringLiteral("Top speed")};
}

int TripRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TripRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kTripColumnCount; }

QVariant TripRowsModel::data(const QModelIndex& index, int role) const {
  // Rows and columns beyond the model answer nothing, for every role.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kTripColumnCount) return {};
  switch (role) {
    case Qt::DisplayRole: return Cell(index.row(), index.column());
    case Qt::TextAlignmentRole:
      switch (index.column()) {
        case kTripColDistance:
        // The two figure columns are right-aligned and every other column is centred.
        case kTripColTopSpeed: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default: return QVariant::fromValue(Qt::AlignCenter);
      }
    default: return {};
  }
}

QVariant TripRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kTripColumnCount) return {};
  if (role == Qt::DisplayRole) return headers_[static_cast<size_t>(section)];
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
  return {};
}

void TripRowsModel::SetListing(std::shared_ptr<const TripListing> listing,
                               const std::vector<std::shared_ptr<const TripRoute>>& routes) {
  // The whole table is reset, since the row count and every cell may change; a null listing leaves
  // it empty.
  beginResetModel();
  listing_ = std::move(listing);
  rows_ = listing_ ? MakeTripRows(*listing_, routes, locale_) : std::vector<TripRow>{};
  endResetModel();
}

void TripRowsModel::SetFigures(int trip, const TripFigures& figures) {
  // A trip number with no row is ignored.
  const int row = RowOfTrip(trip);
  if (row < 0) return;
  TripRow& r = rows_[static_cast<size_t>(row)];
  r.cells[kTripColDistance] = DistanceText(figures, locale_);
  r.cells[kTripColTopSpeed] = TopSpeedText(figures);
  // Only the distance and top-speed cells of that row are announced as changed.
  emit dataChanged(index(row, kTripColDistance), index(row, kTripColTopSpeed), {Qt::DisplayRole});
}

int TripRowsModel::TripOfRow(int row) const {
  // An out-of-range row gives 0, a number no trip has, since numbering starts at 1.
  return row < 0 || row >= rowCount() ? 0 : rows_[static_cast<size_t>(row)].trip;
}

int TripRowsModel::RowOfTrip(int trip) const {
  // This is a linear search over the rows; the first row with that number wins.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].trip == trip) return static_cast<int>(i);
  return -1;
}

QString TripRowsModel::FirstClipPath(int row) const {
  const int trip = TripOfRow(row);
  // The listing's trips are looked up at number minus one, which matches because GroupTrips
  // numbers them 1, 2, … in vector order.
  if (!listing_ || trip < 1 || static_cast<size_t>(trip) > listing_->trips.size()) return QString();
  const Trip& t = listing_->trips[static_cast<size_t>(trip - 1)];
  // A trip with no clips, or whose first clip index lies beyond the listing, gives an empty path.
  if (t.clips.empty() || t.clips.front() >= listing_->clips.size()) return QString();
  return listing_->clips[t.clips.front()].file.path;
}

QString TripRowsModel::Cell(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kTripColumnCount) return QString();
  return rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
}

void TripRowsModel::SetHeader(int column, const QString& text) {
  if (column < 0 || column >= kTripColumnCount) return;
  headers_[static_cast<size_t>(column)] = text;
  // Only the changed column is announced to the views.
  emit headerDataChanged(Qt::Horizontal, column, column);
}

}  // namespace brivan::catalogue
