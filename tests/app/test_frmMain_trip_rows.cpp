// The list's Trips view on the sample card, through its button and the rows
// as the user meets them: a row per trip as brivan-cli trips tells them, the
// figures filling in, a double click (or Enter) that plays the trip from its
// first clip and on into the next, and the filter buttons that bring the clip
// rows back as they were.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "catalogue/trip_rows_model.h"
#include "playback/camera_pair.h"
#include "widgets/controls.h"
#include "modal_watch.h"
#include "shown_window.h"
#include "user_input.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
namespace cat = brivan::catalogue;

namespace {

const QString kCard = QStringLiteral(BRIVAN_TESTCARD_DIR "/");

class TripsView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo(kCard + "Normal").isDir()) GTEST_SKIP() << "no sample card";
    w_ = ShownEnglishWindow(exe_);
    w_->prUseDiskSource(kCard);
    // The card's first clip opens on its own; the grouping follows the listing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::FDuration(*w_) > 0; }, 10000));
  }
  void TearDown() override {
    if (w_) w_->cameras->Stop(true);
  }
  // A click on a filter button where the window shows it.
  void Click(QWidget* button) {
    QWidget* hit = ClickAt(w_.get(), CentreIn(w_.get(), button));
    ASSERT_TRUE(hit == button || (hit && button->isAncestorOf(hit))) << button->objectName().toStdString();
  }
  QStringList TripRowCells(int row) const {
    QStringList cells;
    for (int column = 0; column < cat::kTripColumnCount; ++column) cells << w_->grdTripsModel->Cell(row, column);
    return cells;
  }
  bool FiguresRead() const {
    const int rows = w_->grdTripsModel->rowCount();
    for (int row = 0; row < rows; ++row)
      if (w_->grdTripsModel->Cell(row, cat::kTripColTopSpeed).isEmpty()) return false;
    return rows > 0;
  }
  // The centre of a trip row's cell, in the list's viewport.
  QPoint RowPoint(int row) const {
    return w_->grdTripsTV->visualRect(w_->grdTripsModel->index(row, cat::kTripColStart)).center();
  }
  QStringList ClipNames() const {
    QStringList names;
    for (int row = 1; row < w_->GridRowCount(); ++row) names << w_->GridCell(cat::kColName, row);
    return names;
  }

  QTemporaryDir exe_;
  ModalWatch modal_;
  std::unique_ptr<TfrmMain> w_;
};

// brivan-cli trips' lines: trip, start, end, clips, distance_m, max_kmh.
QList<QStringList> CliTrips() {
  QProcess cli;
  cli.start(QStringLiteral(BRIVAN_CLI), {"trips", "--gap", "60", kCard});
  if (!cli.waitForFinished(60000) || cli.exitCode() != 0) return {};
  QList<QStringList> trips;
  for (const QString& line : QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    trips << line.split('\t');
  return trips;
}

}  // namespace

TEST_F(TripsView, ARowPerTripAsTheCommandLineToolTellsThem) {
  EXPECT_TRUE(w_->grdFilesTV->isVisible());
  EXPECT_FALSE(w_->grdTripsTV->isVisible());
  Click(w_->chkTrips);
  EXPECT_TRUE(w_->chkTrips->isChecked());
  EXPECT_FALSE(w_->chkAll->isChecked());
  EXPECT_TRUE(w_->grdTripsTV->isVisible());
  EXPECT_FALSE(w_->grdFilesTV->isVisible());
  EXPECT_EQ(w_->grdTripsTV->geometry(), w_->grdFilesTV->geometry());
  // The rows fill while the list stays usable; the figures follow trip by trip.
  ASSERT_TRUE(QTest::qWaitFor([&] { return FiguresRead(); }, 30000)) << TripRowCells(0).join(' ').toStdString();

  const QList<QStringList> cli = CliTrips();
  ASSERT_EQ(cli.size(), 3);
  ASSERT_EQ(w_->grdTripsModel->rowCount(), cli.size());
  for (int row = 0; row < cli.size(); ++row) {
    const QStringList& t = cli[row];
    ASSERT_EQ(t.size(), 6);
    const QDateTime start = QDateTime::fromString(t[1], Qt::ISODate);
    const QDateTime end = QDateTime::fromString(t[2], Qt::ISODate);
    const qint64 secs = start.secsTo(end);
    const QString length =
        QString::asprintf("%lld:%02lld:%02lld", secs / 3600, secs / 60 % 60, secs % 60);
    // The card was filmed on one day: it heads the first trip only.
    const QStringList expected = {t[0],   row == 0 ? t[1].left(10) : QString(),
                                  t[1].mid(11), length, t[3],
                                  QString::number(t[4].toDouble() / 1000.0, 'f', 1) + " km", t[5] + " km/h"};
    EXPECT_EQ(TripRowCells(row), expected) << row;
  }
  // The drive as the clip list's trip tooltip tells it.
  EXPECT_EQ(TripRowCells(0), QStringList({"1", "2024-05-31", "12:34:00", "0:01:10", "7", "0.9 km", "80 km/h"}));

  // Every column lies whole inside the list, under its header.
  QTableView* list = w_->grdTripsTV;
  int right = 0;
  for (int column = 0; column < cat::kTripColumnCount; ++column) right += list->columnWidth(column);
  EXPECT_LE(right, list->viewport()->width());
  const auto headers = [&] {
    QStringList out;
    for (int column = 0; column < cat::kTripColumnCount; ++column)
      out << w_->grdTripsModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return out;
  };
  EXPECT_EQ(headers(), QStringList({"Trip", "Day", "Start", "Length", "Clips", "Distance", "Top speed"}));
  const struct {
    void (TfrmMain::*choose)();
    const char* button;
    QStringList headers;
  } languages[] = {
      {&TfrmMain::mnuJapClick, "走行一覧", {"走行", "日付", "開始", "長さ", "クリップ", "距離", "最高速度"}},
      {&TfrmMain::mnuKorClick, "주행 목록", {"주행", "날짜", "시작", "길이", "클립", "거리", "최고 속도"}},
      {&TfrmMain::mnuEngClick, "Trips", {"Trip", "Day", "Start", "Length", "Clips", "Distance", "Top speed"}},
  };
  for (const auto& l : languages) {
    (w_.get()->*l.choose)();
    EXPECT_EQ(w_->chkTrips->text(), QString::fromUtf8(l.button));
    EXPECT_EQ(headers(), l.headers);
  }
  EXPECT_TRUE(modal_.texts().isEmpty());
}

// Whatever the list showed before, a trip row plays its trip from the first
// clip, both cameras, and the trip plays on into its next clip; Enter does
// what the double click does.
TEST_F(TripsView, ADoubleClickOrEnterPlaysTheTripFromItsStart) {
  const auto sortBySize = [&] {
    ClickHeader(w_->grdFilesTV->horizontalHeader(), cat::kColSize);
    ClickHeader(w_->grdFilesTV->horizontalHeader(), cat::kColSize);
  };
  const struct {
    brivan::widgets::OfficeRadioButton* TfrmMain::*before;
    bool sorted;  // the clip rows were sorted by size first
    bool byEnter;
    int trip;
    QString first, next;  // next: the clip the trip plays on into (none: one clip)
  } cases[] = {
      // An Emergency clip of the drive was listed: the drive starts in Normal.
      {&TfrmMain::chkEvent, false, false, 1, kCard + "Normal/FILE240531_123400.AVI",
       kCard + "Normal/FILE240531_123410.AVI"},
      {&TfrmMain::chkAll, false, true, 2, kCard + "Parking/PARK240531_123710.AVI", QString()},
      // All in the order of the clips' sizes: the drive still plays on.
      {&TfrmMain::chkAll, true, false, 1, kCard + "Normal/FILE240531_123400.AVI",
       kCard + "Normal/FILE240531_123410.AVI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trip);
    Click(w_.get()->*c.before);
    if (c.sorted) sortBySize();
    Click(w_->chkTrips);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_->grdTripsModel->rowCount() == 3; }, 30000));
    QTableView* list = w_->grdTripsTV;
    const int row = w_->grdTripsModel->RowOfTrip(c.trip);
    if (c.byEnter) {
      // Down moves through the trips, as it does through the clips.
      ASSERT_GE(row, 1);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowPoint(row - 1));
      QTest::keyClick(list, Qt::Key_Down);
      ASSERT_EQ(list->currentIndex().row(), row);
      QTest::keyClick(list, Qt::Key_Return);
    } else {
      DoubleClick(list->viewport(), RowPoint(row));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_->OpenClipPath() == c.first && w_->PlayersPlaying(); }, 10000))
        << w_->OpenClipPath().toStdString();
    EXPECT_EQ(WindowProbe::gstrFrontFile(*w_), c.first);
    EXPECT_TRUE(w_->cameras->HasRear());
    // It plays: the picture moves on, and the view stays on the trips.
    const int64_t at = w_->cameras->CurrentPos();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w_->cameras->CurrentPos() > at + 500000; }, 5000));
    EXPECT_TRUE(w_->grdTripsTV->isVisible());
    EXPECT_EQ(list->currentIndex().row(), row);
    if (!c.next.isEmpty()) {
      const int handovers = WindowProbe::handoverCount(*w_);
      ASSERT_TRUE(QTest::qWaitFor([&] { return w_->OpenClipPath() == c.next; }, 30000))
          << w_->OpenClipPath().toStdString();
      EXPECT_EQ(WindowProbe::handoverCount(*w_), handovers + 1);
      EXPECT_TRUE(w_->PlayersPlaying());
    }
    w_->btnStopClick();
  }
  EXPECT_TRUE(modal_.texts().isEmpty()) << modal_.texts().join('\n').toStdString();
}

// Leaving the Trips view by a filter button shows that filter's clip rows
// with the clip list's columns; All gives back the rows as they were.
TEST_F(TripsView, TheFilterButtonsBringTheClipRowsBack) {
  QTableView* clips = w_->grdFilesTV;
  // The user's own order and selection in All.
  ClickHeader(clips->horizontalHeader(), cat::kColSize);
  w_->GridSelectRow(4);
  const QStringList names = ClipNames();
  const QString selected = w_->GridCell(cat::kColName, 4);
  const auto columns = [&] {
    QStringList out;
    for (int column = 0; column < cat::kColumnCount; ++column)
      out << QString("%1:%2:%3:%4")
                 .arg(w_->grdFilesModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString())
                 .arg(clips->columnViewportPosition(column))
                 .arg(clips->columnWidth(column))
                 .arg(clips->isColumnHidden(column));
    return out;
  };
  const QStringList shape = columns();
  const int sortedBy = clips->horizontalHeader()->sortIndicatorSection();
  const Qt::SortOrder order = clips->horizontalHeader()->sortIndicatorOrder();

  Click(w_->chkTrips);
  ASSERT_TRUE(w_->grdTripsTV->isVisible());
  Click(w_->chkAll);
  EXPECT_TRUE(w_->chkAll->isChecked());
  EXPECT_FALSE(w_->grdTripsTV->isVisible());
  EXPECT_TRUE(clips->isVisible());
  EXPECT_EQ(ClipNames(), names);
  EXPECT_EQ(w_->GridCell(cat::kColName, w_->GridSelectedRow()), selected);
  EXPECT_EQ(columns(), shape);
  EXPECT_EQ(clips->horizontalHeader()->sortIndicatorSection(), sortedBy);
  EXPECT_EQ(clips->horizontalHeader()->sortIndicatorOrder(), order);
  // A double click there opens a clip, as it always has.
  DoubleClick(clips->viewport(), clips->visualRect(w_->grdFilesModel->index(1, cat::kColName)).center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return w_->OpenClipPath() == w_->GridCell(cat::kColPath, 2); }, 10000));

  // Another filter from the Trips view lists its own clips.
  Click(w_->chkTrips);
  Click(w_->chkEvent);
  EXPECT_FALSE(w_->grdTripsTV->isVisible());
  EXPECT_EQ(ClipNames(), QStringList({"EMER240531_123420.AVI", "EMER240531_123500.AVI"}));
  EXPECT_EQ(columns(), shape);
  EXPECT_TRUE(modal_.texts().isEmpty());
}
