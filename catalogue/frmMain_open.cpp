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

#include "app/frmMain.h"
#include "catalogue/clip_triage.h"
#include "i18n/text_ids.h"
#include "i18n/text_tables.h"
#include "media/ff_player.h"
#include "platform/audio_devices.h"
#include "telemetry/readers.h"
#include "widgets/image_box.h"

namespace brivan::app {

void TfrmMain::grdFilesTVDblClick() { prOpenSelectedRow(false); }

bool TfrmMain::prOpenSelectedRow(bool byStep) {
  // The messages of this opening go through prOpeningMessage: one at most.
  inOpening_ = true;
  openingByStep_ = byStep;
  openingSpoke_ = false;
  stepNote_.clear();
  const QString name = QFileInfo(GridCell(5, GridSelectedRow())).fileName();
  const bool opened = prOpenSelectedRowSteps();
  inOpening_ = false;
  // The automatic step says in the status line what a box would have said.
  if (!byStep)
    prShowStatus(QString());
  else if (!opened)
    prShowStatus(TextOf(i18n::kTextClipSkipped).arg(name) + " " +
                 (stepNote_.isEmpty() ? TextOf(i18n::kTextClipNotShown) : stepNote_));
  else
    prShowStatus(stepNote_.isEmpty() ? QString() : name + ": " + stepNote_);
  return opened;
}

bool TfrmMain::prOpenSelectedRowSteps() {
  const int selected = GridSelectedRow();
  const QString path = GridCell(5, selected);
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    // A clip gone with its card is told once, as the card's removal.
    if (!prCheckCardStillThere()) prOpeningMessage(TextOf(i18n::kTextFileMissing));
    return false;
  }
  gintCurrentRow = selected;
  prForgetShownFix();
  playFront->Stop(true);
  playRear->Stop(true);
  prForgetSwap();
  prNoteFileSource("GRID");
  gstrFrontFile = path;
  gstrLastFile = path;

  // The telemetry is read while the players open the clip; it is in place,
  // and the graph drawn, before the opening returns, whichever way it ends.
  prStartClipTelemetry(path);
  prShowClipPath(path);
  const PlayersOpened players = prOpenPlayers(path);
  prFinishClipTelemetry();
  prClearSensorGraph();
  if (!arrGSENDATA.empty()) prDrawSensorGraph();
  prClearReadouts();

  // Black panes say nothing: a clip without a picture says why.
  if (players == PlayersOpened::kFrontFailed || players == PlayersOpened::kNoPicture)
    prOpeningMessage(prNoPictureText(path));
  if (players == PlayersOpened::kNotStarted || players == PlayersOpened::kFrontFailed) return false;
  if (players == PlayersOpened::kRearLibraries) return true;
  prShowPlayPressed();
  return true;
}

TfrmMain::PlayersOpened TfrmMain::prOpenPlayers(const QString& path) {
  std::vector<std::string> names;
  platform::ListWaveOutDevices(names);
  const int preferred = platform::GetPreferredWaveOutDevice();

  if (!playFront->AVLibLoaded() && !playFront->LoadAVLib(gstrExePath + "LibAV")) return PlayersOpened::kNotStarted;
  if (playFront->InitSDL()) {
    if (stlAudioDeviceList.isEmpty()) {
      stlAudioDeviceList = playFront->AudioDevices();
      if (!stlAudioDeviceList.isEmpty() && preferred >= 0 && preferred < static_cast<int>(names.size())) {
        const QString want = QString::fromStdString(names[static_cast<size_t>(preferred)]);
        for (const QString& device : stlAudioDeviceList) {
          if (device.startsWith(want)) {
            playFront->SetAudioDevice(device);
            break;
          }
        }
      }
    }
  } else if (!playFront->InitSDL()) {
    return PlayersOpened::kNotStarted;
  }

  const bool opened = playFront->TryOpen(path, TheHandle(0), false);
  // The streams the front player found decide whether the rear one opens.
  prCountVideoStreams(path);
  if (!opened) return PlayersOpened::kFrontFailed;
  playFront->Pause();
  playFront->SetAudioHook(true);
  if (VideoStreamCount() >= 2) {  // the rear camera: the clip's second picture
    if (!playRear->AVLibLoaded() && !playRear->LoadAVLib(gstrExePath + "LibAV")) return PlayersOpened::kRearLibraries;
    playRear->TryOpen(path, TheHandle(1), false);
    playRear->SetAudioHook(false);
    playRear->Pause();
    playRear->SetSyncType(media::stExternal);
  }
  return VideoStreamCount() == 0 ? PlayersOpened::kNoPicture : PlayersOpened::kOpened;
}

QString TfrmMain::prNoPictureText(const QString& path) const {
  const catalogue::ClipTriage triage = catalogue::TriageClip(QFile::encodeName(path).toStdString());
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

void TfrmMain::prShowStatus(const QString& text) {
  lblStatus->setText(text);
  lblStatus->setToolTip(text);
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
  gintCurrentRow = row;
  prForgetShownFix();
  prForgetSwap();
  prNoteFileSource("GRID");
  gstrFrontFile = path;
  gstrLastFile = path;
  prShowClipPath(path);
  prTakeClipTelemetry(path, std::move(telemetry));
  prClearSensorGraph();
  if (!arrGSENDATA.empty()) prDrawSensorGraph();
  prClearReadouts();
  inOpening_ = false;
  prShowStatus(stepNote_.isEmpty() ? QString() : QFileInfo(path).fileName() + ": " + stepNote_);
}

void TfrmMain::prShowClipPath(const QString& path) {
  shownClipPath_ = path;
  lblDirFile->setText(path);
  lblDirFile->adjustSize();
}

void TfrmMain::prNoteFileSource(const QString& source) { gstrFileSource = source; }

void TfrmMain::prForgetAudioDevices() { stlAudioDeviceList.clear(); }

void TfrmMain::prCancelPendingStep() { tmPlay->stop(); }

void TfrmMain::prFollowOpenClip() {
  gintCurrentRow = 0;
  for (int row = 1; row < GridRowCount(); ++row)
    if (!gstrFrontFile.isEmpty() && GridCell(5, row) == gstrFrontFile) gintCurrentRow = row;
  GridSelectRow(gintCurrentRow ? gintCurrentRow : 1);
}

void TfrmMain::prMoveCurrentRow(int row) { gintCurrentRow = row; }

void TfrmMain::btnNextFrameClick() {
  const int selected = GridSelectedRow();
  if (selected == 0 || GridCell(1, selected).isEmpty()) return;
  const int last = GridRowCount() - 1;
  if (gintCurrentRow == last || selected == last) return;
  gintCurrentRow = selected + 1;
  GridSelectRow(gintCurrentRow);
  playFront->Stop(true);
  playRear->Stop(true);
  grdFilesTVDblClick();
}

void TfrmMain::btnPlayBackwardClick() {
  const int selected = GridSelectedRow();
  if (selected == 0 || GridCell(1, selected).isEmpty() || selected <= 1) return;
  gintCurrentRow = selected - 1;
  GridSelectRow(gintCurrentRow);
  playFront->Stop(true);
  playRear->Stop(true);
  grdFilesTVDblClick();
}

}  // namespace brivan::app
