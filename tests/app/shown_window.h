// The main window as most window tests start from it: its program folder in
// a temporary folder (with env/), shown, and switched to English; and a card
// folder listed with its first clip open in both players.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/frmMain.h"
#include "window_probe.h"

inline std::unique_ptr<brivan::app::TfrmMain> ShownEnglishWindow(const QTemporaryDir& exe) {
  QDir().mkpath(exe.path() + "/env");
  auto w = std::make_unique<brivan::app::TfrmMain>(exe.path());
  w->show();
  w->mnuEngClick();
  return w;
}

// Lists the folder `root` as the media dialog's folder choice does and waits
// until the players have opened its first clip and told its length.
inline bool ListFolderAndOpenFirstClip(brivan::app::TfrmMain& w, const QString& root) {
  w.prUseFolderSource(root);
  return QTest::qWaitFor([&] { return WindowProbe::FDuration(w) > 0; }, 5000);
}
