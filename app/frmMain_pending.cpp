// Routines the window calls at creation and first show whose subsystems are
// not wired in yet: the language tables, the clip list, the G-sensor graph and
// the map window's registry value. Each moves to its subsystem's folder when
// that subsystem lands.
#include "app/frmMain.h"

namespace brivan::app {

void TfrmMain::prWriteMapRegistry() {}
void TfrmMain::prLoadLangTables() {}
void TfrmMain::mnuEngClick() {}
void TfrmMain::mnuJapClick() {}
void TfrmMain::mnuKorClick() {}
void TfrmMain::prInitFileGrid() {}
void TfrmMain::prClearSensorGraph() {}

}  // namespace brivan::app
