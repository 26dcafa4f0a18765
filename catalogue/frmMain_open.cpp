// Opening the selected clip: stop what plays, probe the streams, read the
// telemetry, redraw the graph, choose the sound output once, and open the
// same file in both players, left paused on the first picture. Also the
// navigation that opens again: next, previous, and the automatic step.
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include "app/frmMain.h"
#include "media/ff_decoder.h"
#include "media/ff_player.h"
#include "platform/audio_devices.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"

namespace brivan::app {

void TfrmMain::grdFilesTVDblClick() {
  const int selected = GridSelectedRow();
  const QString path = GridCell(5, selected);
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    ShowMessageId(160);
    return;
  }
  gintCurrentRow = selected;
  gintSecs = -1;
  playFront->Stop(true);
  playRear->Stop(true);
  gblSwitch = false;
  gstrFileSource = "GRID";
  gstrFrontFile = path;
  gstrLastFile = path;

  FFDecoder->LoadFile(path.toStdString(), "");
  gintVideoStreamCount = FFDecoder->VideoStreamCount();
  FFDecoder->CloseFile();
  lblDirFile->setText(path);
  lblDirFile->adjustSize();

  // A clip never shows another clip's telemetry: when no reader runs, or the
  // reader refuses the clip, the previous clip's values go.
  const QString ext = QFileInfo(path).suffix().toUpper();
  bool read = false;
  if (ext == QLatin1String("MOV"))
    read = prReadMovTelemetry(path);
  else if (ext == QLatin1String("AVI"))
    read = prReadAviTelemetry(path);
  if (!read) {
    arrGPSDATA.clear();
    arrGSENDATA.clear();
    arrGSENGraph.clear();
    gintSensorCount = 0;
  }
  prClearSensorGraph();
  if (!arrGSENDATA.empty()) prDrawSensorGraph();

  std::vector<std::string> names;
  platform::ListWaveOutDevices(names);
  const int preferred = platform::GetPreferredWaveOutDevice();

  if (!playFront->AVLibLoaded() && !playFront->LoadAVLib(gstrExePath + "LibAV")) return;
  if (playFront->InitSDL()) {
    if (stlAudioDeviceList->isEmpty()) {
      *stlAudioDeviceList = playFront->AudioDevices();
      if (!stlAudioDeviceList->isEmpty() && preferred >= 0 && preferred < static_cast<int>(names.size())) {
        const QString want = QString::fromStdString(names[static_cast<size_t>(preferred)]);
        for (const QString& device : *stlAudioDeviceList) {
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
  if (gintVideoStreamCount == 2) {
    if (!playRear->AVLibLoaded() && !playRear->LoadAVLib(gstrExePath + "LibAV")) return;
    playRear->TryOpen(path, TheHandle(1), false);
    playRear->SetAudioHook(false);
    playRear->Pause();
    playRear->SetSyncType(media::stExternal);
  }
  btnPlay->setChecked(true);  // shown pressed, not clicked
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

void TfrmMain::prResumeAfterOpening() {
  if (playFront->PlayState() != media::psPause) return;
  playFront->TogglePause();
  if (playRear->PlayState() == media::psPause) playRear->TogglePause();
  btnPlay->setImageIndex(widgets::glyph::kPause);
}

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
