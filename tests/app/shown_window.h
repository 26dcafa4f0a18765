// The main window as most window tests start from it: its program folder in
// a temporary folder (with env/), shown, and switched to English.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "app/frmMain.h"

inline std::unique_ptr<brivan::app::TfrmMain> ShownEnglishWindow(const QTemporaryDir& exe) {
  QDir().mkpath(exe.path() + "/env");
  auto w = std::make_unique<brivan::app::TfrmMain>(exe.path());
  w->show();
  w->mnuEngClick();
  return w;
}
