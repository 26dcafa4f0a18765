// Opening the selected clip: stop what plays, read the telemetry (on a worker
// while the players open), redraw the graph, choose the sound output once,
// and open the same file in both players, left paused on the first picture.
// Also the navigation that opens again: next, previous, and the automatic
// step.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <utility>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "catalogue/clip_triage.h"
#include "source/open_clip.h"
#include "i18n/text_ids.h"
#include "i18n/text_tables.h"
#include "platform/audio_devices.h"
#include "source/clip_source.h"
#include "telemetry/readers.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"
#include "platform/file_names.h"

namespace brivan::app {

namespace {

// The status line's note is drawn at this size, or smaller down to the last,
// so that it fits the title bar whole in every language.
constexpr int kStatusPxLargest = 11, kStatusPxSmallest = 7;

}  // namespace

void TfrmMain::prConnectOpening() {
  connect(btnNextFrame, &GlowButton::clicked, this, &TfrmMain::btnNextFrameClick);
  connect(btnPlayBackward, &GlowButton::clicked, this, &TfrmMain::btnPlayBackwardClick);
  connect(tmPlay, &QTimer::timeout, this, &TfrmMain::tmPlayTimer);
}

void TfrmMain::grdFilesTVDblClick() { prOpenSelectedRow(false); }

bool TfrmMain::prOpenSelectedRow(bool byStep, int64_t startUs) {
  // The messages of this opening go through prOpeningMessage: one at most.
  inOpening_ = true;
  openingByStep_ = byStep;
  openingSpoke_ = false;
  stepNote_.clear();
  heldNote_.clear();
  gpsNote_.clear();
  const QString name = QFileInfo(GridSource(GridSelectedRow()).Path()).fileName();
  const bool opened = prOpenSelectedRowSteps(startUs);
  inOpening_ = false;
  // The automatic step says in the status line what a box would have said;
  // an opening by hand is the user's answer to the clips it skipped.
  const QString note = stepNote_.isEmpty() ? gpsNote_ : stepNote_;
  if (!byStep) {
    skippedClips_.clear();
    prShowStatus(gpsNote_.isEmpty() ? QString() : name + ": " + gpsNote_);
  } else if (!opened) {
    prNoteSkippedClip(name, stepNote_.isEmpty() ? TextOf(i18n::kTextClipNotShown) : stepNote_);
  } else {
    prShowStatus(note.isEmpty() ? QString() : name + ": " + note);
  }
  return opened;
}

bool TfrmMain::prOpenSelectedRowSteps(int64_t startUs) {
  const int selected = GridSelectedRow();
  const source::ClipSource source = GridSource(selected);
  const QString path = source.Path();
  if (!platform::IsRegularFile(path)) {
    // A clip gone with its card is told once, as the card's removal.
    if (prCheckCardStillThere()) return false;
    // Nothing of the clip in hand stays under the missing one's row: its
    // picture, time and path go as Stop takes them.
    if (!PlayersStopped()) btnStopClick();
    prOpeningMessage(TextOf(i18n::kTextFileMissing));
    return false;
  }
  refusedClip_ = {};
  openClip_->row = selected;
  prForgetShownFix();
  // An opening at a place (a click on the trip or the map) is waited for:
  // the clip before ends in the background meanwhile.
  prStopPlayers(startUs < 0);
  prForgetSwap();
  prNoteFileSource("GRID");
  openClip_->source = source;
  gstrLastFile = path;

  // The telemetry is read while the players open the clip; it is in place,
  // and the graph drawn, before the opening returns, whichever way it ends.
  prStartClipTelemetry(path);
  prShowClipPath(path);
  const PlayersOpened players = prOpenInPlayers(source, prPreferredSoundOutput(), startUs);
  prFinishClipTelemetry();
  prClearSensorGraph();
  if (!openClip_->telemetry.samples.empty()) prDrawSensorGraph();
  prClearReadouts();

  // Black panes say nothing: a clip without a picture says why. What the
  // telemetry read held back (a clip that is no RIFF file) is said only of
  // a clip the players can show: of any other, "not a video" is the truth.
  if (players == PlayersOpened::kFrontFailed || players == PlayersOpened::kNoPicture)
    prOpeningMessage(prNoPictureText(path));
  // A rear recorded to a file of its own that shows nothing: the front plays
  // alone, and the black rear panel says why.
  if (players == PlayersOpened::kOpened && source.rear.Present() && !source.RearInFrontFile() && gintVideoStreamCount < 2)
    prOpeningMessage(TextOf(i18n::kTextPairRearNoPicture));
  prOpeningMessage(std::exchange(heldNote_, QString()));
  if (players == PlayersOpened::kFrontFailed) {
    const QFileInfo refused(path);
    refusedClip_ = RefusedClip{path, refused.size(), refused.lastModified()};
  }
  if (players == PlayersOpened::kNotStarted || players == PlayersOpened::kFrontFailed) return false;
  if (players == PlayersOpened::kRearLibraries) return true;
  prShowPlayPressed();
  return true;
}

QString TfrmMain::prPreferredSoundOutput() const {
  return QString::fromStdString(platform::PreferredSoundOutput());
}

QString TfrmMain::prNoPictureText(const QString& path) const {
  const catalogue::ClipTriage triage = catalogue::TriageClip(platform::FileNameBytes(path).toStdString());
  std::vector<int> ids;
  // What cannot be shown, not what the telemetry lacks.
  for (int id : triage.reasonTextIds)
    if (id != i18n::kTextTriageNoTelemetry) ids.push_back(id);
  if (ids.empty()) ids.push_back(triage.videoStreams == 0 ? i18n::kTextTriageSoundOnly : i18n::kTextTriageNotVideo);
  QStringList sentences{TextOf(i18n::kTextClipNotShown)};
  for (int id : ids) sentences << TextOf(id);
  return sentences.join(QLatin1Char(' '));
}

void TfrmMain::prOpeningMessage(const QString& text) {
  if (text.isEmpty()) return;
  if (!inOpening_) {
    widgets::ShowMessage(text);
    return;
  }
  if (openingSpoke_) return;
  openingSpoke_ = true;
  if (openingByStep_)
    stepNote_ = text;
  else
    widgets::ShowMessage(text);
}

void TfrmMain::prHoldOpeningMessage(const QString& text) {
  if (inOpening_)
    heldNote_ = text;
  else
    prOpeningMessage(text);
}

bool TfrmMain::prSayRefusedAgain() {
  const QString path = GridSource(GridSelectedRow()).Path();
  const QFileInfo file(path);
  // A file written again since (a card put back, a copy finished) is tried
  // again; the same bytes would only be refused again.
  if (path.isEmpty() || path != refusedClip_.path || !file.isFile() || file.size() != refusedClip_.bytes ||
      file.lastModified() != refusedClip_.modified)
    return false;
  prShowStatus(file.fileName() + ": " + prNoPictureText(path));
  return true;
}

void TfrmMain::prShowStatus(const QString& text) {
  statusNote_ = text;
  statusNoteIsSkip_ = false;
  prShowStatusLine();
}

void TfrmMain::prNoteSkippedClip(const QString& name, const QString& reason) {
  skippedClips_ << name + ": " + reason;
  statusNote_ = TextOf(i18n::kTextClipSkipped).arg(name) + " " + reason;
  statusNoteIsSkip_ = true;
  prShowStatusLine();
}

void TfrmMain::prShowStatusLine() {
  // The count of the clips the automatic run skipped stays in view, and the
  // tooltip lists them, until the user opens a clip himself.
  QString shown = statusNote_, tip = statusNote_;
  if (!skippedClips_.isEmpty()) {
    const QString count = TextOf(i18n::kTextClipsSkipped).arg(skippedClips_.size());
    shown = statusNote_.isEmpty() ? count : count + QString::fromUtf8(" \u00b7 ") + statusNote_;
    tip = (statusNote_.isEmpty() || statusNoteIsSkip_ ? QString() : statusNote_ + "\n\n") + count + "\n" +
          skippedClips_.join(QLatin1Char('\n'));
  }
  lblStatus->setText(shown);
  lblStatus->setToolTip(tip);
  prFitStatus();
}

void TfrmMain::prFitStatus() {
  // Drawn smaller rather than cut: a note cut after "This clip cannot be"
  // tells the user nothing.
  QFont f = lblStatus->font();
  const int px = widgets::FittingPixelSize(f, lblStatus->contentsRect().size(), lblStatus->text(), kStatusPxLargest,
                                           kStatusPxSmallest);
  if (f.pixelSize() == px) return;
  f.setPixelSize(px);
  lblStatus->setFont(f);
}

void TfrmMain::prNoteClipStopped(const QString& note) {
  // The row of the clip stays listed and selected, with its mark: the user
  // sees which clip went.
  if (CurrentRow() >= 1 && CurrentRow() < GridRowCount() && GridSelectedRow() != CurrentRow())
    GridSelectRow(CurrentRow());
  prShowStatus(note);
}

void TfrmMain::tmPlayTimer() {
  tmPlay->stop();
  QCoreApplication::processEvents();
  // A clip that cannot be played is passed over with a note, so a run
  // through the card never waits for a click.
  while (!prOpenSelectedRow(true)) {
    const int selected = GridSelectedRow();
    if (selected < 1 || selected >= GridRowCount() - 1) return;  // stops on the last row
    GridSelectRow(selected + 1);
  }
  // The step to the next clip carries playback on: an opening leaves the
  // players paused on the first picture, which would end the run through the
  // card after one clip.
  prResumeAfterOpening();
}

void TfrmMain::prNoteTakenOverClip(int row, const QString& path, telemetry::ReadResult&& telemetry) {
  // What an opening does besides the players, its notes in the status line.
  inOpening_ = true;
  openingByStep_ = true;
  openingSpoke_ = false;
  stepNote_.clear();
  heldNote_.clear();
  gpsNote_.clear();
  openClip_->row = row;
  prForgetShownFix();
  prForgetSwap();
  prNoteFileSource("GRID");
  openClip_->source = GridSource(row);
  gstrLastFile = path;
  prShowClipPath(path);
  prTakeClipTelemetry(path, std::move(telemetry));
  prOpeningMessage(std::exchange(heldNote_, QString()));  // it plays: a note on its bytes is true
  prClearSensorGraph();
  if (!openClip_->telemetry.samples.empty()) prDrawSensorGraph();
  prClearReadouts();
  inOpening_ = false;
  const QString note = stepNote_.isEmpty() ? gpsNote_ : stepNote_;
  prShowStatus(note.isEmpty() ? QString() : QFileInfo(path).fileName() + ": " + note);
}

void TfrmMain::prShowClipPath(const QString& path) {
  shownClipPath_ = path;
  lblDirFile->setText(path);
  lblDirFile->adjustSize();
}

void TfrmMain::prNoteFileSource(const QString& source) { gstrFileSource = source; }

void TfrmMain::prCancelPendingStep() { tmPlay->stop(); }

void TfrmMain::prFollowOpenClip() {
  int& current = openClip_->row;
  current = 0;
  for (int row = 1; row < GridRowCount(); ++row)
    if (!OpenClipPath().isEmpty() && GridSource(row).Path() == OpenClipPath()) current = row;
  GridSelectRow(current ? current : 1);
}

void TfrmMain::prMoveCurrentRow(int row) { openClip_->row = row; }

const QString& TfrmMain::OpenClipPath() const { return openClip_->Path(); }

int TfrmMain::CurrentRow() const { return openClip_->row; }

void TfrmMain::btnNextFrameClick() {
  const int selected = GridSelectedRow();
  if (!GridRowHoldsClip(selected)) return;
  const int last = GridRowCount() - 1;
  if (CurrentRow() == last || selected == last) return;
  prMoveCurrentRow(selected + 1);
  GridSelectRow(CurrentRow());
  prStopPlayers(true);
  grdFilesTVDblClick();
}

void TfrmMain::btnPlayBackwardClick() {
  const int selected = GridSelectedRow();
  if (!GridRowHoldsClip(selected) || selected <= 1) return;
  prMoveCurrentRow(selected - 1);
  GridSelectRow(CurrentRow());
  prStopPlayers(true);
  grdFilesTVDblClick();
}

}  // namespace brivan::app
