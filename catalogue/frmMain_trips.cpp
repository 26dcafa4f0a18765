// The listed clips as trips. Each listing is grouped on a thread of its own
// ([CONF] TRIPGAP), the trip column and its tooltip fill when the grouping
// arrives, and each trip's GPS (distance, highest speed, route) follows one
// trip at a time, the open clip's trip first. The map shows the open clip's
// whole trip; a click on that route opens the clip of the nearest fix at its
// second.
#include <QLocale>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "catalogue/trip_runner.h"
#include "catalogue/trips.h"
#include "i18n/text_ids.h"

namespace brivan::app {

namespace {

constexpr int64_t kUsPerSecond = 1'000'000;

// "H:MM:SS" of a trip's length.
QString DurationText(int64_t us) {
  const int64_t secs = std::max<int64_t>(0, (us + kUsPerSecond / 2) / kUsPerSecond);
  return QStringLiteral("%1:%2:%3")
      .arg(secs / 3600)
      .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

void TfrmMain::prConnectTrips() {
  tripRunner_ = new catalogue::TripRunner(this);
  connect(tripRunner_, &catalogue::TripRunner::Grouped, this,
          [this](std::shared_ptr<const catalogue::TripListing> listing) {
            tripListing_ = std::move(listing);
            tripRoutes_.assign(tripListing_->trips.size(), nullptr);
            // Numbers of an earlier grouping may name other trips now.
            prClearTripRoute();
            const catalogue::TripListing& l = *tripListing_;
            grdFilesModel->SetTrips([&l](const QString& path) {
              const auto it = l.clipOfPath.constFind(path);
              return it == l.clipOfPath.cend() ? 0 : l.clips[*it].trip;
            });
            prShowTripOfOpenClip();
          });
  connect(tripRunner_, &catalogue::TripRunner::TripRead, this,
          [this](int trip, std::shared_ptr<const catalogue::TripRoute> route) {
            if (trip < 1 || static_cast<size_t>(trip) > tripRoutes_.size()) return;
            tripRoutes_[static_cast<size_t>(trip - 1)] = std::move(route);
            prShowTripOfOpenClip();
          });
  grdFilesModel->SetTripText([this](int trip) { return prTripText(trip); });

  // A listing replaces or adds rows (and a pulled card drops some); the
  // grouping starts once the listing is done, whatever path it took.
  auto listed = [this] {
    if (tripsPending_) return;
    tripsPending_ = true;
    QTimer::singleShot(0, this, [this] {
      tripsPending_ = false;
      prStartTrips();
    });
  };
  connect(grdFilesModel, &QAbstractItemModel::modelReset, this, listed);
  connect(grdFilesModel, &QAbstractItemModel::rowsInserted, this, listed);
}

void TfrmMain::prTripClipOpened() {
  if (routeSeekUs_ >= 0) {
    const int64_t target = routeSeekUs_;
    routeSeekUs_ = -1;
    prSeekBoth(target);
  }
  prShowTripOfOpenClip();
}

void TfrmMain::prStartTrips() {
  tripListing_.reset();
  tripRoutes_.clear();
  std::vector<catalogue::ClipFile> files;
  for (int row = 0; row < grdFilesModel->rowCount(); ++row) {
    const catalogue::ClipRow& r = grdFilesModel->Row(row);
    if (r.source.Path().isEmpty()) continue;
    files.push_back({r.cells[catalogue::kColName], r.source.Path(), r.sizeBytes, r.mtimeSecs});
  }
  if (files.empty()) {
    tripRunner_->Stop();
    prClearTripRoute();
    return;
  }
  tripRunner_->Start(std::move(files), catalogue::ReadTripGapSeconds(SettingsPath().toStdString()));
}

bool TfrmMain::TripsRunning() const { return tripRunner_ && tripRunner_->IsRunning(); }

QString TfrmMain::prTripText(int trip) const {
  if (!tripListing_ || trip < 1 || static_cast<size_t>(trip) > tripListing_->trips.size()) return QString();
  const catalogue::Trip& t = tripListing_->trips[static_cast<size_t>(trip - 1)];
  const QString start = catalogue::CameraTimeText(t.startUs).replace(QLatin1Char('T'), QLatin1Char(' '));
  const std::shared_ptr<const catalogue::TripRoute>& route = tripRoutes_[static_cast<size_t>(trip - 1)];
  const QString form = TextOf(route ? i18n::kTextTripSummary : i18n::kTextTripReading);
  if (form.isEmpty()) return QString();
  QString text = form.arg(trip).arg(start, DurationText(t.DurationUs())).arg(t.clips.size());
  if (route) text = text.arg(QLocale().toString(route->figures.distanceM / 1000.0, 'f', 1)).arg(route->figures.maxKmh);
  return text;
}

void TfrmMain::prShowTripOfOpenClip() {
  if (!tripListing_) return;
  const auto it = tripListing_->clipOfPath.constFind(OpenClipPath());
  if (it == tripListing_->clipOfPath.cend()) return;
  const int trip = tripListing_->clips[*it].trip;
  if (trip < 1 || static_cast<size_t>(trip) > tripListing_->trips.size()) return;
  const catalogue::Trip& t = tripListing_->trips[static_cast<size_t>(trip - 1)];
  const int leg = static_cast<int>(std::find(t.clips.begin(), t.clips.end(), *it) - t.clips.begin());
  const std::shared_ptr<const catalogue::TripRoute>& route = tripRoutes_[static_cast<size_t>(trip - 1)];
  if (!route) {
    // Its GPS is read next; until then the map shows no other trip's route.
    tripRunner_->Prefer(trip);
    prClearTripRoute();
    return;
  }
  if (routeTrip_ == trip) {
    prHighlightRouteLeg(leg);
    return;
  }
  routeTrip_ = trip;
  routePaths_.clear();
  for (size_t i : t.clips) routePaths_ << tripListing_->clips[i].file.path;
  prShowTripRoute(++routeId_, route->legs, leg);
}

void TfrmMain::prClearTripRoute() {
  if (routeTrip_ == 0) return;
  routeTrip_ = 0;
  routePaths_.clear();
  prShowTripRoute(++routeId_, {}, -1);
}

void TfrmMain::prOpenRoutePoint(int routeId, int leg, int second) {
  if (routeId != routeId_ || leg < 0 || leg >= routePaths_.size() || second < 0) return;
  const QString path = routePaths_[leg];
  const int64_t targetUs = int64_t{second} * kUsPerSecond;
  if (path == OpenClipPath() && !PlayersStopped()) {
    prSeekBoth(targetUs);
    return;
  }
  const int row = grdFilesModel->RowOfPath(path);
  if (row < 0) return;
  GridSelectRow(row + 1);
  // The seek waits for the front player's report that the clip is open.
  routeSeekUs_ = targetUs;
  if (!prOpenSelectedRow(false)) routeSeekUs_ = -1;
}

}  // namespace brivan::app
