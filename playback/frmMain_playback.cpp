// The window side of the two players: transport, seek bar, speed, volume.
#include "app/frmMain.h"
#include "widgets/controls.h"

namespace brivan::app {

bool TfrmMain::trkVolumeChange() {
  // The position is kept in the settings file at every change.
  return WriteSettingInteger("USER", "VOLUME", trkVolume->value());
}

}  // namespace brivan::app
