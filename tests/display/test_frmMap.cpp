// The map window with its real page in the browser engine, offline: the page
// loads from the program folder, the positions it receives become track
// segments and the marker, and the main window feeds it once per second.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <cmath>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "../app/modal_watch.h"
#include "../app/user_input.h"
#include "app/frmMain.h"
#include "playback/camera_pair.h"
#include "display/frmMap.h"
#include "display/map_page.h"
#include "media/ff_player.h"
#include "support/clip_copies.h"
#include "catalogue/clip_list_model.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "tests/app/window_probe.h"

using brivan::app::TfrmMain;
using brivan::display::TfrmMap;

namespace {

constexpr int kLoadTimeoutMs = 60000;

bool CopyFile(const QString& from, const QString& to) {
  QDir().mkpath(QFileInfo(to).absolutePath());
  return QFile::copy(from, to);
}

// A program folder of our own: the built page, marker and Leaflet, and a
// settings file with a map key.
class MapWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    exe_ = dir_.path() + "/";
    const QString built = QStringLiteral(BRIVAN_PROGRAM_DIR "/");
    for (const char* file : {"map.html", "gmap_ufo.png", "leaflet/leaflet.js", "leaflet/leaflet.css"})
      ASSERT_TRUE(CopyFile(built + file, exe_ + file)) << file;
    QDir().mkpath(exe_ + "env");
    QFile ini(exe_ + "env/conf.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[MAP]\r\nKEY=test-key-123\r\n");
  }

  // Starts the page as the first showing does, and waits until it takes calls.
  static bool WaitReady(TfrmMap& map) {
    map.prStartPage();
    return QTest::qWaitFor([&] { return map.blDownloaded; }, kLoadTimeoutMs);
  }
  // A script expression's value as JSON text, after every earlier call ran.
  static QString Js(TfrmMap& map, const QString& expression, int timeoutMs = 10000) {
    QString result;
    bool done = false;
    map.WebBrowser->page()->runJavaScript("JSON.stringify(" + expression + ")", [&](const QVariant& v) {
      result = v.toString();
      done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, timeoutMs)) return QStringLiteral("<no answer>");
    return result;
  }
  static QStringList Trace(const TfrmMap& map) {
    return map.Memo1->toPlainText().split('\n', Qt::SkipEmptyParts);
  }
  static QString Tracks(TfrmMap& map) {
    return Js(map, "tracks.map(t => t.getLatLngs().map(p => [p.lat, p.lng]))");
  }
  // Clicks the route's fix `second` of leg `leg` where the map draws it
  // (`away`: that many pixels across the route from it). With a `zoom`, the
  // view first centres the fix at that zoom; without, the view stays.
  static void ClickRouteFix(TfrmMap& map, int leg, int second, int away = 0, int zoom = 17) {
    const QString fix = QStringLiteral("route.legs[%1][%2]").arg(leg).arg(second);
    const QString next = QStringLiteral("route.legs[%1][%2]").arg(leg).arg(second + 1);
    if (zoom > 0) Js(map, "(map.setView(" + fix + ".slice(0, 2), " + QString::number(zoom) + ", { animate: false }), 0)");
    const QString at = Js(map, QStringLiteral("(function () {"
                                              "  var a = map.latLngToContainerPoint(%1.slice(0, 2));"
                                              "  var d = map.latLngToContainerPoint(%2.slice(0, 2)).subtract(a);"
                                              "  var n = L.point(-d.y, d.x);"
                                              "  var p = a.add(n.multiplyBy(%3 / Math.max(1, Math.hypot(n.x, n.y))));"
                                              "  return [Math.round(p.x), Math.round(p.y)];"
                                              "})()")
                                   .arg(fix, next)
                                   .arg(away));
    const QStringList xy = at.mid(1, at.size() - 2).split(',');
    ASSERT_EQ(xy.size(), 2) << at.toStdString();
    QWidget* input = map.WebBrowser->focusProxy();
    ASSERT_TRUE(input);
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(xy[0].toInt(), xy[1].toInt()));
  }
  // The colour of the line the user sees on top at the route's fix `second`
  // of leg `leg` (the lines take no clicks: hit-testing is turned on for the look).
  static QString TopLineAt(TfrmMap& map, int leg, int second) {
    return Js(map, QStringLiteral("(function () {"
                                  "  document.querySelectorAll('.leaflet-pane svg path').forEach("
                                  "      p => p.style.pointerEvents = 'visibleStroke');"
                                  "  var p = map.latLngToContainerPoint(route.legs[%1][%2].slice(0, 2));"
                                  "  var r = document.getElementById('map').getBoundingClientRect();"
                                  "  var e = document.elementFromPoint(r.left + p.x, r.top + p.y);"
                                  "  var colour = e && e.getAttribute('stroke');"
                                  "  document.querySelectorAll('.leaflet-pane svg path').forEach(p => p.style.pointerEvents = '');"
                                  "  return colour;"
                                  "})()")
                      .arg(leg)
                      .arg(second));
  }
  static bool MessageBoxShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return true;
    return false;
  }

  QTemporaryDir dir_;
  QString exe_;
};

}  // namespace

TEST_F(MapWindow, PageLoadsFromTheProgramFolderWithItsPlaceholdersFilled) {
  TfrmMap map(exe_);
  // Not ready yet: a position reaches no script and leaves the flag alone.
  map.prDrawPolyLine(35.5, 139.25, false);
  EXPECT_TRUE(map.JSFn.isEmpty());
  EXPECT_TRUE(map.blFirstLoad);

  map.prStartPage();
  map.prDrawPolyLine(35.5, 139.25, false);  // still loading
  EXPECT_TRUE(map.JSFn.isEmpty());
  ASSERT_TRUE(WaitReady(map));
  EXPECT_EQ(Trace(map), QStringList{"DownloadComplete bFirstLoad True"});
  const QString page = map.Memo2->toPlainText();
  EXPECT_TRUE(page.contains("var MAP_KEY = 'test-key-123';"));
  EXPECT_TRUE(page.contains("var MARKER_ICON = " + brivan::display::MarkerAddress(exe_) + ";"));
  EXPECT_FALSE(page.contains("$MAPKEY$") || page.contains("$MARKER$"));
  // The map library came from beside the page, with no network.
  EXPECT_EQ(Js(map, "L.version"), "\"1.9.4\"");
  EXPECT_FALSE(MessageBoxShown());
}

// An installed copy keeps its settings in the user's folder: the key comes
// from there, not from the program folder.
TEST_F(MapWindow, TheKeyComesFromTheSettingsFileInUse) {
  QTemporaryDir home;
  QFile ini(home.path() + "/conf.ini");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[MAP]\r\nKEY=user-key-456\r\n");
  ini.close();
  TfrmMap map(exe_);
  map.SettingsFile = ini.fileName();
  ASSERT_TRUE(WaitReady(map));
  EXPECT_TRUE(map.Memo2->toPlainText().contains("var MAP_KEY = 'user-key-456';"));
}

TEST_F(MapWindow, PositionsBecomeTrackSegmentsAndTheMarkerOffline) {
  TfrmMap map(exe_);
  map.show();
  ASSERT_TRUE(WaitReady(map));
  map.prDrawPolyLine(35.0, 139.0, true);
  map.prDrawPolyLine(35.001, 139.001, false);
  map.prDrawPolyLine(35.002, 139.002, false);
  map.prDrawPolyLine(35.0005, 139.0005, true);  // a jump back: a new track
  map.prDrawPolyLine(35.0006, 139.0006, false);

  EXPECT_EQ(Trace(map).mid(1), (QStringList{"setLatLag(35, 139, 16, 1, 1)", "setLatLag(35.001, 139.001, 16, 0, 0)",
                                            "setLatLag(35.002, 139.002, 16, 0, 0)",
                                            "setLatLag(35.0005, 139.0005, 16, 1, 1)",
                                            "setLatLag(35.0006, 139.0006, 16, 0, 0)"}));
  EXPECT_EQ(map.JSFn, "setLatLag(35.0006, 139.0006, 16, 0, 0)");
  EXPECT_EQ(Tracks(map), "[[[35,139],[35.001,139.001],[35.002,139.002]],[[35.0005,139.0005],[35.0006,139.0006]]]");
  EXPECT_EQ(Js(map, "[marker.getLatLng().lat, marker.getLatLng().lng]"), "[35.0006,139.0006]");
  // Street level around the first position of the session.
  EXPECT_EQ(Js(map, "map.getZoom()"), "16");

  // Drawn without tiles: two lines, the marker picture, the scale bar.
  EXPECT_EQ(Js(map, "document.querySelectorAll('.leaflet-overlay-pane path').length"), "2");
  EXPECT_EQ(Js(map, "document.querySelector('.leaflet-overlay-pane path').getAttribute('d').length > 10"), "true");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Js(map, "document.querySelector('.leaflet-marker-icon').naturalWidth") == "32"; }, 10000));
  EXPECT_NE(Js(map, "document.querySelector('.leaflet-control-scale-line').textContent"), "\"\"");
  // The view stays while the marker is in sight; once it leaves, the map
  // brings it back to the middle, to the pixel.
  EXPECT_EQ(Js(map, "[map.getCenter().lat, map.getCenter().lng]"), "[35,139]");
  map.prDrawPolyLine(35.02, 139.02, false);
  const QString centred = "map.latLngToContainerPoint(marker.getLatLng()).distanceTo(map.getSize().divideBy(2)) <= 1";
  EXPECT_TRUE(QTest::qWaitFor([&] { return Js(map, centred) == "true"; }, 5000));
  EXPECT_EQ(Js(map, "map.getZoom()"), "16");
  EXPECT_FALSE(MessageBoxShown());
}

// A long session keeps the last hour of positions in the page, on at most
// 120 lines: what is older leaves the map, the newest stays as drawn.
TEST_F(MapWindow, TheTracksKeepTheLastHourOfPositions) {
  TfrmMap map(exe_);
  map.show();
  ASSERT_TRUE(WaitReady(map));
  // Thousands of calls queue up in the page: each answer may take a while.
  const auto js = [&map](const QString& expression) { return Js(map, expression, 120000); };
  // 40 clips of 100 s, each a track of its own (the times do not follow on).
  const int kClips = 40, kSeconds = 100;
  for (int clip = 0; clip < kClips; ++clip)
    for (int s = 0; s < kSeconds; ++s) map.prDrawPolyLine(35.0 + clip * 0.01, 139.0 + s * 0.0001, s == 0);
  // The page has run every call once the marker stands at the last position.
  const QString last = "[marker.getLatLng().lat, marker.getLatLng().lng]";
  // The scripts run in order: the answer comes after every call before it.
  ASSERT_EQ(js(last), "[35.39,139.0099]");
  const QString held = js("tracks.reduce((n, t) => n + t.getLatLngs().length, 0)");
  EXPECT_GE(held.toInt(), 3600);
  EXPECT_LE(held.toInt(), 3660);
  EXPECT_EQ(js("trackPoints"), held);
  // The oldest tracks are gone, the one at the edge cut at its start, the rest whole.
  EXPECT_EQ(js("tracks.length"), QString::number((held.toInt() + kSeconds - 1) / kSeconds));
  EXPECT_EQ(js("tracks[tracks.length - 1].getLatLngs().length"), QString::number(kSeconds));
  EXPECT_EQ(js("document.querySelectorAll('.leaflet-overlay-pane path').length"), js("tracks.length"));

  // Clips of two seconds: many short lines, the last 120 of them kept.
  for (int clip = 0; clip < 200; ++clip)
    for (int s = 0; s < 2; ++s) map.prDrawPolyLine(36.0 + clip * 0.001, 139.0 + s * 0.0001, s == 0);
  ASSERT_EQ(js(last), "[36.199,139.0001]");
  EXPECT_EQ(js("tracks.length"), "120");
  EXPECT_EQ(js("trackPoints"), "240");
  EXPECT_EQ(js("tracks[0].getLatLngs()[0].lat"), "36.08");
  EXPECT_EQ(js("document.querySelectorAll('.leaflet-overlay-pane path').length"), "120");
}

TEST_F(MapWindow, MainWindowFeedsTheMapOncePerSecond) {
  TfrmMain main(exe_);
  TfrmMap map(exe_);
  main.frmMap = &map;
  ASSERT_TRUE(WaitReady(map));
  WindowProbe::gstrFrontFile(main) = exe_ + "FILE0001.AVI";
  WindowProbe::arrGPSDATA(main).resize(10);
  for (int k = 0; k < 10; ++k) {
    WindowProbe::arrGPSDATA(main)[k].dwLat = 35.0 + k / 1000.0;
    WindowProbe::arrGPSDATA(main)[k].dwLon = 139.0 + k / 1000.0;
  }
  WindowProbe::gdblDefaultLAT(main) = 35.006;  // fix 6 lies on the default latitude: never sent
  WindowProbe::gintSecs(main) = -1;            // as a clip opening leaves it

  for (int s = 0; s <= 7; ++s) main.prUpdateGpsInfo(s * 1'000'000LL + 20'000);
  main.prUpdateGpsInfo(2'500'000);  // seek back to second 2
  main.prUpdateGpsInfo(3'000'000);

  EXPECT_EQ(Trace(map).mid(1),
            (QStringList{"setLatLag(35, 139, 16, 1, 1)", "setLatLag(35.001, 139.001, 16, 0, 0)",
                         "setLatLag(35.002, 139.002, 16, 0, 0)", "setLatLag(35.003, 139.003, 16, 0, 0)",
                         "setLatLag(35.004, 139.004, 16, 0, 0)", "setLatLag(35.005, 139.005, 16, 0, 0)",
                         "setLatLag(35.007, 139.007, 16, 0, 0)", "setLatLag(35.002, 139.002, 16, 1, 1)",
                         "setLatLag(35.003, 139.003, 16, 0, 0)"}));
  EXPECT_DOUBLE_EQ(map.numLat->value(), 35.003);
  EXPECT_DOUBLE_EQ(map.numLon->value(), 139.003);
  EXPECT_EQ(map.numLat->text(), QLocale().toString(35.003, 'f', 6));
  EXPECT_EQ(Tracks(map),
            "[[[35,139],[35.001,139.001],[35.002,139.002],[35.003,139.003],[35.004,139.004],[35.005,139.005],"
            "[35.007,139.007]],[[35.002,139.002],[35.003,139.003]]]");

  // The map button shows the window.
  main.btnMap->click();
  EXPECT_TRUE(map.isVisible());
  map.hide();
}

TEST_F(MapWindow, TheUsersViewStaysAcrossClipsAndAClipThatFollowsOnContinuesTheLine) {
  TfrmMain main(exe_);
  TfrmMap map(exe_);
  main.frmMap = &map;
  map.show();
  ASSERT_TRUE(WaitReady(map));
  WindowProbe::gstrFrontFile(main) = exe_ + "FILE0001.AVI";
  // Clips of city driving, 40 km/h to the north; the camera stores one fix a
  // second with its time. `startS`: the clip's first fix, in seconds of the day.
  const double day = 45443;  // 2024-05-31
  const auto play = [&](double lat0, int startS, int seconds) {
    main.prForgetShownFix();  // as opening a clip does
    WindowProbe::arrGPSDATA(main).assign(seconds, {});
    for (int k = 0; k < seconds; ++k) {
      auto& fix = WindowProbe::arrGPSDATA(main)[k];
      fix.dwLat = lat0 + k * 0.0001;
      fix.dwLon = 139.0;
      fix.sUTC = day + (startS + k) / 86400.0;
    }
    for (int k = 0; k < seconds; ++k) main.prUpdateGpsInfo(k * 1'000'000LL + 20'000);
  };
  const int noon = 12 * 3600;
  play(35.0, noon, 10);
  EXPECT_EQ(Js(map, "map.getZoom()"), "16");

  // The user zooms out one step with the map's own button.
  const QString button = Js(map, "(r => [r.x + r.width / 2, r.y + r.height / 2])"
                                 "(document.querySelector('.leaflet-control-zoom-out').getBoundingClientRect())");
  const QStringList xy = button.mid(1, button.size() - 2).split(',');
  ASSERT_EQ(xy.size(), 2) << button.toStdString();
  QWidget* input = map.WebBrowser->focusProxy();
  ASSERT_TRUE(input);
  QTest::mouseClick(input, Qt::LeftButton, {}, QPointF(xy[0].toDouble(), xy[1].toDouble()).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Js(map, "map.getZoom()") == "15"; }, 5000));
  const QString view = Js(map, "[map.getCenter().lat, map.getCenter().lng, map.getZoom()]");

  // The next clip starts a second after the last fix: one line, the same view.
  play(35.001, noon + 10, 5);
  EXPECT_EQ(Js(map, "tracks.length"), "1");
  EXPECT_EQ(Js(map, "tracks[0].getLatLngs().length"), "15");
  EXPECT_EQ(Js(map, "[map.getCenter().lat, map.getCenter().lng, map.getZoom()]"), view);

  // An earlier clip, and one after a pause: new lines, the zoom still the user's.
  play(35.0005, noon - 60, 3);
  play(35.0015, noon + 60, 3);
  EXPECT_EQ(Js(map, "tracks.map(t => t.getLatLngs().length)"), "[15,3,3]");
  EXPECT_EQ(Js(map, "[map.getCenter().lat, map.getCenter().lng, map.getZoom()]"), view);

  // Far away the marker would leave the view: the map follows it, at the user's zoom.
  play(35.05, noon + 64, 2);
  EXPECT_EQ(Js(map, "map.getZoom()"), "15");
  EXPECT_EQ(Js(map, "map.getBounds().contains(marker.getLatLng())"), "true");
  map.hide();
}

TEST_F(MapWindow, ClipWithoutPositionsTakesTheMarkerAwayAndTheNextFixBringsItBack) {
  ModalWatch modal;
  TfrmMain main(exe_);
  TfrmMap map(exe_);
  main.frmMap = &map;
  ASSERT_TRUE(WaitReady(map));
  const QString withGps = BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123400.AVI";
  const QString withoutGps = exe_ + "FILE2.AVI";
  ASSERT_TRUE(brivan::testing::CopyWithoutTelemetry(withGps, withoutGps));

  main.prUseFileSource(withGps);
  main.prUpdateGpsInfo(20'000);
  EXPECT_EQ(Js(map, "marker !== null"), "true");

  main.prUseFileSource(withoutGps);
  EXPECT_EQ(Js(map, "marker === null"), "true");
  EXPECT_EQ(Js(map, "tracks.length"), "1");  // the track drawn so far stays

  main.prUseFileSource(withGps);
  main.prUpdateGpsInfo(20'000);
  EXPECT_EQ(Js(map, "marker !== null"), "true");
  main.cameras->Stop(true);
}

// The sample card's drive: seven clips of ten seconds, one fix a second.
TEST_F(MapWindow, TheWholeTripIsDrawnAndAClickOnItOpensTheClipAndSecondOfTheNearestFix) {
  const QString card = QStringLiteral(BRIVAN_TESTCARD_DIR "/");
  ModalWatch modal;
  TfrmMain main(exe_);
  TfrmMap map(exe_);
  main.frmMap = &map;
  main.show();
  main.mnuEngClick();
  map.show();
  ASSERT_TRUE(WaitReady(map));
  main.prUseDiskSource(card);
  ASSERT_EQ(main.OpenClipPath(), card + "Normal/FILE240531_123400.AVI");

  // The drive's seven clips in start order, the open one highlighted.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Js(map, "route.legs.length") == "7"; }, 30000));
  EXPECT_EQ(Js(map, "route.legs.map(l => l.length)"), "[10,10,10,10,10,10,10]");
  EXPECT_EQ(Js(map, "route.current"), "0");
  const QString colours = "route.lines.map(l => l.options.color)";
  EXPECT_EQ(Js(map, colours), QStringLiteral("[\"%1\"%2]").arg("#f07c00", QString(",\"#b0579b\"").repeated(6)));

  // Fix 6 of the fourth clip, in the middle of the view, clicked where the
  // map draws it (`away`: that many pixels across the route from it).
  const auto clickFix = [&](int leg, int second, int away = 0) { ClickRouteFix(map, leg, second, away); };
  const auto atSecond = [&](double seconds) {
    const auto near = [&](brivan::media::TFFPlayer* p) { return std::abs(p->CurrentPos() - seconds * 1e6) < 150000; };
    return near(main.cameras->Front()) && near(main.cameras->Rear());
  };
  clickFix(3, 6);
  EXPECT_TRUE(QTest::qWaitFor([&] { return main.OpenClipPath() == card + "Normal/FILE240531_123430.avi"; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return atSecond(6); }, 10000))
      << main.cameras->Front()->CurrentPos() << " " << main.cameras->Rear()->CurrentPos();
  EXPECT_EQ(main.GridCell(1, main.GridSelectedRow()), "FILE240531_123430.avi");
  EXPECT_EQ(main.cameras->PlayState(), brivan::media::psPause);  // opened paused, as it was
  EXPECT_TRUE(QTest::qWaitFor([&] { return Js(map, "route.current") == "3"; }, 5000));
  EXPECT_EQ(Js(map, "route.lines.length"), "7");  // the same route, another clip highlighted

  // A click on the clip in hand only seeks.
  clickFix(3, 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return atSecond(2); }, 10000))
      << main.cameras->Front()->CurrentPos() << " " << main.cameras->Rear()->CurrentPos();
  EXPECT_EQ(main.OpenClipPath(), card + "Normal/FILE240531_123430.avi");

  // Beside the route (at zoom 17 a second of the drive is about 18 pixels
  // long; 60 pixels across it is off the route): nothing opens.
  clickFix(5, 5, 60);
  clickFix(5, 5, -60);
  QTest::qWait(500);
  EXPECT_EQ(main.OpenClipPath(), card + "Normal/FILE240531_123430.avi");
  EXPECT_TRUE(atSecond(2));

  // The Emergency clip cut out of the drive is part of its route.
  clickFix(6, 8);
  EXPECT_TRUE(QTest::qWaitFor([&] { return main.OpenClipPath() == card + "Emergency/EMER240531_123500.AVI"; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return atSecond(8); }, 10000))
      << main.cameras->Front()->CurrentPos() << " " << main.cameras->Rear()->CurrentPos();
  EXPECT_TRUE(modal.texts().isEmpty());
  main.cameras->Stop(true);
  map.hide();
}

// The drive listed by category: the Emergency clip's whole drive is on the
// map and fills the view when first shown; the positions then follow at the
// zoom the user chose; the clip in hand draws above the track travelled; a
// click on the route while the trip plays goes on playing from there, one
// while paused stays paused.
TEST_F(MapWindow, TheTripFillsTheViewTheClipInHandDrawsOnTopAndARouteClickPlaysOn) {
  const QString card = QStringLiteral(BRIVAN_TESTCARD_DIR "/");
  ModalWatch modal;
  TfrmMain main(exe_);
  TfrmMap map(exe_);
  main.frmMap = &map;
  main.show();
  main.mnuEngClick();
  map.show();
  ASSERT_TRUE(WaitReady(map));
  main.prUseDiskSource(card);
  QWidget* hit = ClickAt(&main, CentreIn(&main, main.chkEvent));
  ASSERT_TRUE(hit == main.chkEvent || main.chkEvent->isAncestorOf(hit));
  ASSERT_EQ(main.GridRowCount(), 3);
  QTableView* list = main.grdFilesTV;
  DoubleClick(list->viewport(), list->visualRect(main.grdFilesModel->index(0, 1)).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.OpenClipPath() == card + "Emergency/EMER240531_123420.AVI"; }, 10000));

  // The whole drive of seven clips, the Emergency clip its third, all in view.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Js(map, "[route.legs.length, route.current]") == "[7,2]"; }, 30000));
  const QString allInView = "route.legs.every(l => l.every(f => map.getBounds().contains(f.slice(0, 2))))";
  EXPECT_TRUE(QTest::qWaitFor([&] { return Js(map, allInView) == "true"; }, 5000));
  // Fitted to the drive: its middle in the middle of the view, not the first
  // position at street level.
  EXPECT_EQ(Js(map, "map.latLngToContainerPoint(L.latLngBounds([].concat(...route.legs).map(f => f.slice(0, 2)))"
                    ".getCenter()).distanceTo(map.getSize().divideBy(2)) <= 2"),
            "true");
  const int fitted = Js(map, "map.getZoom()").toInt();

  // Playing: the positions follow in the view the trip filled, and the
  // clip in hand lies above the track travelled along it.
  main.btnPlayClick();
  const auto playedPast = [&](double seconds) {
    return main.cameras->PlayState() == brivan::media::psPlay && main.cameras->Front()->CurrentPos() > seconds * 1e6 &&
           main.cameras->Rear()->CurrentPos() > seconds * 1e6;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return playedPast(3.2); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Js(map, "tracks.length ? tracks[tracks.length - 1].getLatLngs().length : 0").toInt() >= 3; }, 5000));
  EXPECT_EQ(Js(map, "map.getZoom()").toInt(), fitted);
  EXPECT_EQ(TopLineAt(map, 2, 0), "\"#f07c00\"");
  EXPECT_EQ(TopLineAt(map, 2, 1), "\"#f07c00\"");

  // The user zooms in one step with the map's button: the zoom stays theirs.
  const QString button = Js(map, "(r => [r.x + r.width / 2, r.y + r.height / 2])"
                                 "(document.querySelector('.leaflet-control-zoom-in').getBoundingClientRect())");
  const QStringList xy = button.mid(1, button.size() - 2).split(',');
  ASSERT_EQ(xy.size(), 2) << button.toStdString();
  QTest::mouseClick(map.WebBrowser->focusProxy(), Qt::LeftButton, {}, QPointF(xy[0].toDouble(), xy[1].toDouble()).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Js(map, "map.getZoom()").toInt() == fitted + 1; }, 5000));
  const QString travelled = "tracks[tracks.length - 1].getLatLngs().length";
  const int before = Js(map, travelled).toInt();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Js(map, travelled).toInt() >= before + 1; }, 5000));
  EXPECT_EQ(Js(map, "map.getZoom()").toInt(), fitted + 1);
  EXPECT_EQ(Js(map, "map.getBounds().contains(marker.getLatLng())"), "true");

  // The whole drive in view again, then a click on the sixth clip, which the
  // Emergency list hides, while playing: the list shows All and the clip
  // plays on from the fix clicked.
  Js(map, "(map.fitBounds([].concat(...route.legs).map(f => f.slice(0, 2)), { animate: false }), 0)");
  ClickRouteFix(map, 5, 2, 0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.OpenClipPath() == card + "Normal/FILE240531_123450.AVI"; }, 10000));
  EXPECT_TRUE(main.chkAll->isChecked());
  EXPECT_EQ(main.GridCell(1, main.GridSelectedRow()), "FILE240531_123450.AVI");
  EXPECT_TRUE(QTest::qWaitFor([&] { return playedPast(2.5); }, 10000))
      << main.cameras->Front()->CurrentPos() << " " << main.cameras->Rear()->CurrentPos();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Js(map, "route.current") == "5"; }, 5000));
  EXPECT_EQ(TopLineAt(map, 5, 2), "\"#f07c00\"");

  // The Emergency clip after it, while playing: it plays on from there.
  ClickRouteFix(map, 6, 4, 0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.OpenClipPath() == card + "Emergency/EMER240531_123500.AVI"; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return playedPast(4.5); }, 10000))
      << main.cameras->Front()->CurrentPos() << " " << main.cameras->Rear()->CurrentPos();

  // Paused, a click opens the clip paused at the fix clicked.
  main.btnPlayClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.cameras->PlayState() == brivan::media::psPause; }, 5000));
  ClickRouteFix(map, 1, 5, 0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.OpenClipPath() == card + "Normal/FILE240531_123410.AVI"; }, 10000));
  const auto atFive = [&] {
    return std::abs(main.cameras->Front()->CurrentPos() - 5e6) < 150000 &&
           std::abs(main.cameras->Rear()->CurrentPos() - 5e6) < 150000;
  };
  EXPECT_TRUE(QTest::qWaitFor(atFive, 10000));
  QTest::qWait(700);
  EXPECT_EQ(main.cameras->PlayState(), brivan::media::psPause);
  EXPECT_TRUE(atFive());
  EXPECT_TRUE(modal.texts().isEmpty());
  main.cameras->Stop(true);
  map.hide();
}

TEST_F(MapWindow, ExitAndCloseOnlyHideAndTheHiddenPageKeepsDrawing) {
  TfrmMap map(exe_);
  EXPECT_EQ(map.size(), QSize(552, 350));
  EXPECT_TRUE(map.windowFlags() & Qt::WindowStaysOnTopHint);
  const QHash<int, QString> japanese = {{108, "緯度"}, {109, "經度"}, {153, "終了"}};
  map.textOf = [&](int id) -> std::optional<QString> { return japanese.value(id); };
  map.show();
  EXPECT_EQ(map.Label2->text(), "緯度");
  EXPECT_EQ(map.Label3->text(), "經度");
  EXPECT_EQ(map.btnExit->text(), "終了");
  ASSERT_TRUE(WaitReady(map));

  map.btnExit->click();
  EXPECT_FALSE(map.isVisible());
  map.prDrawPolyLine(-33.856784, 151.215297, true);
  EXPECT_EQ(Tracks(map), "[[[-33.856784,151.215297]]]");

  map.show();
  map.close();
  EXPECT_FALSE(map.isVisible());
  map.show();
  EXPECT_TRUE(map.blDownloaded);
  EXPECT_EQ(Tracks(map), "[[[-33.856784,151.215297]]]");
  map.hide();
}

TEST_F(MapWindow, MissingPageIsReportedAndTheReadOutsStillWork) {
  ASSERT_TRUE(QFile::remove(exe_ + "map.html"));
  ModalWatch watch;
  TfrmMap map(exe_);
  EXPECT_TRUE(watch.texts().isEmpty());  // said when the map is opened
  map.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.texts().size() == 1; }, 5000));
  EXPECT_TRUE(watch.texts()[0].contains("map.html")) << watch.texts()[0].toStdString();
  QTest::qWait(1000);
  EXPECT_FALSE(map.blDownloaded);
  map.prDrawPolyLine(35.5, 139.25, true);
  EXPECT_TRUE(map.JSFn.isEmpty());
  EXPECT_TRUE(map.Memo1->toPlainText().isEmpty());
  map.hide();
}

// The web engine is a large part of what a start loads and prints: a run that
// never opens the map never starts it. The first showing does, and what was
// sent before (the trip's route, the read-outs) is there.
TEST_F(MapWindow, TheBrowserStartsWhenTheMapIsFirstOpened) {
  TfrmMain main(exe_);
  TfrmMap map(exe_);
  main.frmMap = &map;
  main.show();
  EXPECT_EQ(map.WebBrowser, nullptr);
  EXPECT_EQ(map.findChild<QWebEngineView*>(), nullptr);
  map.prDrawTripRoute(7, {{{35.0, 139.0, 0}, {35.001, 139.001, 1}}}, 0);
  map.prDrawPolyLine(35.5, 139.25, true);
  map.numLat->setValue(35.5);
  QTest::qWait(200);
  EXPECT_EQ(map.WebBrowser, nullptr);

  main.btnMap->click();
  ASSERT_TRUE(map.isVisible());
  ASSERT_NE(map.WebBrowser, nullptr);
  EXPECT_TRUE(map.WebBrowser->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return map.blDownloaded; }, kLoadTimeoutMs));
  EXPECT_EQ(Js(map, "[route.id, route.legs.length]"), "[7,1]");  // the route sent before it loaded
  EXPECT_DOUBLE_EQ(map.numLat->value(), 35.5);
  // Shown again: the same browser, not a second one.
  QWebEngineView* browser = map.WebBrowser;
  map.hide();
  main.btnMap->click();
  EXPECT_EQ(map.WebBrowser, browser);
  EXPECT_EQ(map.findChildren<QWebEngineView*>().size(), 1);
  map.hide();
}

// The program draws without OpenGL (no GL driver and its shader compiler in
// memory); the map's view must still reach the screen: the route is read off
// the screen's own pixels where the view is.
TEST_F(MapWindow, TheRouteReachesTheScreenWithoutOpenGL) {
  TfrmMap map(exe_);
  map.show();
  ASSERT_TRUE(WaitReady(map));
  map.prDrawTripRoute(3, {{{35.0, 139.0, 0}, {35.004, 139.006, 1}}, {{35.004, 139.006, 0}, {35.008, 139.0, 1}}}, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Js(map, "route.lines.length") == "2"; }, 10000));
  Js(map, "(map.setView([35.004, 139.003], 15, { animate: false }), 0)");
  const QRect view(map.WebBrowser->mapToGlobal(QPoint(0, 0)), map.WebBrowser->size());
  const QColor current("#f07c00");
  int orange = 0;
  (void)QTest::qWaitFor(
      [&] {
        const QImage shot = map.screen()->grabWindow(0, view.x(), view.y(), view.width(), view.height()).toImage();
        orange = 0;
        for (int y = 0; y < shot.height(); ++y)
          for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - current.red()) < 40 && std::abs(c.green() - current.green()) < 40 &&
                std::abs(c.blue() - current.blue()) < 40)
              ++orange;
          }
        return orange > 100;
      },
      10000);
  EXPECT_GT(orange, 100) << "the highlighted leg is not on the screen";
  QFile maps("/proc/self/maps");
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray loaded = maps.readAll();
  EXPECT_FALSE(loaded.contains("swrast_dri") || loaded.contains("libLLVM") || loaded.contains("libGLX_mesa"))
      << "an OpenGL driver was loaded";
  map.hide();
}
