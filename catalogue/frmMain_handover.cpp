// The trip played without a pause: while a clip plays, the clip that follows
// it in its trip (when that is the next row of the list) is opened ahead in
// both players, paused on its first pictures with its sound device open. At
// the clip's end it takes over at once and the window follows as after an
// opening; otherwise (another trip, the list's end, a list sorted or filtered
// otherwise) the usual step with its pause runs and the clip opened ahead is
// dropped. Opening a clip by hand and stopping drop it in the players.
#include <QFileInfo>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "catalogue/trip_next.h"
#include "catalogue/trips.h"
#include "source/clip_source.h"
#include "telemetry/readers.h"
#include "platform/file_names.h"

namespace brivan::app {

namespace {

// The next clip is looked for once a clip has played this long, or this
// close to its end (a seek near the end): late enough to leave the clip's
// own opening alone, early enough to have it ready.
constexpr int64_t kLookAfterUs = 2000000;
constexpr int64_t kLookBeforeEndUs = 8000000;

}  // namespace

void TfrmMain::prCreateHandover() {
  tripNext_ = new catalogue::TripNextLookup(this);
  connect(tripNext_, &catalogue::TripNextLookup::Found, this, &TfrmMain::prNextClipFound);
}

// A clip opened again (by hand, or by the step) looks for its successor again.
void TfrmMain::prLookForNextClipAgain() { nextAskedFor_.clear(); }

void TfrmMain::prConsiderNextClip(qint64 ptsUs) {
  const QString current = OpenClipPath();
  if (current.isEmpty() || nextAskedFor_ == current || !PlayersPlaying()) return;
  if (PlayersFile() != current) return;  // the players moved on without the window
  const int64_t lengthUs = PlayersDurationUs();
  if (ptsUs < kLookAfterUs && (lengthUs <= 0 || lengthUs - ptsUs > kLookBeforeEndUs)) return;
  nextAskedFor_ = current;
  const int row = CurrentRow();
  if (row < 1 || row >= GridRowCount() - 1) return;  // the list's last clip: nothing follows
  tripNext_->Find(prTripSourcePaths(), current,
                  catalogue::ReadTripGapSeconds(SettingsPath().toStdString()));
}

void TfrmMain::prNextClipFound(const QString& currentPath, const QString& nextPath) {
  // Only while the clip it was asked for still plays, and only the list's
  // next row: the step goes there.
  if (currentPath != OpenClipPath() || nextPath.isEmpty()) return;
  const int row = CurrentRow();
  if (row < 1 || row >= GridRowCount() - 1 || GridSource(row + 1).Path() != nextPath) return;
  if (PlayersStopped()) return;
  nextClipPath_ = nextPath;
  nextTelemetry_ = std::make_shared<std::future<telemetry::ReadResult>>(
      std::async(std::launch::async, [nextPath] { return ReadTelemetryOf(nextPath); }));
  prPrepareNextInPlayers(GridSource(row + 1));
}

void TfrmMain::prDropNextClip() {
  nextClipPath_.clear();
  nextTelemetry_.reset();
  prDropNextInPlayers();
}

bool TfrmMain::prTakeOverNextClip() {
  const QString next = nextClipPath_;
  const int selected = GridSelectedRow();
  const bool follows = !next.isEmpty() && selected == CurrentRow() && selected >= 1 &&
                       selected < GridRowCount() - 1 && GridSource(selected + 1).Path() == next &&
                       PlayersNextReady(GridSource(selected + 1)) && platform::IsRegularFile(next);
  if (!follows) {
    prDropNextClip();
    return false;
  }
  nextClipPath_.clear();
  prTakeOverInPlayers(GridSource(selected + 1));
  ++handoverCount_;
  // The telemetry was read while the clip before played (a read takes tens
  // of milliseconds on a full card: the panels would wait for it here).
  std::shared_ptr<std::future<telemetry::ReadResult>> read = std::move(nextTelemetry_);
  telemetry::ReadResult telemetry = read && read->valid() ? read->get() : ReadTelemetryOf(next);
  GridSelectRow(selected + 1);
  prNoteTakenOverClip(selected + 1, next, std::move(telemetry));
  prFollowOpenedClip(PlayersDurationUs());
  prShowTripOfOpenClip();  // the map's route moves its highlight to this clip
  return true;
}

}  // namespace brivan::app
