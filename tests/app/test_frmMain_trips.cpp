// The clip list's trip column on the sample card: the numbers of its drive and
// its two parked stretches, a wider gap that joins them, the tooltip of a
// trip at the cell under the mouse, sorting by trip, the column's place, and
// a clip that keeps its drive whichever category the list shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include "app/frmMain.h"
#include "playback/camera_pair.h"
#include "catalogue/clip_list_model.h"
#include "widgets/controls.h"
#include "modal_watch.h"
#include "shown_window.h"
#include "user_input.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
namespace cat = brivan::catalogue;

namespace {

const QString kCard = QStringLiteral(BRIVAN_TESTCARD_DIR "/");

class TripColumn : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo(kCard + "Normal").isDir()) GTEST_SKIP() << "no sample card";
  }
  void TearDown() override {
    if (!w_) return;
    w_->cameras->Stop(true);
  }
  void Open(const char* settings = nullptr) {
    if (settings) {
      QDir().mkpath(exe_.path() + "/env");
      QFile ini(exe_.path() + "/env/conf.ini");
      ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
      ini.write(settings);
    }
    w_ = ShownEnglishWindow(exe_);
    w_->prUseDiskSource(kCard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->TripsRunning() && !TripOf("FILE240531_123400.AVI").isEmpty(); },
                                30000));
  }
  int RowOf(const QString& name) const {
    for (int row = 1; row < w_->GridRowCount(); ++row)
      if (w_->GridCell(cat::kColName, row) == name) return row;
    return 0;
  }
  QString TripOf(const QString& name) const { return w_->GridCell(cat::kColTrip, RowOf(name)); }
  // The tooltip the list shows with the mouse resting on a cell.
  QString TooltipAt(int row, int column) {
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000)) return "<tooltip stays>";
    QTableView* list = w_->grdFilesTV;
    const QPoint at = list->visualRect(w_->grdFilesModel->index(row - 1, column)).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }

  QTemporaryDir exe_;
  ModalWatch modal_;
  std::unique_ptr<TfrmMain> w_;
};

}  // namespace

TEST_F(TripColumn, ShowsTheTripsOfTheCardAndAGapSplitsThem) {
  const struct {
    const char* settings;
    const char* firstPark;
    const char* secondPark;
  } cases[] = {
      // A minute between clips: the drive, then two parked stretches 5 minutes apart.
      {nullptr, "2", "3"},
      // Five minutes and more: the parked stretches are one; a drive never
      // takes a Parking clip in.
      {"[CONF]\r\nTRIPGAP=300\r\n", "2", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings ? c.settings : "default gap");
    Open(c.settings);
    for (const char* name : {"FILE240531_123400.AVI", "FILE240531_123410.AVI", "EMER240531_123420.AVI",
                             "FILE240531_123430.avi", "MANU240531_123440.MOV", "FILE240531_123450.AVI",
                             "EMER240531_123500.AVI"})
      EXPECT_EQ(TripOf(name), "1") << name;
    EXPECT_EQ(TripOf("PARK240531_123710.AVI"), c.firstPark);
    EXPECT_EQ(TripOf("PARK240531_124220.AVI"), c.secondPark);
    TearDown();
    w_.reset();
  }
}

TEST_F(TripColumn, TooltipTellsTheTripsStartLengthDistanceAndTopSpeed) {
  Open();
  EXPECT_EQ(w_->grdFilesModel->headerData(cat::kColTrip, Qt::Horizontal, Qt::DisplayRole).toString(), "Trip");
  // The drive: 70 fixes over about 931 m at up to 80 km/h.
  EXPECT_EQ(TooltipAt(RowOf("EMER240531_123420.AVI"), cat::kColTrip),
            "Trip 1 from 2024-05-31 12:34:00, 0:01:10 long, clips: 7, 0.9 km, highest speed 80 km/h");
  EXPECT_EQ(TooltipAt(RowOf("PARK240531_124220.AVI"), cat::kColTrip),
            "Trip 3 from 2024-05-31 12:42:20, 0:00:10 long, clips: 1, 0.0 km, highest speed 1 km/h");
  // The other columns keep their own tooltip (none for a whole clip).
  EXPECT_EQ(TooltipAt(RowOf("EMER240531_123420.AVI"), cat::kColName), "");

  // In another language at once.
  w_->mnuJapClick();
  EXPECT_EQ(w_->grdFilesModel->headerData(cat::kColTrip, Qt::Horizontal, Qt::DisplayRole).toString(), "走行");
  EXPECT_TRUE(TooltipAt(RowOf("FILE240531_123400.AVI"), cat::kColTrip).startsWith("走行 1：2024-05-31 12:34:00 開始、長さ 0:01:10、クリップ 7 本"));
}

TEST_F(TripColumn, SitsBesideTheTypeInSightAndSortsByTripKeepingTheSelection) {
  Open();
  QTableView* list = w_->grdFilesTV;
  // Every shown column, the trip's last, lies whole inside the list.
  int right = 0;
  for (int column : {cat::kColNumber, cat::kColName, cat::kColDate, cat::kColSize, cat::kColType, cat::kColTrip}) {
    EXPECT_EQ(list->columnViewportPosition(column), right) << column;
    right += list->columnWidth(column);
  }
  EXPECT_LE(right, list->viewport()->width());
  EXPECT_TRUE(list->isColumnHidden(cat::kColPath));

  w_->GridSelectRow(RowOf("PARK240531_123710.AVI"));
  const auto trips = [&] {
    QStringList out;
    for (int row = 1; row < w_->GridRowCount(); ++row) out << w_->GridCell(cat::kColTrip, row);
    return out;
  };
  // The list is in date order, which is trip order: the first click reverses it.
  ClickHeader(list->horizontalHeader(), cat::kColTrip);
  EXPECT_EQ(trips(), QStringList({"3", "2", "1", "1", "1", "1", "1", "1", "1"}));
  EXPECT_EQ(w_->GridCell(cat::kColName, w_->GridSelectedRow()), "PARK240531_123710.AVI");
  EXPECT_EQ(w_->GridCell(cat::kColNumber, 1), "1");
  ClickHeader(list->horizontalHeader(), cat::kColTrip);
  EXPECT_EQ(trips(), QStringList({"1", "1", "1", "1", "1", "1", "1", "2", "3"}));
  EXPECT_EQ(w_->GridCell(cat::kColName, w_->GridSelectedRow()), "PARK240531_123710.AVI");
}

// The camera cuts an Emergency clip out of the drive into a folder of its own;
// listed by category it is still part of that drive: the same trip number,
// the whole drive in the tooltip, and the Emergency clip after it in the list
// is not taken for the next clip of its drive.
TEST_F(TripColumn, AClipKeepsItsDriveWhicheverCategoryTheListShows) {
  Open();
  const QString drive = "Trip 1 from 2024-05-31 12:34:00, 0:01:10 long, clips: 7, 0.9 km, highest speed 80 km/h";
  ASSERT_TRUE(QTest::qWaitFor([&] { return TooltipAt(RowOf("EMER240531_123420.AVI"), cat::kColTrip) == drive; }, 30000));
  const auto listed = [&] {
    QStringList names;
    for (int row = 1; row < w_->GridRowCount(); ++row) names << w_->GridCell(cat::kColName, row);
    return names;
  };
  const struct {
    brivan::widgets::OfficeRadioButton* TfrmMain::*button;
    QStringList names;
    QStringList trips;
  } views[] = {
      {&TfrmMain::chkEvent, {"EMER240531_123420.AVI", "EMER240531_123500.AVI"}, {"1", "1"}},
      {&TfrmMain::chkParking, {"PARK240531_123710.AVI", "PARK240531_124220.AVI"}, {"2", "3"}},
      {&TfrmMain::chkManual, {"MANU240531_123440.MOV"}, {"1"}},
      {&TfrmMain::chkNormal,
       {"FILE240531_123400.AVI", "FILE240531_123410.AVI", "FILE240531_123430.avi", "FILE240531_123450.AVI"},
       {"1", "1", "1", "1"}},
      {&TfrmMain::chkAll, {}, {"1", "1", "1", "1", "1", "1", "1", "2", "3"}},
  };
  for (const auto& v : views) {
    QWidget* button = w_.get()->*v.button;
    SCOPED_TRACE(button->objectName().toStdString());
    QWidget* hit = ClickAt(w_.get(), CentreIn(w_.get(), button));
    ASSERT_TRUE(hit == button || button->isAncestorOf(hit));
    if (!v.names.isEmpty()) {
      EXPECT_EQ(listed(), v.names);
    }
    const auto trips = [&] {
      QStringList out;
      for (int row = 1; row < w_->GridRowCount(); ++row) out << w_->GridCell(cat::kColTrip, row);
      return out;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w_->TripsRunning() && trips() == v.trips; }, 30000))
        << trips().join(' ').toStdString();
    for (const char* name : {"EMER240531_123420.AVI", "FILE240531_123450.AVI"}) {
      if (const int row = RowOf(name)) {
        EXPECT_EQ(TooltipAt(row, cat::kColTrip), drive) << name;
      }
    }
  }

  // The Emergency list: the first clip plays to its end. Its drive goes on
  // in the Normal folder, so the next row is not opened ahead and handed
  // over as if it followed on: the list's step opens it after its pause.
  QWidget* hit = ClickAt(w_.get(), CentreIn(w_.get(), w_->chkEvent));
  ASSERT_TRUE(hit == w_->chkEvent || w_->chkEvent->isAncestorOf(hit));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->TripsRunning() && TripOf("EMER240531_123420.AVI") == "1"; }, 30000));
  w_->GridSelectRow(RowOf("EMER240531_123420.AVI"));
  w_->grdFilesTVDblClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::FDuration(*w_) > 0; }, 10000));
  w_->btnPlayClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->OpenClipPath() == kCard + "Emergency/EMER240531_123500.AVI"; }, 30000))
      << w_->OpenClipPath().toStdString();
  EXPECT_EQ(WindowProbe::handoverCount(*w_), 0);
  EXPECT_TRUE(modal_.texts().isEmpty());
}
