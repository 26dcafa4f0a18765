// Routines the window calls whose subsystems are not wired in yet: the
// picture views. Each moves to its subsystem's folder when that subsystem lands.
#include "app/frmMain.h"

namespace brivan::app {

void TfrmMain::prRestoreView() {}

}  // namespace brivan::app
