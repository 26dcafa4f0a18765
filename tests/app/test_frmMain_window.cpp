// The main window under a real window manager (openbox on the tests' X
// server, started here): maximised by the manager's request, by a double
// click on the title bar and by its button, the front picture then larger
// and as sharp as ffmpeg's own decode at that size on the screen; its place,
// size and maximised state back at the next start; and the enlarged view
// giving the window back where it stood.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTableView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/frmMain.h"
#include "app/window_layout.h"
#include "media/picture.h"
#include "playback/camera_pair.h"
#include "qt_print.h"
#include "shown_window.h"
#include "support/media_test_util.h"
#include "support/test_files.h"
#include "user_input.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/panels.h"

using brivan::app::TfrmMain;
namespace mt = brivan::media::test;

namespace {

// The windows the manager manages (its client list).
QList<WId> ManagedWindows() {
  QList<WId> ids;
  QProcess list;
  list.start("wmctrl", {"-l"});
  if (!list.waitForFinished(2000)) return ids;
  for (const QString& line : QString::fromLocal8Bit(list.readAllStandardOutput()).split('\n'))
    if (!line.isEmpty()) ids << line.section(' ', 0, 0).toULongLong(nullptr, 16);
  return ids;
}

// openbox on the display the tests run on, for one test (each test runs in a
// process of its own).
class WindowManager {
 public:
  // Empty when the manager runs; else why it does not.
  QString Start() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      return "no X server to run a window manager on (run the tests under xvfb-run)";
    for (const char* tool : {"openbox", "wmctrl", "xprop"})
      if (QStandardPaths::findExecutable(tool).isEmpty())
        return QString("%1 is not installed (scripts/install-deps.sh installs it)").arg(tool);
    process_.start("openbox", {"--sm-disable"});
    if (!process_.waitForStarted(5000)) return "openbox could not start: " + process_.errorString();
    // Up once it answers as the display's manager; a manager already there
    // makes it end at once.
    const bool up = QTest::qWaitFor(
        [&] {
          if (process_.state() != QProcess::Running) return true;
          QProcess ask;
          ask.start("wmctrl", {"-m"});
          return ask.waitForFinished(2000) && ask.exitCode() == 0 && ask.readAllStandardOutput().contains("Openbox");
        },
        10000);
    if (!up || process_.state() != QProcess::Running)
      return "openbox could not start: " + QString::fromLocal8Bit(process_.readAllStandardError()).trimmed();
    // It names itself before it is ready, and a window mapped in its first
    // moments is lost to it: ready once a window shown now is one it
    // manages (in its client list). A probe it lost is shown again.
    bool managing = false;
    for (int attempt = 0; attempt < 20 && !managing; ++attempt) {
      QWidget probe;
      probe.resize(50, 50);
      probe.show();
      managing = QTest::qWaitFor([&] { return ManagedWindows().contains(probe.winId()); }, 500);
    }
    if (!managing) return "openbox started but manages no window";
    return QString();
  }
  ~WindowManager() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished();
    }
  }

 private:
  QProcess process_;
};

// The window as the manager has it: its place and size, and whether it is
// maximised both ways.
struct ManagerView {
  QRect geometry;
  bool maximized = false;
};
ManagerView AskManagerView(QWidget* window) {
  ManagerView view;
  QProcess list;
  list.start("wmctrl", {"-l", "-G"});
  list.waitForFinished(2000);
  for (const QString& line : QString::fromLocal8Bit(list.readAllStandardOutput()).split('\n')) {
    const QStringList f = line.simplified().split(' ');
    if (f.size() >= 6 && f[0].toULongLong(nullptr, 16) == window->winId())
      view.geometry = QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
  }
  QProcess state;
  state.start("xprop", {"-id", QString::number(window->winId()), "_NET_WM_STATE"});
  state.waitForFinished(2000);
  const QByteArray said = state.readAllStandardOutput();
  view.maximized = said.contains("_NET_WM_STATE_MAXIMIZED_VERT") && said.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
  return view;
}

// Asks the manager, as its own keys or a desktop's menu would, to maximise
// the window or to give it back its size.
bool AskManager(QWidget* window, bool maximize) {
  const QString id = "0x" + QString::number(window->winId(), 16);
  return QProcess::execute("wmctrl", {"-i", "-r", id, "-b",
                                      QString(maximize ? "add" : "remove") + ",maximized_vert,maximized_horz"}) == 0;
}

class UnderWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString why = manager_.Start();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(exe_.isValid());
    QDir().mkpath(exe_.path() + "/env");
  }
  std::unique_ptr<TfrmMain> Shown() {
    auto w = ShownEnglishWindow(exe_);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
  }
  // The window stands at `place` and in `maximized` state, as the manager
  // has it (the manager answers in its own time).
  // The window and the manager agree on both.
  static bool Settles(TfrmMain& w, bool maximized, const QRect& place = QRect()) {
    return QTest::qWaitFor(
        [&] {
          QCoreApplication::processEvents();
          const QRect expected = maximized ? w.screen()->availableGeometry() : place;
          if (bool(w.windowState() & Qt::WindowMaximized) != maximized) return false;
          if (expected.isValid() && w.geometry() != expected) return false;
          const ManagerView manager = AskManagerView(&w);
          return manager.maximized == maximized && (!expected.isValid() || manager.geometry == expected);
        },
        5000);
  }
  // The title bar's middle, a place of no control (the path's label lets
  // presses through to the bar).
  static void DoubleClickTitleBar(TfrmMain& w) {
    QWidget* client = w.clientArea();
    const QPoint at(w.pnlTaskBar->width() / 2, 15);
    QWidget* target = client->childAt(at);
    ASSERT_NE(target, nullptr);
    DoubleClick(target, target->mapFrom(client, at));
  }
  QString Ini() const { return exe_.path() + "/env/conf.ini"; }

  WindowManager manager_;
  QTemporaryDir exe_;
};

// What the screen shows of the front panel's picture, and ffmpeg's decode of
// the clip's first picture at the size the panel asks for: the mean
// difference per colour channel (0..255).
double ScreenAgainstReference(QWidget* panel, const std::string& clip) {
  const qreal dpr = panel->devicePixelRatioF();
  const int areaW = std::lround(panel->width() * dpr), areaH = std::lround(panel->height() * dpr);
  int w = 0, h = 0;
  brivan::media::FitPicture(640, 360, 1, 1, areaW, areaH, &w, &h);
  w &= ~1;  // the player keeps its sizes even
  h &= ~1;
  const std::vector<uint32_t> reference = mt::ReferencePicture(clip, 0, 0.0, w, h);
  const QPoint origin = panel->mapToGlobal(QPoint(0, 0));
  const QImage screen =
      panel->screen()->grabWindow(0, origin.x(), origin.y(), panel->width(), panel->height()).toImage()
          .convertToFormat(QImage::Format_RGB32);
  // Centred in the panel; a half pixel of centring goes either way.
  double best = 255;
  for (int left : {(areaW - w) / 2, (areaW - w + 1) / 2})
    for (int top : {(areaH - h) / 2, (areaH - h + 1) / 2}) {
      const QImage part = screen.copy(left, top, w, h);
      if (part.width() != w || part.height() != h) continue;
      std::vector<uint32_t> shown(static_cast<size_t>(w) * h);
      for (int y = 0; y < h; ++y)
        std::memcpy(&shown[static_cast<size_t>(y) * w], part.constScanLine(y), static_cast<size_t>(w) * 4);
      best = std::min(best, mt::PictureDistance(shown, reference));
    }
  return best;
}

// The screen's picture is ffmpeg's but for rounding (about 1.1 here); the
// small picture stretched by a tenth is 3.4 apart.
constexpr double kSharp = 2.0;

}  // namespace

TEST_F(UnderWindowManager, MaximisedByTheManagerAndByTheTitleBarTheFrontPictureGrowsSharp) {
  auto w = Shown();
  ASSERT_TRUE(ListFolderAndOpenFirstClip(*w, BRIVAN_TESTCARD_DIR "/Normal/"));
  const std::string clip = WindowProbe::gstrFrontFile(*w).toStdString();
  const QRect normal = w->geometry();
  ASSERT_EQ(normal.size(), QSize(1200, 620));
  EXPECT_EQ(w->pnlFront->size(), QSize(700, 393));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenAgainstReference(w->pnlFront, clip) < kSharp; }, 5000))
      << ScreenAgainstReference(w->pnlFront, clip);

  // The manager's own request: the window is no longer of one fixed size.
  ASSERT_TRUE(AskManager(w.get(), true));
  ASSERT_TRUE(Settles(*w, true)) << testing::PrintToString(w->geometry());
  const QSize large = w->pnlFront->size();
  EXPECT_GT(large.width(), 700);
  EXPECT_GT(large.height(), 393);
  EXPECT_NEAR(large.width() * 9.0 / 16.0, large.height(), 1.0);
  // Drawn again at the new size from the picture itself, not the small one
  // stretched.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenAgainstReference(w->pnlFront, clip) < kSharp; }, 5000))
      << ScreenAgainstReference(w->pnlFront, clip);
  EXPECT_EQ(w->btnMaximize->imageIndex(), brivan::widgets::glyph::kRestoreWindow);
  EXPECT_EQ(w->btnMaximize->hint(), "Restore size");

  // A double click on the title bar gives the window back its size and place.
  DoubleClickTitleBar(*w);
  ASSERT_TRUE(Settles(*w, false, normal)) << testing::PrintToString(w->geometry());
  EXPECT_EQ(w->pnlFront->geometry(), QRect(-1, 70, 700, 393));
  EXPECT_EQ(w->btnMaximize->imageIndex(), brivan::widgets::glyph::kMaximize);

  // And maximises it again, as the manager did.
  DoubleClickTitleBar(*w);
  ASSERT_TRUE(Settles(*w, true)) << testing::PrintToString(w->geometry());
  EXPECT_EQ(w->pnlFront->size(), large);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenAgainstReference(w->pnlFront, clip) < kSharp; }, 5000))
      << ScreenAgainstReference(w->pnlFront, clip);

  // The button beside minimise, and the manager's request the other way.
  QTest::mouseClick(w->btnMaximize, Qt::LeftButton);
  ASSERT_TRUE(Settles(*w, false, normal)) << testing::PrintToString(w->geometry());
  QTest::mouseClick(w->btnMaximize, Qt::LeftButton);
  ASSERT_TRUE(Settles(*w, true)) << testing::PrintToString(w->geometry());
  ASSERT_TRUE(AskManager(w.get(), false));
  ASSERT_TRUE(Settles(*w, false, normal)) << testing::PrintToString(w->geometry());
  w->cameras->Stop(true);
}

TEST_F(UnderWindowManager, PlaceSizeAndMaximisedStateComeBackAtTheNextStart) {
  const QRect place(30, 40, 1230, 700);  // inside the tests' 1280x800 screen
  {
    auto w = Shown();
    w->setGeometry(place);
    ASSERT_TRUE(Settles(*w, false, place)) << testing::PrintToString(w->geometry());
    // Maximised by the manager, then closed: the place kept is the one the
    // window had before.
    ASSERT_TRUE(AskManager(w.get(), true));
    ASSERT_TRUE(Settles(*w, true)) << testing::PrintToString(w->geometry());
    QTest::mouseClick(w->btnClose, Qt::LeftButton);
  }
  const QString ini = ReadAll(Ini());
  EXPECT_TRUE(ini.contains("[WINDOW]\nLEFT=30\nTOP=40\nWIDTH=1230\nHEIGHT=700\nMAXIMIZED=1\n")) << ini;
  {
    auto w = Shown();
    ASSERT_TRUE(Settles(*w, true)) << testing::PrintToString(w->geometry());
    // Its size back from the maximised start: where it stood.
    QTest::mouseClick(w->btnMaximize, Qt::LeftButton);
    ASSERT_TRUE(Settles(*w, false, place)) << testing::PrintToString(w->geometry());
    EXPECT_EQ(w->pnlFront->width(), brivan::app::LayoutForClient(QSize(1220, 690)).front.width());
    QTest::mouseClick(w->btnClose, Qt::LeftButton);
  }
  EXPECT_TRUE(ReadAll(Ini()).contains("MAXIMIZED=0\n"));
  {
    auto w = Shown();
    EXPECT_TRUE(Settles(*w, false, place)) << testing::PrintToString(w->geometry()) << " the manager: "
                                           << testing::PrintToString(AskManagerView(w.get()).geometry);
    w->hide();
  }

  // A place on a screen that is no longer there: on this one, whole.
  WriteAll(Ini(), "[WINDOW]\nLEFT=5000\nTOP=4000\nWIDTH=1250\nHEIGHT=640\nMAXIMIZED=0\n");
  auto w = Shown();
  const QRect screen = w->screen()->availableGeometry();
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen.contains(w->geometry()); }, 5000)) << testing::PrintToString(w->geometry());
  EXPECT_EQ(w->size(), QSize(1250, 640));
}

TEST_F(UnderWindowManager, EnlargedViewGivesTheWindowBackWhereItStoodAndItsStatusLeavesThePictureFree) {
  auto w = Shown();
  ASSERT_TRUE(ListFolderAndOpenFirstClip(*w, BRIVAN_TESTCARD_DIR "/Normal/"));
  const QRect place(20, 60, 1240, 660);
  w->setGeometry(place);
  ASSERT_TRUE(Settles(*w, false, place)) << testing::PrintToString(w->geometry());

  w->btnMaxFront->click();
  ASSERT_TRUE(Settles(*w, true)) << testing::PrintToString(w->geometry());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->pnlFront->geometry() == QRect(0, 0, w->width(), w->height() - 50); },
                              5000));
  // A status note under the enlarged picture stands below it, whole.
  w->prShowStatusText("Saved in /tmp/stills: FRONT_0001.png, REAR_0001.png");
  EXPECT_TRUE(w->lblMessage->isVisible());
  const QRect note = w->lblMessage->geometry(), picture = w->pnlFront->geometry();
  EXPECT_GT(note.top(), picture.bottom()) << testing::PrintToString(note) << testing::PrintToString(picture);
  EXPECT_LE(note.bottom(), w->clientArea()->height()) << testing::PrintToString(note);
  EXPECT_EQ(w->clientArea()->childAt(picture.center().x(), picture.bottom() - 2), w->pnlFront);

  // Back by a double click on the picture: where the window stood, not in a
  // corner of the screen.
  DoubleClick(w->pnlFront, w->pnlFront->rect().center());
  ASSERT_TRUE(Settles(*w, false, place)) << testing::PrintToString(w->geometry());
  EXPECT_FALSE(w->IsMaxView());
  EXPECT_EQ(w->clientArea()->geometry(), QRect(5, 5, 1230, 650));

  // From a maximised window the enlarged view goes back to the maximised one.
  ASSERT_TRUE(AskManager(w.get(), true));
  ASSERT_TRUE(Settles(*w, true)) << testing::PrintToString(w->geometry());
  const QSize large = w->pnlFront->size();
  w->btnMaxRear->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->pnlRear->geometry() == QRect(0, 0, w->width(), w->height() - 50); },
                              5000));
  QTest::keyClick(w->grdFilesTV, Qt::Key_Escape);
  ASSERT_TRUE(Settles(*w, true)) << testing::PrintToString(w->geometry());
  EXPECT_EQ(w->pnlFront->size(), large);
  EXPECT_TRUE(w->pnlTaskBar->isVisible());
  w->cameras->Stop(true);
}
