// The list's Trips view: one row per trip of the source, in start order, with
// its day (shown on the first trip of each day only, so the day reads as a
// heading of the trips under it), start, length, clips, distance and top
// speed. The distance and speed stay empty until the trip's GPS has been read
// and fill in row by row. Qt Core only, shared by the window and its tests.
#pragma once

#include <QAbstractTableModel>
#include <QLocale>
#include <QString>
#include <array>
#include <memory>
#include <vector>

#include "catalogue/trip_runner.h"
#include "catalogue/trips.h"

namespace brivan::catalogue {

enum TripRowColumn {
  kTripColNumber = 0,  // the trip's number, as the clip list's trip column shows it
  kTripColDay = 1,
  kTripColStart = 2,
  kTripColLength = 3,
  kTripColClips = 4,
  kTripColDistance = 5,
  kTripColTopSpeed = 6,
  kTripColumnCount = 7
};

// Widths in the list's 470 pixels beside its scroll bar: "2024-05-31",
// "1,234.5 km" and "999 km/h" in the list's 12 px and the selected row's
// bold 11 px, and the headers of all three languages.
inline constexpr int kTripColumnWidths[kTripColumnCount] = {38, 84, 66, 64, 46, 86, 84};

// "H:MM:SS" of a length, to the nearest second.
QString TripLengthText(int64_t us);

struct TripRow {
  int trip = 0;  // its number from 1
  std::array<QString, kTripColumnCount> cells;
};

// The rows of `listing`'s trips in start order; `routes[trip - 1]` (when there
// and not null) gives a trip's distance and top speed.
std::vector<TripRow> MakeTripRows(const TripListing& listing,
                                  const std::vector<std::shared_ptr<const TripRoute>>& routes, const QLocale& locale);

class TripRowsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TripRowsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Replaces every row by the trips of `listing` (none for null).
  void SetListing(std::shared_ptr<const TripListing> listing,
                  const std::vector<std::shared_ptr<const TripRoute>>& routes);
  // The trip numbered `trip` was read: its distance and top speed show.
  void SetFigures(int trip, const TripFigures& figures);

  // The trip on row `row` (0-based); 0 for none.
  int TripOfRow(int row) const;
  // The row (0-based) of the trip numbered `trip`; -1 when none.
  int RowOfTrip(int trip) const;
  // The first clip of the trip on row `row`; empty for none.
  QString FirstClipPath(int row) const;
  QString Cell(int row, int column) const;

  void SetHeader(int column, const QString& text);
  // Numbers in the distance column follow this locale (the system's).
  void SetLocale(const QLocale& locale) { locale_ = locale; }

 private:
  std::shared_ptr<const TripListing> listing_;
  std::vector<TripRow> rows_;
  std::array<QString, kTripColumnCount> headers_;
  QLocale locale_;
};

}  // namespace brivan::catalogue
