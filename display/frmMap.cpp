// The map window: the latitude and longitude read-outs, the Exit button and the
// embedded browser that shows map.html and receives one position per second,
// made when the window is first shown.
#include "display/frmMap.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#if defined(__unix__)
#include <unistd.h>
#endif

#include "display/map_page.h"
#include "i18n/text_ids.h"
#include "i18n/text_tables.h"
#include "display/telemetry_text.h"
#include "settings/ini_file.h"
#include "widgets/colors.h"
#include "widgets/fonts.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"
#include "widgets/panels.h"

namespace brivan::display {

namespace {

constexpr int kClientWidth = 552, kClientHeight = 350, kTopHeight = 41;

QString WithTrailingSlash(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int x, const QString& text, int textId) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setProperty("textId", textId);
  l->setFont(widgets::UiFont(11));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, Qt::white);
  l->setPalette(pal);
  l->setGeometry(x, 13, 62, 15);
  return l;
}

QDoubleSpinBox* MakeNumber(QWidget* parent, const char* name, int x) {
  auto* n = new QDoubleSpinBox(parent);
  n->setObjectName(QString::fromLatin1(name));
  n->setReadOnly(true);
  n->setButtonSymbols(QAbstractSpinBox::NoButtons);
  n->setDecimals(6);
  n->setRange(-999.0, 999.0);
  n->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  n->setFocusPolicy(Qt::NoFocus);
  n->setGeometry(x, 9, 112, 22);
  return n;
}

// Chromium will not start its sandbox for the superuser; the page is our own
// local file, so the program runs the browser without it there.
void AllowBrowserAsSuperuser() {
#if defined(__unix__)
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
}

}  // namespace

TfrmMap::TfrmMap(const QString& exeFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("frmMap");
  setWindowTitle(QStringLiteral("Map view"));
  setFixedSize(kClientWidth, kClientHeight);
  // Closing the main window ends the program even while the map is shown.
  setAttribute(Qt::WA_QuitOnClose, false);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));

  gstrExePath = WithTrailingSlash(exeFolder.isEmpty() ? QCoreApplication::applicationDirPath() : exeFolder);

  pnlTop = new widgets::GradientPanel(Qt::black, widgets::TColor(widgets::kShaderGrey), this);
  pnlTop->setObjectName("pnlTop");
  pnlTop->setGeometry(0, 0, kClientWidth, kTopHeight);
  Label2 = MakeLabel(pnlTop, "Label2", 10, QStringLiteral("Latitude"), i18n::kTextLatitude);
  numLat = MakeNumber(pnlTop, "numLat", 74);
  Label3 = MakeLabel(pnlTop, "Label3", 200, QStringLiteral("Longitude"), i18n::kTextLongitude);
  numLon = MakeNumber(pnlTop, "numLon", 264);
  btnExit = new widgets::GlowButton(pnlTop);
  btnExit->setObjectName("btnExit");
  btnExit->setProperty("textId", i18n::kTextExit);
  btnExit->setText(QStringLiteral("Exit"));
  btnExit->setFont(widgets::UiFont(11));
  btnExit->setGeometry(kClientWidth - 86, 6, 78, 29);
  connect(btnExit, &widgets::GlowButton::clicked, this, &TfrmMap::btnExitClick);

  // The trace and the generated page are kept in text boxes nobody sees.
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setMaximumBlockCount(2000);  // one line a second: the last half hour
  Memo1->setUndoRedoEnabled(false);    // a line a second needs no undo history
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setGeometry(kClientWidth + 8, 0, 185, 89);
  Memo1->hide();
  Memo2 = new QPlainTextEdit(this);
  Memo2->setObjectName("Memo2");
  Memo2->setReadOnly(true);
  Memo2->hide();

  // The browser, and with it the web engine, comes with the first showing:
  // a run that never opens the map never starts it.
}

void TfrmMap::prStartPage() {
  if (WebBrowser) return;
  AllowBrowserAsSuperuser();
  WebBrowser = new QWebEngineView(this);
  WebBrowser->setObjectName("WebBrowser");
  WebBrowser->setGeometry(0, kTopHeight, kClientWidth, kClientHeight - kTopHeight);
  // The page is a local file that loads its map library beside it and the
  // map tiles from the network.
  WebBrowser->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  WebBrowser->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  connect(WebBrowser, &QWebEngineView::loadFinished, this, &TfrmMap::WebBrowserDownloadComplete);
  prOpenPageChannel();
  WebBrowser->show();  // made after the window was shown: a child shows itself

  FormCreate();
}

void TfrmMap::prOpenPageChannel() {
  auto* bridge = new TMapBridge(this);
  connect(bridge, &TMapBridge::RouteClicked, this, &TfrmMap::routeClicked);
  auto* channel = new QWebChannel(this);
  channel->registerObject(QStringLiteral("brivan"), bridge);
  WebBrowser->page()->setWebChannel(channel);
  // The channel's own script, as Qt ships it, runs before the page's.
  QFile api(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!api.open(QIODevice::ReadOnly)) return;
  QWebEngineScript script;
  script.setName(QStringLiteral("qwebchannel"));
  script.setSourceCode(QString::fromUtf8(api.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  WebBrowser->page()->scripts().insert(script);
}

void TfrmMap::FormCreate() {
  blDownloaded = false;
  QString error;
  const std::optional<QString> templateText = ReadPageTemplate(gstrExePath + QStringLiteral("map.html"), &error);
  blFirstLoad = true;
  if (!templateText) {
    // The window still works without its page: the read-outs show positions.
    widgets::ShowMessage(error);
    return;
  }
  // The user's settings file, wherever this copy keeps it.
  settings::IniFile ini((SettingsFile.isEmpty() ? gstrExePath + QStringLiteral("env/conf.ini") : SettingsFile).toStdString());
  const QString key = QString::fromStdString(ini.ReadString("MAP", "KEY", ""));
  const QString page = BuildMapPage(*templateText, key, gstrExePath);
  Memo2->setPlainText(page);
  WebBrowser->setHtml(page, QUrl::fromLocalFile(gstrExePath));
}

void TfrmMap::WebBrowserDownloadComplete(bool ok) {
  if (!ok) return;
  Memo1->appendPlainText(blFirstLoad ? QStringLiteral("DownloadComplete bFirstLoad True")
                                     : QStringLiteral("DownloadComplete bFirstLoad False"));
  const bool first = !blDownloaded;
  blDownloaded = true;
  if (!routeCall_.isEmpty()) WebBrowser->page()->runJavaScript(routeCall_);
  if (first) emit pageReady();
}

void TfrmMap::prDrawPolyLine(double dLat, double dLon, bool startTrack) {
  if (!blDownloaded) return;
  if (startTrack) blFirstLoad = true;
  JSFn = SetLatLagCall(dLat, dLon, blFirstLoad);
  Memo1->appendPlainText(JSFn);
  // The result is not needed; a failing script changes nothing here.
  WebBrowser->page()->runJavaScript(JSFn);
  blFirstLoad = false;
}

void TfrmMap::prHideMarker() {
  // Not in the trace, which lists the positions sent.
  if (blDownloaded) WebBrowser->page()->runJavaScript(QStringLiteral("hideMarker()"));
}

void TfrmMap::prDrawTripRoute(int routeId, const std::vector<telemetry::RouteLeg>& legs, int currentLeg) {
  // [[[lat, lon, second], ...], ...]: JSON writes numbers with a full stop
  // and every digit, whatever the user's regional settings.
  QJsonArray route;
  for (const telemetry::RouteLeg& leg : legs) {
    QJsonArray points;
    for (const telemetry::RoutePoint& p : leg) points.append(QJsonArray{p.lat, p.lon, p.second});
    route.append(points);
  }
  routeCall_ = QStringLiteral("showTripRoute(%1, %2, %3)")
                   .arg(routeId)
                   .arg(QString::fromUtf8(QJsonDocument(route).toJson(QJsonDocument::Compact)))
                   .arg(currentLeg);
  if (blDownloaded) WebBrowser->page()->runJavaScript(routeCall_);
}

void TfrmMap::prHighlightRouteLeg(int currentLeg) {
  if (routeCall_.isEmpty()) return;
  // The call kept for a reload highlights the same leg.
  routeCall_ = routeCall_.left(routeCall_.lastIndexOf(QLatin1Char(','))) + QStringLiteral(", %1)").arg(currentLeg);
  if (blDownloaded) WebBrowser->page()->runJavaScript(QStringLiteral("highlightRouteLeg(%1)").arg(currentLeg));
}

void TfrmMap::prApplyLang() {
  if (!textOf) return;
  for (QObject* o : findChildren<QObject*>()) {
    const int id = o->property("textId").toInt();
    if (id < i18n::kFirstTextId) continue;
    const std::optional<QString> text = textOf(id);
    if (!text) return;
    if (auto* label = qobject_cast<QLabel*>(o))
      label->setText(*text);
    else if (auto* button = qobject_cast<QAbstractButton*>(o))
      button->setText(*text);
  }
}

void TfrmMap::btnExitClick() { hide(); }

void TfrmMap::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  prApplyLang();
  prStartPage();
}

void TfrmMap::closeEvent(QCloseEvent* event) {
  // Closing only hides: the page and its track stay for the next showing.
  event->accept();
  hide();
}

}  // namespace brivan::display
