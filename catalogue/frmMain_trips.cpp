// The source's clips as trips. A drive is every clip the camera cut from it,
// whichever category folder it went to: the category filter only chooses the
// rows, so an Emergency clip keeps the drive it was cut from. The clips are
// grouped on a thread of its own ([CONF] TRIPGAP; the events' rules of [EVENTS]), the trip column and its
// tooltip fill when the grouping arrives, and each trip's GPS (distance,
// highest speed, route) follows one trip at a time, the open clip's trip
// first. The map shows the open clip's whole trip; a click on that route
// opens the clip of the nearest fix at its second, playing on when playback
// ran.
#include <QLocale>
#include <QSet>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "catalogue/clip_scan.h"
#include "catalogue/responsive.h"
#include "catalogue/trip_rows_model.h"
#include "catalogue/trip_runner.h"
#include "catalogue/trips.h"
#include "i18n/text_ids.h"
#include "widgets/controls.h"

namespace brivan::app {

namespace {

constexpr int64_t kUsPerSecond = 1'000'000;

}  // namespace

void TfrmMain::prConnectTrips() {
  tripRunner_ = new catalogue::TripRunner(this);
  connect(tripRunner_, &catalogue::TripRunner::Grouped, this,
          [this](std::shared_ptr<const catalogue::TripListing> listing) {
            tripListing_ = std::move(listing);
            tripRoutes_.assign(tripListing_->trips.size(), nullptr);
            // Numbers of an earlier grouping may name other trips now.
            prClearTripRoute();
            prApplyTripsToRows();
            prShowTripOfOpenClip();
            prFollowTripBar();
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
  auto* soon = new QTimer(this);
  soon->setSingleShot(true);
  connect(soon, &QTimer::timeout, this, [this, soon] {
    // A category's listing waits for its scan with the events running: the
    // grouping waits for the whole listing.
    if (catalogue::ResponsiveWaits() > 0) {
      soon->start(20);
      return;
    }
    prStartTrips();
  });
  auto listed = [soon] {
    if (!soon->isActive()) soon->start(0);
  };
  connect(grdFilesModel, &QAbstractItemModel::modelReset, this, listed);
  connect(grdFilesModel, &QAbstractItemModel::rowsInserted, this, listed);
}

void TfrmMain::prTripClipOpened() { prShowTripOfOpenClip(); }

std::vector<catalogue::ClipFile> TfrmMain::prTripSourceFiles() const {
  std::vector<catalogue::ClipFile> files;
  QSet<QString> listed;
  for (int row = 0; row < grdFilesModel->rowCount(); ++row) {
    const catalogue::ClipRow& r = grdFilesModel->Row(row);
    if (r.source.Path().isEmpty()) continue;
    catalogue::ClipFile& f = files.emplace_back();
    f.name = r.cells[catalogue::kColName];
    f.path = r.source.Path();
    f.sizeBytes = r.sizeBytes;
    f.mtimeSecs = r.mtimeSecs;
    // A pair's row keeps its rear, the rear's offset and its category in
    // the trip's clips: the drive export joins the rears from them.
    if (!r.source.RearInFrontFile()) {
      f.separateCameras = true;
      f.rearPath = r.source.rear.file;
      f.rearOffsetUs = r.source.rearOffsetUs;
      f.rearAlone = r.source.rearAlone;
      f.cameraStartMs = r.source.cameraStartMs;
      for (const catalogue::Category& c : catalogue::kCategories)
        if (catalogue::CategoryTextId(QLatin1String(c.code)) == r.typeTextId) f.category = QLatin1String(c.code);
    }
    listed.insert(r.source.Path());
  }
  // A category lists part of the card: the drive an Emergency clip was cut
  // from runs on in the Normal folder.
  const bool filtered = !gstrSelectedRadioButton.isEmpty() && gstrSelectedRadioButton != QLatin1String("ALL");
  if (filtered && !files.empty()) {
    const QString root = gstrSDDriveLetter;
    for (catalogue::ClipFile& f :
         catalogue::RunResponsive([root] { return catalogue::ScanCategory(root, QStringLiteral("ALL")); }))
      if (!listed.contains(f.path)) files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(),
            [](const catalogue::ClipFile& a, const catalogue::ClipFile& b) { return a.path < b.path; });
  return files;
}

void TfrmMain::prStartTrips() {
  std::vector<catalogue::ClipFile> files = prTripSourceFiles();
  const int gapSeconds = catalogue::ReadTripGapSeconds(SettingsPath().toStdString());
  const auto same = [](const catalogue::ClipFile& a, const catalogue::ClipFile& b) {
    return a.path == b.path && a.sizeBytes == b.sizeBytes && a.mtimeSecs == b.mtimeSecs;
  };
  if (!files.empty() && tripFiles_ && gapSeconds == tripGapSeconds_ &&
      std::equal(files.begin(), files.end(), tripFiles_->begin(), tripFiles_->end(), same) &&
      (tripListing_ || TripsRunning())) {
    // Another category of the same clips: the trips, their figures and the
    // map's route stay; only the new rows take their numbers (or will, when
    // the grouping under way arrives).
    if (tripListing_) prApplyTripsToRows();
    return;
  }
  tripListing_.reset();
  tripRoutes_.clear();
  tripFiles_.reset();
  prRefreshTripRows();
  if (files.empty()) {
    tripRunner_->Stop();
    prClearTripRoute();
    return;
  }
  tripFiles_ = std::make_shared<const std::vector<catalogue::ClipFile>>(files);
  tripGapSeconds_ = gapSeconds;
  tripRunner_->Start(std::move(files), gapSeconds, prReadEventRules());
}

void TfrmMain::prApplyTripsToRows() {
  if (!tripListing_) return;
  const catalogue::TripListing& l = *tripListing_;
  grdFilesModel->SetTrips([&l](const QString& path) {
    const auto it = l.clipOfPath.constFind(path);
    return it == l.clipOfPath.cend() ? 0 : l.clips[*it].trip;
  });
}

bool TfrmMain::TripsRunning() const { return tripRunner_ && tripRunner_->IsRunning(); }

QStringList TfrmMain::prTripSourcePaths() const {
  if (!tripFiles_) return grdFilesModel->Paths();
  QStringList paths;
  paths.reserve(static_cast<qsizetype>(tripFiles_->size()));
  for (const catalogue::ClipFile& f : *tripFiles_) paths << f.path;
  return paths;
}

QString TfrmMain::prTripText(int trip) const {
  if (!tripListing_ || trip < 1 || static_cast<size_t>(trip) > tripListing_->trips.size()) return QString();
  const catalogue::Trip& t = tripListing_->trips[static_cast<size_t>(trip - 1)];
  const QString start = catalogue::CameraTimeText(t.startUs).replace(QLatin1Char('T'), QLatin1Char(' '));
  const std::shared_ptr<const catalogue::TripRoute>& route = tripRoutes_[static_cast<size_t>(trip - 1)];
  const QString form = TextOf(route ? i18n::kTextTripSummary : i18n::kTextTripReading);
  if (form.isEmpty()) return QString();
  QString text = form.arg(trip).arg(start, catalogue::TripLengthText(t.DurationUs())).arg(t.clips.size());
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
  prOpenClipOfTripAt(routePaths_[leg], int64_t{second} * kUsPerSecond);
}

void TfrmMain::prOpenClipOfTripAt(const QString& path, int64_t targetUs) {
  // Within the clip in hand the seek keeps playing or paused as it was.
  if (path == OpenClipPath() && !PlayersStopped()) {
    prSeekBoth(targetUs);
    return;
  }
  const bool playing = PlayersPlaying();
  int row = grdFilesModel->RowOfPath(path);
  if (row < 0 && !gstrSelectedRadioButton.isEmpty() && gstrSelectedRadioButton != QLatin1String("ALL")) {
    // The category shown hides that clip of the drive: the list shows All,
    // as its button does, and the clip opens there.
    chkAll->setChecked(true);
    chkAllClick();
    row = grdFilesModel->RowOfPath(path);
  }
  if (row < 0) return;
  GridSelectRow(row + 1);
  // Both players open at the place: its pictures are the first they decode
  // and show. A click while the trip played goes on playing from there.
  if (prOpenSelectedRow(false, targetUs) && playing) prResumeAfterOpening();
}

}  // namespace brivan::app
