// The main window's private state as the tests see it: one accessor per
// field a test sets up or checks, and nothing else.
#pragma once

#include "app/frmMain.h"
#include "source/open_clip.h"

// Each accessor takes the window and hands back a reference to one of its fields, so a test's
// assignment lands directly in that window's state and a later read sees what the window itself
// wrote. The ones that go through openClip_ dereference it with ->, so they may only be called
// while the window holds an open clip.
struct WindowProbe {
  using W = brivan::app::TfrmMain;

  static QList<brivan::exporting::TRunConsoleAndCaptureThread*>& SimpleThreadList(W& w) { return w.SimpleThreadList; }
  // The clip's file, row and telemetry vectors live in openClip_, not in the window, so these
  // accessors keep their older field names while reaching into the clip.
  static QString& gstrFrontFile(W& w) { return w.openClip_->source.front.file; }
  static std::vector<brivan::telemetry::TGPSDATA>& arrGPSDATA(W& w) { return w.openClip_->telemetry.gps; }
  static int& gintCurrentRow(W& w) { return w.openClip_->row; }
  static int64_t& FDuration(W& w) { return w.FDuration; }
  static std::vector<brivan::telemetry::TGSensorData>& arrGSENGraph(W& w) { return w.openClip_->telemetry.graph; }
  static std::vector<brivan::telemetry::TGSensorData>& arrGSENDATA(W& w) { return w.openClip_->telemetry.samples; }
  static int& gintSecs(W& w) { return w.gintSecs; }
  static bool& gblSwitch(W& w) { return w.gblSwitch; }
  static QRect& FRearRect(W& w) { return w.FRearRect; }
  static QRect& FFrontRect(W& w) { return w.FFrontRect; }
  static QString& gstrSelectedRadioButton(W& w) { return w.gstrSelectedRadioButton; }
  static QString& gstrPIDParent(W& w) { return w.gstrPIDParent; }
  static QString& gstrLastFile(W& w) { return w.gstrLastFile; }
  // Read-only: it answers the progress object's Percent() by value, so a test can check the
  // evidence progress but cannot set it.
  static int fEvidencePercent(const W& w) { return w.fEvidenceProgress.Percent(); }
  static QString& gstrDefaultLang(W& w) { return w.gstrDefaultLang; }
  static QString& gstrFileSource(W& w) { return w.gstrFileSource; }
  static int& gintSpeedUnit(W& w) { return w.gintSpeedUnit; }
  static double& gdblDefaultLON(W& w) { return w.gdblDefaultLON; }
  static double& gdblDefaultLAT(W& w) { return w.gdblDefaultLAT; }
  static QString& gstrExePath(W& w) { return w.gstrExePath; }
  // By value as well: a test reads how many handovers happened and cannot change the count.
  static int handoverCount(W& w) { return w.handoverCount_; }
};
