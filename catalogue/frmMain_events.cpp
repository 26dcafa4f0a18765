// The events of the clips in the main window: the knocks, hard brakes and
// speeding stretches the trips' background read finds ([EVENTS] KNOCKG,
// BRAKEKMHS, SPEEDKMH), from the same GPS and G blocks it reads for the
// route, never by another read of a clip. The seek bar marks them, over the
// clip or the whole trip, a colour per kind and the knocks sized by their G,
// and says what a mark is under the mouse; N and Shift+N go to the next and
// previous one across the clips of the trip, landing a second before it; the
// clip list counts them in its last column and the filter beside the
// categories lists only the clips that hold some; the G graph marks the
// knocks. A clip outside every trip read so far shows the events of its own
// telemetry, the one the window read to open it.
#include <QCheckBox>
#include <QFileInfo>
#include <QTableView>
#include <algorithm>
#include <cmath>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "catalogue/drive_timeline.h"
#include "catalogue/event_rules.h"
#include "catalogue/trip_events.h"
#include "catalogue/trip_runner.h"
#include "catalogue/trips.h"
#include "i18n/text_ids.h"
#include "playback/camera_pair.h"
#include "source/open_clip.h"
#include "widgets/controls.h"
#include "widgets/seek_bar.h"

namespace brivan::app {

namespace {

constexpr double kUsPerSecond = 1e6;

widgets::SeekBarEventKind BarKindOf(telemetry::EventKind kind) {
  switch (kind) {
    case telemetry::EventKind::kKnock: return widgets::SeekBarEventKind::kKnock;
    case telemetry::EventKind::kBrake: return widgets::SeekBarEventKind::kBrake;
    case telemetry::EventKind::kSpeeding: return widgets::SeekBarEventKind::kSpeeding;
  }
  return widgets::SeekBarEventKind::kKnock;
}

}  // namespace

void TfrmMain::prConnectEvents() {
  clipEvents_ = std::make_shared<catalogue::ClipEventIndex>();
  // A new grouping reads every trip again: what was known goes with it.
  connect(tripRunner_, &catalogue::TripRunner::Grouped, this, [this] {
    clipEvents_->ofPath.clear();
    prApplyEventsToRows();
    prShowEventMarks();
  });
  connect(tripRunner_, &catalogue::TripRunner::TripRead, this, [this](int trip) { prTakeTripEvents(trip); });
  // The dot in the knock marks' red.
  grdFilesModel->SetEventsForeground(widgets::SeekBar::EventColor(widgets::SeekBarEventKind::kKnock));
  grdFilesModel->SetEventsText([this](const QString& path) {
    const std::vector<telemetry::ClipEvent>* events = prEventsOfClip(path);
    if (!events) return QString();
    int counts[3] = {0, 0, 0};
    for (const telemetry::ClipEvent& e : *events) ++counts[static_cast<int>(e.kind)];
    return TextOf(i18n::kTextEventsTip)
        .arg(events->size())
        .arg(counts[static_cast<int>(telemetry::EventKind::kKnock)])
        .arg(counts[static_cast<int>(telemetry::EventKind::kBrake)])
        .arg(counts[static_cast<int>(telemetry::EventKind::kSpeeding)]);
  });
  // New rows (another category, a rescan) take the counts known, and a
  // sort keeps the filter on the same clips.
  auto again = [this] {
    prApplyEventsToRows();
    prApplyEventFilter();
  };
  connect(grdFilesModel, &QAbstractItemModel::modelReset, this, again);
  connect(grdFilesModel, &QAbstractItemModel::rowsInserted, this, again);
  connect(grdFilesModel, &QAbstractItemModel::layoutChanged, this, [this] { prApplyEventFilter(); });
  connect(chkWithEvents, &QAbstractButton::toggled, this, [this] { prApplyEventFilter(); });
}

const telemetry::EventRules& TfrmMain::prReadEventRules() {
  clipEvents_->rules = catalogue::ReadEventRules(SettingsPath().toStdString());
  return clipEvents_->rules;
}

const std::vector<telemetry::ClipEvent>* TfrmMain::prEventsOfClip(const QString& path) const {
  if (!clipEvents_ || path.isEmpty()) return nullptr;
  if (const auto it = clipEvents_->ofPath.constFind(path); it != clipEvents_->ofPath.cend()) return &*it;
  if (path == clipEvents_->openPath) return &clipEvents_->openEvents;
  return nullptr;
}

void TfrmMain::prTakeTripEvents(int trip) {
  if (!tripListing_ || trip < 1 || static_cast<size_t>(trip) > tripRoutes_.size()) return;
  const std::shared_ptr<const catalogue::TripRoute>& route = tripRoutes_[static_cast<size_t>(trip - 1)];
  if (!route) return;
  const catalogue::Trip& t = tripListing_->trips[static_cast<size_t>(trip - 1)];
  bool holdsOpen = false;
  for (size_t i = 0; i < t.clips.size() && i < route->events.size(); ++i) {
    const QString& path = tripListing_->clips[t.clips[i]].file.path;
    clipEvents_->ofPath.insert(path, route->events[i]);
    holdsOpen = holdsOpen || path == OpenClipPath();
  }
  prApplyEventsToRows();
  prApplyEventFilter();
  // The open clip's trip: its marks now count the trip's rules of which fixes count.
  if (holdsOpen) {
    prShowEventMarks();
    if (!TheOpenClip().telemetry.samples.empty()) prDrawSensorGraph();
  }
}

void TfrmMain::prApplyEventsToRows() {
  grdFilesModel->SetEvents([this](const QString& path) {
    const auto it = clipEvents_->ofPath.constFind(path);
    return it == clipEvents_->ofPath.cend() ? -1 : static_cast<int>(it->size());
  });
}

void TfrmMain::prApplyEventFilter() {
  const bool only = chkWithEvents->isChecked();
  for (int row = 0; row < grdFilesModel->rowCount(); ++row)
    grdFilesTV->setRowHidden(row, only && grdFilesModel->Row(row).events <= 0);
}

void TfrmMain::prShowEventMarks() {
  auto* bar = static_cast<widgets::SeekBar*>(trkBar);
  const QString& open = OpenClipPath();
  // A clip no trip read has covered yet shows its own telemetry's events.
  if (!open.isEmpty() && !clipEvents_->ofPath.contains(open)) {
    clipEvents_->openPath = open;
    clipEvents_->openEvents =
        telemetry::FindClipEvents(TheOpenClip().telemetry, durationKnown_ ? FDuration : 0, clipEvents_->rules);
  }
  const double spanUs = static_cast<double>(prBarSpanUs());
  if (open.isEmpty() || spanUs <= 0 || PlayersStopped()) {
    bar->SetEvents({});
    return;
  }
  std::vector<catalogue::TimelineEvent> events;
  const bool overTrip = TripBarShown();
  if (overTrip) {
    events = catalogue::EventsOnTimeline(*tripBar_, [this](const QString& path) { return prEventsOfClip(path); });
  } else if (const std::vector<telemetry::ClipEvent>* own = prEventsOfClip(open)) {
    for (const telemetry::ClipEvent& e : *own) events.push_back({0, e.us, 0, e});
  }
  std::vector<widgets::SeekBarEvent> marks;
  for (const catalogue::TimelineEvent& t : events) {
    const telemetry::ClipEvent& e = t.event;
    widgets::SeekBarEvent m;
    m.kind = BarKindOf(e.kind);
    m.share = static_cast<double>(t.tripUs) / spanUs;
    m.endShare = static_cast<double>(t.tripUs + std::max<int64_t>(e.endUs - e.us, 0)) / spanUs;
    m.size = e.size;
    const QString at = catalogue::EventTimeText(e.us);
    switch (e.kind) {
      case telemetry::EventKind::kKnock:
        m.tip = TextOf(i18n::kTextKnockMark).arg(QString::number(e.size, 'f', 1), at);
        break;
      case telemetry::EventKind::kBrake:
        m.tip = TextOf(i18n::kTextBrakeMark).arg(QString::number(std::lround(e.size)), at);
        break;
      case telemetry::EventKind::kSpeeding: {
        const auto seconds = static_cast<long>(std::lround((e.endUs - e.us) / kUsPerSecond)) + 1;
        m.tip = TextOf(i18n::kTextSpeedingMark).arg(QString::number(std::lround(e.size)), QString::number(seconds), at);
        break;
      }
    }
    // Over the trip the words say which clip the moment is in.
    if (overTrip) m.tip += QLatin1Char('\n') + QFileInfo(tripBar_->Clips()[static_cast<size_t>(t.clip)].path).fileName();
    marks.push_back(std::move(m));
  }
  bar->SetEvents(std::move(marks));
}

QString TfrmMain::prEventMarkTip(int x) const {
  const auto* bar = static_cast<const widgets::SeekBar*>(trkBar);
  const int i = bar->EventAt(x);
  return i < 0 ? QString() : bar->Events()[static_cast<size_t>(i)].tip;
}

std::vector<int> TfrmMain::prKnockSamplesOfOpenClip() const {
  std::vector<int> samples;
  if (const std::vector<telemetry::ClipEvent>* events = prEventsOfClip(OpenClipPath()))
    for (const telemetry::ClipEvent& e : *events)
      if (e.kind == telemetry::EventKind::kKnock && e.sample >= 0) samples.push_back(e.sample);
  return samples;
}

void TfrmMain::prStepEvent(int direction) {
  const QString open = OpenClipPath();
  if (open.isEmpty() || PlayersStopped() || direction == 0) return;
  // The open clip's whole trip once grouped, else the clip alone.
  catalogue::DriveTimeline timeline({{open, 0, ClipDurationUs()}});
  if (tripListing_) {
    const auto it = tripListing_->clipOfPath.constFind(open);
    const int trip = it == tripListing_->clipOfPath.cend() ? 0 : tripListing_->clips[*it].trip;
    if (trip >= 1 && static_cast<size_t>(trip) <= tripListing_->trips.size())
      timeline = catalogue::DriveTimeline::OfTrip(tripListing_->trips[static_cast<size_t>(trip - 1)], tripListing_->clips);
  }
  const int clip = timeline.ClipOfPath(open);
  if (clip < 0) return;
  const std::vector<catalogue::TimelineEvent> events =
      catalogue::EventsOnTimeline(timeline, [this](const QString& path) { return prEventsOfClip(path); });
  const int landedClip = timeline.ClipOfPath(eventLandedPath_);
  const int64_t landedTripUs = landedClip < 0 ? -1 : timeline.TripUsOf(landedClip, eventLandedUs_);
  const int next = catalogue::StepToEvent(timeline, events, timeline.TripUsOf(clip, cameras->CurrentPos()), direction,
                                          landedTripUs);
  if (next < 0) return;
  const catalogue::TimelineEvent& e = events[static_cast<size_t>(next)];
  eventLandedPath_ = timeline.Clips()[static_cast<size_t>(e.clip)].path;
  eventLandedUs_ = e.event.us;
  prOpenClipOfTripAt(eventLandedPath_, e.landUs);
}

}  // namespace brivan::app
