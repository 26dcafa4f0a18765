// Routines the window calls whose subsystems are not wired in yet: the
// G-sensor graph, the map window's registry value and the clip opening. Each
// moves to its subsystem's folder when that subsystem lands.
#include "app/frmMain.h"

namespace brivan::app {

void TfrmMain::prWriteMapRegistry() {}
void TfrmMain::prClearSensorGraph() {}
void TfrmMain::grdFilesTVDblClick() {}

}  // namespace brivan::app
