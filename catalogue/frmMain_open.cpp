// Opening the selected clip: stop what plays, probe the streams, read the
// telemetry, redraw the graph, choose the sound output once, and open the
// same file in both players, left paused on the first picture. Also the
// navigation that opens again: next, previous, and the automatic step.
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include "app/frmMain.h"
#include "i18n/text_ids.h"
#include "media/ff_player.h"
#include "platform/audio_devices.h"

namespace brivan::app {

void TfrmMain::grdFilesTVDblClick() {
  const int selected = GridSelectedRow();
  const QString path = GridCell(5, selected);
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    // A clip gone with its card is told once, as the card's removal.
    if (!prCheckCardStillThere()) ShowMessageId(i18n::kTextFileMissing);
    return;
  }
  gintCurrentRow = selected;
  prForgetShownFix();
  playFront->Stop(true);
  playRear->Stop(true);
  prForgetSwap();
  prNoteFileSource("GRID");
  gstrFrontFile = path;
  gstrLastFile = path;

  prCountVideoStreams(path);
  prShowClipPath(path);

  prReadClipTelemetry(path);
  prClearSensorGraph();
  if (!arrGSENDATA.empty()) prDrawSensorGraph();
  prClearReadouts();

  std::vector<std::string> names;
  platform::ListWaveOutDevices(names);
  const int preferred = platform::GetPreferredWaveOutDevice();

  if (!playFront->AVLibLoaded() && !playFront->LoadAVLib(gstrExePath + "LibAV")) return;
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
    return;
  }

  playFront->TryOpen(path, TheHandle(0), false);
  playFront->Pause();
  playFront->SetAudioHook(true);
  if (VideoStreamCount() >= 2) {  // the rear camera: the clip's second picture
    if (!playRear->AVLibLoaded() && !playRear->LoadAVLib(gstrExePath + "LibAV")) return;
    playRear->TryOpen(path, TheHandle(1), false);
    playRear->SetAudioHook(false);
    playRear->Pause();
    playRear->SetSyncType(media::stExternal);
  }
  prShowPlayPressed();
}

void TfrmMain::tmPlayTimer() {
  tmPlay->stop();
  QCoreApplication::processEvents();
  grdFilesTVDblClick();
  // The step to the next clip carries playback on: an opening leaves the
  // players paused on the first picture, which would end the run through the
  // card after one clip.
  prResumeAfterOpening();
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
