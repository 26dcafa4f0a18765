// The main window's private state as the benchmarks need it: the telemetry a
// display benchmark puts in place of a clip's, the second it makes the
// refresh show again, and the count of clips that took over. Anything the
// window answers in public (the clip's length, the current row) is asked
// there, not here.
#pragma once

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/frmMain.h"
#include "catalogue/trip_runner.h"
#include "source/open_clip.h"
#include "telemetry/records.h"

struct BenchWindowProbe {
  using W = brivan::app::TfrmMain;

  // The clip whose fixes the refresh shows: only its name counts (its kind
  // says whether it has telemetry); nothing is opened.
  static void SetOpenClip(W& w, const QString& path) { w.openClip_->source.front.file = path; }
  static void SetFixes(W& w, std::vector<brivan::telemetry::TGPSDATA> fixes) {
    w.openClip_->telemetry.gps = std::move(fixes);
  }
  // The G-sensor series the graph draws (its length is the sample count).
  static void SetSensorGraph(W& w, std::vector<brivan::telemetry::TGSensorData> series) {
    w.openClip_->telemetry.graph = std::move(series);
  }
  // The second of the fix shown last (-1: none); a refresh at any other
  // second draws its fix.
  static void SetShownSecond(W& w, int second) { w.gintSecs = second; }
  static int ShownSecond(const W& w) { return w.gintSecs; }
  // Clips that took over from the one before (opened ahead) since the window was made.
  static int HandoverCount(const W& w) { return w.handoverCount_; }
  // The route last sent to the map (its id answers a click on it) and the
  // trip of the open clip (0: none yet).
  static int RouteId(const W& w) { return w.routeId_; }
  static int TripOfOpenClip(const W& w) {
    if (!w.tripListing_) return 0;
    const auto it = w.tripListing_->clipOfPath.constFind(w.OpenClipPath());
    return it == w.tripListing_->clipOfPath.cend() ? 0 : w.tripListing_->clips[*it].trip;
  }
};
