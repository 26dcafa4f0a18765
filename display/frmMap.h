// The map window: lives for the whole run, hidden until the user asks for the
// map. It shows the latitude and longitude last passed to it and a web page
// (map.html next to the executable) that draws the track and a marker; the
// page keeps receiving positions while the window is hidden.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QWebEngineView;

namespace brivan::widgets {
class GlowButton;
class GradientPanel;
}  // namespace brivan::widgets

namespace brivan::display {

class TfrmMap : public QWidget {
  Q_OBJECT

 public:
  // exeFolder: where map.html, the marker image and env/conf.ini are; empty
  // means the running executable's folder. The page starts loading here.
  explicit TfrmMap(const QString& exeFolder = QString(), QWidget* parent = nullptr);

  // ---- Controls ----
  widgets::GradientPanel* pnlTop = nullptr;
  QLabel* Label2 = nullptr;          // "Latitude"
  QDoubleSpinBox* numLat = nullptr;  // read-only, 6 decimals
  QLabel* Label3 = nullptr;          // "Longitude"
  QDoubleSpinBox* numLon = nullptr;
  widgets::GlowButton* btnExit = nullptr;
  QWebEngineView* WebBrowser = nullptr;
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

  // Relabels every label and button with a text id from the current language.
  void prApplyLang();
  // The text of an id in the current language; nothing when no language applies.
  std::function<std::optional<QString>(int)> textOf;

  void btnExitClick();

 signals:
  // The page finished loading and takes script calls.
  void pageReady();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void WebBrowserDownloadComplete(bool ok);
};

}  // namespace brivan::display
