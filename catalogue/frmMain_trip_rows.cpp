// The list's Trips view. Its button sits with the category filters; checked,
// a list of the source's trips (day, start, length, clips, distance, top
// speed) shows in place of the clip rows, which stay underneath as they were:
// any filter button brings them back with their columns, order and selection.
// The trips are the grouping in hand (every clip of the source, whatever the
// filter); the distance and speed fill in as each trip's GPS is read. A double
// click or Enter on a trip plays it from its first clip; the clip rows then
// list All in date order, so the trip plays on clip after clip by the
// hand-over.
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QShortcut>
#include <QTableView>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "catalogue/trip_rows_model.h"
#include "catalogue/trip_runner.h"
#include "i18n/text_ids.h"
#include "widgets/controls.h"

namespace brivan::app {

void TfrmMain::prConnectTripRows() {
  grdTripsModel = new catalogue::TripRowsModel(this);
  // The clip list's own look, in its place.
  grdTripsTV = new QTableView(grdFilesTV->parentWidget());
  grdTripsTV->setObjectName(QStringLiteral("grdTripsTV"));
  grdTripsTV->setGeometry(grdFilesTV->geometry());
  grdTripsTV->setModel(grdTripsModel);
  for (int column = 0; column < catalogue::kTripColumnCount; ++column)
    grdTripsTV->setColumnWidth(column, catalogue::kTripColumnWidths[column]);
  grdTripsTV->verticalHeader()->hide();
  grdTripsTV->verticalHeader()->setDefaultSectionSize(grdFilesTV->verticalHeader()->defaultSectionSize());
  grdTripsTV->horizontalHeader()->setFixedHeight(grdFilesTV->horizontalHeader()->height());
  // The trips stay in start order: the days read down the list.
  grdTripsTV->horizontalHeader()->setSectionsClickable(false);
  grdTripsTV->horizontalHeader()->setHighlightSections(false);
  grdTripsTV->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdTripsTV->setSelectionMode(QAbstractItemView::SingleSelection);
  grdTripsTV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdTripsTV->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grdTripsTV->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grdTripsTV->setMouseTracking(true);
  grdTripsTV->setWordWrap(false);
  grdTripsTV->setFont(grdFilesTV->font());
  grdTripsTV->setStyleSheet(grdFilesTV->styleSheet());
  grdTripsTV->hide();
  prRelabelTripRows();

  connect(chkTrips, &QAbstractButton::clicked, this, &TfrmMain::chkTripsClick);
  // Any other filter button unchecks this one: the clip rows come back
  // before that button's own listing runs.
  connect(chkTrips, &QAbstractButton::toggled, this, [this](bool on) {
    if (!on) prShowTripRows(false);
  });
  connect(grdTripsTV, &QAbstractItemView::doubleClicked, this, [this] { grdTripsTVDblClick(); });
  // A right click on a trip: its drive saved as one front and one rear video.
  grdTripsTV->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grdTripsTV, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const int trip = grdTripsModel->TripOfRow(grdTripsTV->indexAt(at).row());
    if (trip <= 0) return;
    QMenu menu(grdTripsTV);
    menu.setObjectName(QStringLiteral("mnuTrips"));
    QAction* plain = menu.addAction(TextOf(i18n::kTextExportDrive));
    QAction* composite = menu.addAction(TextOf(i18n::kTextExportDriveComposite));
    plain->setObjectName(QStringLiteral("mnuTripsExportDrive"));
    composite->setObjectName(QStringLiteral("mnuTripsExportDriveComposite"));
    plain->setEnabled(!DriveExportRunning());
    composite->setEnabled(!DriveExportRunning());
    QAction* chosen = menu.exec(grdTripsTV->viewport()->mapToGlobal(at));
    if (chosen) prExportDrive(trip, chosen == composite);
  });
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* play = new QShortcut(QKeySequence(key), grdTripsTV, nullptr, nullptr, Qt::WidgetShortcut);
    connect(play, &QShortcut::activated, this, &TfrmMain::grdTripsTVDblClick);
  }

  // After the trips' own handlers (connected first), so the grouping in hand
  // is the one delivered.
  connect(tripRunner_, &catalogue::TripRunner::Grouped, this, [this] { prRefreshTripRows(); });
  connect(tripRunner_, &catalogue::TripRunner::TripRead, this,
          [this](int trip, std::shared_ptr<const catalogue::TripRoute> route) {
            if (route) grdTripsModel->SetFigures(trip, route->figures);
          });
}

void TfrmMain::prRelabelTripRows() {
  if (!grdTripsModel) return;
  const struct {
    int column;
    int textId;
  } headers[] = {
      {catalogue::kTripColNumber, i18n::kTextTripColumn},   {catalogue::kTripColDay, i18n::kTextTripDay},
      {catalogue::kTripColStart, i18n::kTextTripStart},     {catalogue::kTripColLength, i18n::kTextTripLength},
      {catalogue::kTripColClips, i18n::kTextTripClips},     {catalogue::kTripColDistance, i18n::kTextTripDistance},
      {catalogue::kTripColTopSpeed, i18n::kTextTripTopSpeed},
  };
  for (const auto& h : headers)
    if (const QString text = TextOf(h.textId); !text.isEmpty()) grdTripsModel->SetHeader(h.column, text);
}

void TfrmMain::prRefreshTripRows() {
  if (!grdTripsModel) return;
  const int selectedTrip = grdTripsModel->TripOfRow(grdTripsTV->currentIndex().row());
  grdTripsModel->SetListing(tripListing_, tripRoutes_);
  const int row = grdTripsModel->RowOfTrip(selectedTrip);
  if (grdTripsModel->rowCount() > 0)
    grdTripsTV->selectRow(row >= 0 ? row : 0);
}

bool TfrmMain::TripRowsShown() const { return grdTripsTV && !grdTripsTV->isHidden(); }

bool TfrmMain::TripRowsHaveFocus(const QWidget* focus) const {
  return grdTripsTV && focus && (focus == grdTripsTV || grdTripsTV->isAncestorOf(focus));
}

void TfrmMain::chkTripsClick() {
  if (TripRowsShown()) return;
  prShowTripRows(true);
  // The trip of the clip in hand is the row to start from.
  if (tripListing_) {
    const auto it = tripListing_->clipOfPath.constFind(OpenClipPath());
    if (it != tripListing_->clipOfPath.cend())
      if (const int row = grdTripsModel->RowOfTrip(tripListing_->clips[*it].trip); row >= 0)
        grdTripsTV->selectRow(row);
  }
}

void TfrmMain::prShowTripRows(bool shown) {
  if (!grdTripsTV || shown == TripRowsShown()) return;
  const bool hadFocus = TripRowsHaveFocus(QApplication::focusWidget()) ||
                        grdFilesTV == QApplication::focusWidget();
  grdTripsTV->setVisible(shown);
  grdFilesTV->setVisible(!shown);
  if (hadFocus || shown) (shown ? grdTripsTV : grdFilesTV)->setFocus();
}

void TfrmMain::grdTripsTVDblClick() {
  const QString first = grdTripsModel->FirstClipPath(grdTripsTV->currentIndex().row());
  if (first.isEmpty()) return;
  // The trip plays on by the hand-over, which takes the list's next row: the
  // rows under the trips list show every clip (a filter hides part of a
  // drive) in date order, the order the camera wrote them in.
  if (!gstrSelectedRadioButton.isEmpty() && gstrSelectedRadioButton != QLatin1String("ALL"))
    prCategoryClick(QStringLiteral("ALL"));
  if (!grdFilesModel->IsSortedBy(catalogue::kColDate, Qt::AscendingOrder))
    prSortFileGrid(catalogue::kColDate, Qt::AscendingOrder);
  const int row = grdFilesModel->RowOfPath(first);
  if (row < 0) return;
  GridSelectRow(row + 1);
  if (prOpenSelectedRow(false)) prResumeAfterOpening();
}

}  // namespace brivan::app
