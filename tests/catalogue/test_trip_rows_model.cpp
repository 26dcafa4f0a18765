// The Trips view's rows: a day shown on its first trip only, the start and
// length of each trip, the figures empty until the trip's GPS is read and
// then filled on that trip's row alone.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "catalogue/trip_rows_model.h"

using namespace brivan::catalogue;

namespace {

constexpr int64_t kSec = 1'000'000;
// 2024-05-31 00:00:00 on the camera clock.
constexpr int64_t kMay31 = int64_t{1717113600} * kSec;

// A listing of trips [start, end) in seconds from kMay31, with `clips` clips each.
std::shared_ptr<TripListing> Listing(std::initializer_list<std::pair<int64_t, int64_t>> spans, int clipsEach) {
  auto l = std::make_shared<TripListing>();
  for (const auto& [start, end] : spans) {
    Trip t;
    t.number = static_cast<int>(l->trips.size()) + 1;
    t.startUs = kMay31 + start * kSec;
    t.endUs = kMay31 + end * kSec;
    for (int c = 0; c < clipsEach; ++c) {
      TripClip clip;
      clip.file.path = QStringLiteral("/card/T%1_C%2.AVI").arg(t.number).arg(c);
      clip.trip = t.number;
      t.clips.push_back(l->clips.size());
      l->clips.push_back(clip);
    }
    l->trips.push_back(t);
  }
  return l;
}

QStringList Column(const TripRowsModel& m, int column) {
  QStringList out;
  for (int r = 0; r < m.rowCount(); ++r) out << m.Cell(r, column);
  return out;
}

}  // namespace

TEST(TripRows, ADayHeadsItsFirstTripAndEachRowTellsStartLengthClips) {
  TripRowsModel m;
  m.SetLocale(QLocale::c());
  // Two drives on the 31st, the second on into the 1st; two on the 1st, the
  // last over an hour long.
  m.SetListing(Listing({{8 * 3600, 8 * 3600 + 70}, {23 * 3600 + 59 * 60, 24 * 3600 + 30},
                        {24 * 3600 + 45, 24 * 3600 + 600}, {43 * 3600, 44 * 3600 + 61}},
                       2),
               {});
  EXPECT_EQ(m.columnCount(), kTripColumnCount);
  EXPECT_EQ(Column(m, kTripColNumber), QStringList({"1", "2", "3", "4"}));
  // A drive over midnight belongs to the day it started on.
  EXPECT_EQ(Column(m, kTripColDay), QStringList({"2024-05-31", "", "2024-06-01", ""}));
  EXPECT_EQ(Column(m, kTripColStart), QStringList({"08:00:00", "23:59:00", "00:00:45", "19:00:00"}));
  EXPECT_EQ(Column(m, kTripColLength), QStringList({"0:01:10", "0:01:30", "0:09:15", "1:01:01"}));
  EXPECT_EQ(Column(m, kTripColClips), QStringList({"2", "2", "2", "2"}));
  EXPECT_EQ(Column(m, kTripColDistance), QStringList({"", "", "", ""}));
  EXPECT_EQ(m.FirstClipPath(2), "/card/T3_C0.AVI");
  EXPECT_EQ(m.FirstClipPath(4), "");
  EXPECT_EQ(m.RowOfTrip(4), 3);
  EXPECT_EQ(m.TripOfRow(-1), 0);
}

TEST(TripRows, FiguresFillTheirTripsRowAloneAsTheyArrive) {
  TripRowsModel m;
  m.SetLocale(QLocale::c());
  auto listing = Listing({{0, 60}, {600, 700}, {1200, 1300}}, 1);
  // The first trip was read before the listing reached the view.
  std::vector<std::shared_ptr<const TripRoute>> routes(3);
  auto first = std::make_shared<TripRoute>();
  first->figures.distanceM = 931.4;
  first->figures.maxKmh = 80;
  routes[0] = first;
  m.SetListing(listing, routes);
  EXPECT_EQ(Column(m, kTripColDistance), QStringList({"0.9 km", "", ""}));
  EXPECT_EQ(Column(m, kTripColTopSpeed), QStringList({"80 km/h", "", ""}));

  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
  TripFigures third;
  third.distanceM = 12345.6;
  third.maxKmh = 112;
  m.SetFigures(3, third);
  m.SetFigures(9, third);  // a trip of an earlier grouping: nothing
  EXPECT_EQ(Column(m, kTripColDistance), QStringList({"0.9 km", "", "12.3 km"}));
  EXPECT_EQ(Column(m, kTripColTopSpeed), QStringList({"80 km/h", "", "112 km/h"}));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
  EXPECT_EQ(reset.count(), 0);

  // No grouping (a new source on its way): no rows.
  m.SetListing(nullptr, {});
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(m.FirstClipPath(0), "");
}

TEST(TripRows, LengthRoundsToTheSecond) {
  const struct {
    int64_t us;
    const char* text;
  } cases[] = {{0, "0:00:00"}, {499'999, "0:00:00"}, {500'000, "0:00:01"}, {59 * kSec + 600'000, "0:01:00"},
               {10 * 3600 * kSec, "10:00:00"}, {-kSec, "0:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(TripLengthText(c.us), c.text) << c.us;
}
