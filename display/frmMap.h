// The map window: lives for the whole run, hidden until the user asks for the
// map. It shows the latitude and longitude last passed to it and a web page
// (map.html next to the executable) that draws the track and a marker. The
// page, and with it the web engine, starts when the window is first shown;
// from then on it keeps receiving positions while the window is hidden.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "telemetry/route.h"

class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QWebEngineView;

namespace brivan::widgets {
class GlowButton;
class GradientPanel;
}  // namespace brivan::widgets

namespace brivan::display {

// The page's way back to the window: the page's script calls the slots of
// this object (registered as "brivan" on the page's web channel).
class TMapBridge : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 public slots:
  // A click on the route `routeId` near fix `second` of leg `leg`.
  void routeClicked(int routeId, int leg, int second) { emit RouteClicked(routeId, leg, second); }

 signals:
  void RouteClicked(int routeId, int leg, int second);
};

class TfrmMap : public QWidget {
  Q_OBJECT

 public:
  // exeFolder: where map.html, the marker image and env/conf.ini are; empty
  // means the running executable's folder.
  explicit TfrmMap(const QString& exeFolder = QString(), QWidget* parent = nullptr);

  // Makes the browser and starts loading the page, once; the first showing
  // calls it. Until then positions only reach the read-outs and the trip's
  // route waits for the page.
  void prStartPage();

  // ---- Controls ----
  widgets::GradientPanel* pnlTop = nullptr;
  QLabel* Label2 = nullptr;          // "Latitude"
  QDoubleSpinBox* numLat = nullptr;  // read-only, 6 decimals
  QLabel* Label3 = nullptr;          // "Longitude"
  QDoubleSpinBox* numLon = nullptr;
  widgets::GlowButton* btnExit = nullptr;
  QWebEngineView* WebBrowser = nullptr;  // none until the page starts
  QPlainTextEdit* Memo1 = nullptr;   // never shown: a trace of page loads and script calls
  QPlainTextEdit* Memo2 = nullptr;   // never shown: the page as generated

  // ---- State ----
  QString gstrExePath;               // folder of the page, trailing slash
  QString JSFn;                      // the last script call
  bool blDownloaded = false;         // the page takes script calls (true for good once loaded)
  bool blFirstLoad = true;           // the next call starts a track

  // Passes one position to the page, once the page is ready: the page moves its
  // marker there and extends the track, or starts a new one when startTrack is
  // true or nothing was drawn yet. The caller shows the position in numLat and
  // numLon itself.
  void prDrawPolyLine(double dLat, double dLon, bool startTrack);
  // Takes the marker away (a clip without a position is open); the tracks
  // stay, and the next position shows the marker again.
  void prHideMarker();
  // Draws a whole trip, one leg per clip, under the tracks, with leg
  // `currentLeg` highlighted above them; replaces the route drawn before (no
  // legs: no route). A trip shown for the first time fills the view. A route
  // sent before the page is ready is drawn when it is.
  void prDrawTripRoute(int routeId, const std::vector<telemetry::RouteLeg>& legs, int currentLeg);
  // Highlights another leg of the route drawn.
  void prHighlightRouteLeg(int currentLeg);

  // Relabels every label and button with a text id from the current language.
  void prApplyLang();
  // The text of an id in the current language; nothing when no language applies.
  std::function<std::optional<QString>(int)> textOf;
  // The settings file the map key ([MAP] KEY) is read from; empty: env/conf.ini
  // in the program folder. Set by whoever wires the windows.
  QString SettingsFile;

  void btnExitClick();

 signals:
  // The page finished loading and takes script calls.
  void pageReady();
  // The user clicked the route `routeId` near fix `second` of leg `leg`.
  void routeClicked(int routeId, int leg, int second);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void WebBrowserDownloadComplete(bool ok);
  // Lets the page call TMapBridge: the channel and its script, injected
  // before the page's own.
  void prOpenPageChannel();
  QString routeCall_;  // main thread; the last route call, sent again once the page is ready
};

}  // namespace brivan::display
