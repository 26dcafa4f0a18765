// The seek bar over the open clip's whole trip. Its switch beside the bar
// turns it on: the bar then spans the trip on the camera's clock, from its
// first clip's start to its last clip's end with the gaps as long as they
// were, marks where each clip starts, and shows the time of day. A click or
// a drag anywhere on it opens the clip there at that moment in both cameras,
// playing on when playback ran (through the same opening as a click on the
// map's route). Ctrl+PageDown and Ctrl+PageUp go to the next and previous
// trip's first clip. Which clip and moment a place stands for is
// catalogue::DriveTimeline's; the bar's drawing is widgets::SeekBar's.
#include <QDateTime>
#include <QFileInfo>

#include "app/frmMain.h"
#include "catalogue/drive_timeline.h"
#include "catalogue/trip_runner.h"
#include "catalogue/trips.h"
#include "source/clip_source.h"
#include "widgets/glow_button.h"
#include "widgets/seek_bar.h"

namespace brivan::app {

void TfrmMain::prConnectTripBar() {
  connect(btnTripBar, &QAbstractButton::toggled, this, [this] { prFollowTripBar(); });
}

bool TfrmMain::TripBarShown() const { return tripBar_ && tripBarClip_ >= 0; }

void TfrmMain::prFollowTripBar() {
  const bool wasShown = TripBarShown();
  tripBar_.reset();
  tripBarClip_ = -1;
  widgets::SeekBarMarks marks;
  if (btnTripBar->isChecked() && tripListing_) {
    const catalogue::TripListing& l = *tripListing_;
    const auto it = l.clipOfPath.constFind(OpenClipPath());
    const int trip = it == l.clipOfPath.cend() ? 0 : l.clips[*it].trip;
    if (trip >= 1 && static_cast<size_t>(trip) <= l.trips.size()) {
      auto timeline = std::make_shared<const catalogue::DriveTimeline>(
          catalogue::DriveTimeline::OfTrip(l.trips[static_cast<size_t>(trip - 1)], l.clips));
      const int clip = timeline->ClipOfPath(OpenClipPath());
      const double spanUs = static_cast<double>(timeline->SpanUs());
      if (clip >= 0 && spanUs > 0) {
        tripBar_ = std::move(timeline);
        tripBarClip_ = clip;
        for (int64_t us : tripBar_->BoundariesUs()) marks.ticks.push_back(us / spanUs);
        for (const catalogue::TimelineGap& g : tripBar_->Gaps()) marks.gaps.push_back({g.fromUs / spanUs, g.toUs / spanUs});
      }
    }
  }
  // The clip's bar stays as it was when it was the clip's before.
  if (wasShown || TripBarShown()) prShowBarSpan(marks);
  prShowEventMarks();
}

int64_t TfrmMain::prBarSpanUs() const { return TripBarShown() ? tripBar_->SpanUs() : ClipDurationUs(); }

int64_t TfrmMain::prBarUsOf(int64_t ptsUs) const {
  return TripBarShown() ? tripBar_->TripUsOf(tripBarClip_, ptsUs) : ptsUs;
}

void TfrmMain::prSeekBarTo(int64_t barUs) {
  if (!TripBarShown()) {
    prSeekBoth(barUs);
    return;
  }
  // A stopped player has no trip in hand: Stop puts the thumb back, nothing opens.
  if (PlayersStopped()) return;
  const catalogue::TimelinePlace place = tripBar_->PlaceAt(barUs);
  if (place.clip < 0) return;
  prOpenClipOfTripAt(tripBar_->Clips()[static_cast<size_t>(place.clip)].path, place.offsetUs);
}

QString TfrmMain::prBarClockText(int64_t barUs) const {
  if (!TripBarShown()) return QString();
  // The camera's clock is kept as if its wall time were UTC.
  const int64_t ms = (tripBar_->StartUs() + barUs) / 1000;
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString TfrmMain::prTripBarTip(int64_t barUs) const {
  if (!TripBarShown()) return QString();
  const catalogue::TimelinePlace place = tripBar_->PlaceAt(barUs);
  QString tip = prBarClockText(barUs);
  if (place.clip >= 0) tip += QLatin1Char('\n') + QFileInfo(tripBar_->Clips()[static_cast<size_t>(place.clip)].path).fileName();
  return tip;
}

void TfrmMain::prStepTrip(int direction) {
  if (!tripListing_ || tripListing_->trips.empty() || direction == 0) return;
  const catalogue::TripListing& l = *tripListing_;
  // From the open clip's trip; with none open, from the selected row's.
  QString from = OpenClipPath();
  if (from.isEmpty() && GridRowHoldsClip(GridSelectedRow())) from = GridSource(GridSelectedRow()).Path();
  const auto it = l.clipOfPath.constFind(from);
  const int trip = it == l.clipOfPath.cend() ? 0 : l.clips[*it].trip;
  const int target = trip == 0 ? (direction > 0 ? 1 : static_cast<int>(l.trips.size())) : trip + direction;
  if (target < 1 || static_cast<size_t>(target) > l.trips.size()) return;
  const catalogue::Trip& t = l.trips[static_cast<size_t>(target - 1)];
  if (t.clips.empty()) return;
  prOpenClipOfTripAt(l.clips[t.clips.front()].file.path, 0);
}

}  // namespace brivan::app
