// The main window: its composition, first start and settings, and close.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "app/frmMain.h"
#include "playback/camera_pair.h"
#include "playback/picture_adjustments.h"
#include "i18n/text_ids.h"
#include "modal_watch.h"
#include "qt_print.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/panels.h"
#include "window_probe.h"

using brivan::app::TfrmMain;

namespace {

// Each test gets its own temporary program folder, so settings written by one window never reach
// another test's window.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The trailing slash matters: gstrExePath is compared against this exact string, and Ini()
    // appends "env/conf.ini" with no separator.
    exe_ = dir_.path() + "/";
    // The settings file is written into env/, which is made here before any window is created, as
    // ShownEnglishWindow also does.
    QDir().mkpath(exe_ + "env");
  }
  QString Ini() const { return exe_ + "env/conf.ini"; }
  QTemporaryDir dir_;
  QString exe_;
};

}  // namespace

TEST_F(MainWindow, ControlsSitInPlaceWithTheirTextIds) {
  TfrmMain w(exe_);
  // The window opens at its minimum size, so a test that resizes it can only grow it.
  EXPECT_EQ(w.size(), QSize(1200, 620));
  // The first size is the smallest; the window can grow.
  EXPECT_EQ(w.minimumSize(), QSize(1200, 620));
  EXPECT_GT(w.maximumSize().width(), 1200);
  // Frameless: the window draws its own title bar, the pnlTaskBar row below holding the maximize,
  // minimize and close buttons.
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(91, 91, 91));
  // The client area sits 5 pixels inside each edge (1200 - 2*5 = 1190, 620 - 2*5 = 610), leaving
  // the grey window colour as a border.
  EXPECT_EQ(w.clientArea()->geometry(), QRect(5, 5, 1190, 610));

  struct Control {
    const char* name;
    const char* parent;
    // How much of the geometry is checked depends on the values: width above 0 checks the whole
    // rectangle; width 0 with x or y set checks only the position; all zero, as for the pnlBright
    // entries, checks only the parent and the text id.
    QRect bounds;  // width/height 0: not checked
    int textId;
  } controls[] = {
      {"pnlTaskBar", "clientArea", {0, 0, 1190, 30}, 0},
      {"Panel2", "pnlTaskBar", {0, 3, 130, 24}, 0},
      {"lblVersion", "pnlTaskBar", {138, 10, 0, 0}, 0},
      {"lblDirFile", "pnlTaskBar", {280, 7, 0, 0}, 0},
      {"lblTimeStamp", "pnlTaskBar", {990, 8, 0, 0}, 0},
      {"lblDuration", "pnlTaskBar", {1062, 8, 0, 0}, 0},
      {"btnMaximize", "pnlTaskBar", {1100, -1, 31, 29}, brivan::i18n::kTextMaximize},
      {"btnMinimize", "pnlTaskBar", {1129, -1, 31, 29}, 0},
      {"btnClose", "pnlTaskBar", {1158, -1, 31, 29}, 0},
      {"pnlTop", "clientArea", {0, 30, 1340, 41}, 0},
      {"Label7", "pnlTop", {8, 17, 0, 0}, 145},
      {"lblKMH", "pnlTop", {61, 2, 0, 0}, 0},
      {"lblSpeedUnit", "pnlTop", {125, 9, 0, 0}, 0},
      {"Label8", "pnlTop", {188, 17, 0, 0}, 151},
      {"lblMessage", "clientArea", {779, 32, 193, 37}, 0},  // between the map button and the picture buttons
      {"btnSwitch", "pnlTop", {713, 6, 29, 29}, 146},
      {"btnMap", "pnlTop", {746, 6, 29, 29}, 147},
      {"pnlButtonFront", "pnlTop", {489, 3, 208, 36}, 0},
      {"btnImgSaveFront", "pnlButtonFront", {8, 3, 29, 29}, 103},
      {"btnSaveFront", "pnlButtonFront", {41, 3, 29, 29}, 148},
      {"btnZoomFront", "pnlButtonFront", {74, 3, 29, 29}, 104},
      {"btnFlipFrontHorrizon", "pnlButtonFront", {107, 3, 29, 29}, 105},
      {"btnFlipVerticalFront", "pnlButtonFront", {140, 3, 29, 29}, 106},
      {"btnMaxFront", "pnlButtonFront", {173, 3, 29, 29}, 107},
      {"pnlButtonRear", "pnlTop", {976, 3, 210, 36}, 0},
      {"btnImgSaveRear", "pnlButtonRear", {8, 3, 29, 29}, 103},
      {"btnSaveRear", "pnlButtonRear", {41, 3, 29, 29}, 150},
      {"btnZoomRear", "pnlButtonRear", {74, 3, 29, 29}, 104},
      {"btnFlipRearHorrizon", "pnlButtonRear", {107, 3, 29, 29}, 105},
      {"btnFlipVerticalRear", "pnlButtonRear", {140, 3, 29, 29}, 106},
      {"btnMaxRear", "pnlButtonRear", {173, 3, 29, 29}, 107},
      {"pnlFront", "clientArea", {-1, 70, 700, 393}, 0},
      {"pnlRear", "clientArea", {705, 70, 487, 273}, 0},
      {"pnlControl", "clientArea", {0, 463, 699, 144}, 0},
      {"Shader", "pnlControl", {-2, 6, 787, 144}, 0},
      {"Panel7", "Shader", {0, 0, 785, 22}, 0},
      {"trkBar", "Panel7", {0, 0, 593, 22}, 0},
      {"btnTripBar", "Panel7", {593, 0, 22, 22}, brivan::i18n::kTextTripBarHint},
      {"pnlTimeStamp", "Panel7", {615, 0, 86, 22}, 0},
      {"pnlBox", "Shader", {0, 23, 785, 41}, 0},
      {"btnPlayBackward", "pnlBox", {20, 6, 29, 29}, 114},
      {"btnPlay", "pnlBox", {64, 6, 29, 29}, 116},
      {"btnStop", "pnlBox", {108, 6, 29, 29}, 117},
      {"btnNextFrame", "pnlBox", {152, 6, 29, 29}, 115},
      {"btnConfig", "pnlBox", {187, 6, 25, 29}, brivan::i18n::kTextEvidenceHint},
      {"Label9", "pnlBox", {214, 16, 0, 0}, 118},
      {"trkSpeed", "pnlBox", {263, 0, 77, 35}, 0},
      {"btnLanguage", "pnlBox", {382, 6, 88, 29}, 136},
      {"btnBright", "pnlBox", {504, 9, 0, 0}, 138},
      {"btnSound", "pnlBox", {537, 6, 0, 0}, 137},
      {"trkVolume", "pnlBox", {570, 8, 94, 26}, 0},
      {"prbLeft", "pnlBox", {670, 7, 12, 27}, 0},
      {"prbRight", "pnlBox", {681, 7, 12, 27}, 0},
      {"imgSensor", "Shader", {15, 69, 559, 65}, 0},
      {"Label4", "Shader", {584, 70, 0, 0}, 110},
      {"Label6", "Shader", {580, 94, 0, 0}, 111},
      {"Label5", "Shader", {585, 118, 0, 0}, 112},
      {"lblLR", "Shader", {642, 70, 0, 0}, 0},
      {"lblFR", "Shader", {642, 94, 0, 0}, 0},
      {"lblUD", "Shader", {642, 118, 0, 0}, 0},
      {"Label1", "pnlBright", {0, 0, 0, 0}, 131},
      {"Label2", "pnlBright", {0, 0, 0, 0}, 132},
      {"Label3", "pnlBright", {0, 0, 0, 0}, 134},
      {"btnReset", "pnlBright", {0, 0, 0, 0}, 135},
      {"Panel9", "clientArea", {705, 346, 487, 261}, 0},
      {"btnOpenFolder", "Panel9", {2, 2, 130, 23}, 154},
      {"chkWithEvents", "Panel9", {2, 27, 135, 20}, brivan::i18n::kTextWithEvents},
      {"pnlDriveLetter", "Panel9", {139, 11, 38, 27}, 0},
      {"chkAll", "Panel9", {182, 3, 0, 0}, 127},
      {"chkTrips", "Panel9", {182, 25, 0, 0}, brivan::i18n::kTextTripsView},
      {"chkNormal", "Panel9", {271, 3, 0, 0}, 128},
      {"chkEvent", "Panel9", {382, 3, 0, 0}, 130},
      {"chkManual", "Panel9", {271, 25, 0, 0}, 152},
      {"chkParking", "Panel9", {382, 25, 0, 0}, 161},
      {"grdFilesTV", "Panel9", {0, 48, 485, 212}, 0},
  };
  // findChild searches the whole tree, so a name must be unique in the window, or the first match
  // is checked.
  for (const Control& c : controls) {
    auto* widget = w.findChild<QWidget*>(c.name);
    ASSERT_NE(widget, nullptr) << c.name;
    // The parent is matched by its objectName, so every parent in the table must carry a name.
    EXPECT_EQ(widget->parentWidget()->objectName(), c.parent) << c.name;
    if (c.bounds.width() > 0) {
      EXPECT_EQ(widget->geometry(), c.bounds) << c.name;
    } else if (c.bounds.x() || c.bounds.y()) {
      EXPECT_EQ(widget->pos(), c.bounds.topLeft()) << c.name;
    }
    // A widget without a textId property reads as 0 here, so an expected 0 also passes when the
    // property is absent.
    EXPECT_EQ(widget->property("textId").toInt(), c.textId) << c.name;
  }
  // The menu entries are checked through the window's members, outside the table's widget search;
  // English keeps 0.
  EXPECT_EQ(w.mnuJap->property("textId").toInt(), 139);
  EXPECT_EQ(w.mnuKor->property("textId").toInt(), 144);
  EXPECT_EQ(w.mnuEng->property("textId").toInt(), 0);
  EXPECT_EQ(w.btnClose->hint(), "Close");
  EXPECT_EQ(w.btnMinimize->hint(), "Minimize");
  EXPECT_EQ(w.btnPlay->imageIndex(), 3);
  EXPECT_EQ(w.chkEvent->text(), "Event");
  EXPECT_TRUE(w.chkAll->isChecked());
  EXPECT_EQ(w.trkSpeed->minimum(), -3);
  EXPECT_EQ(w.trkSpeed->maximum(), 3);
  EXPECT_EQ(w.trkVolume->maximum(), 128);
  EXPECT_EQ(w.trkVolume->pageStep(), 10);
  EXPECT_EQ(w.trkHue->minimum(), -100);
  // The play timer is made stopped, with a 500 ms interval ready for when it is started.
  EXPECT_FALSE(w.tmPlay->isActive());
  EXPECT_EQ(w.tmPlay->interval(), 500);
  EXPECT_EQ(w.stxTimeStamp->text(), "00:00:00.000");
  // isVisibleTo judges visibility relative to the window, so it answers correctly even though w is
  // never shown in this test.
  EXPECT_FALSE(w.pnlBright->isVisibleTo(&w));
  EXPECT_TRUE(w.btnConfig->isVisibleTo(&w));
}

TEST_F(MainWindow, CreationSetsItsFieldsAndMakesTemp) {
  TfrmMain w(exe_);
  EXPECT_EQ(WindowProbe::gstrExePath(w), exe_);
  EXPECT_TRUE(QDir(exe_ + "temp").exists());
  for (const auto camera : {brivan::playback::Camera::kFront, brivan::playback::Camera::kRear})
    EXPECT_EQ(w.AdjustmentsOf(camera), brivan::playback::PictureAdjustments{});  // saturation 1: neutral
  EXPECT_FALSE(w.IsMaxView());
  // Creation alone makes temp/ but writes no settings; the file appears only with the first show.
  EXPECT_FALSE(QFile::exists(w.SettingsPath()));  // nothing is written before the first show
}

TEST_F(MainWindow, FirstStartWritesTheThreeDefaultsInOrder) {
  ScopedEnv env;
  // The desktop's locale picks the language written on a first start: ja_JP gives JAP.
  env.Set("LC_ALL", "ja_JP.UTF-8");  // a Japanese desktop
  TfrmMain w(exe_);
  w.show();
  // The first-show work has already finished when show() returns, so the file can be read straight
  // away.
  ASSERT_TRUE(w.firstShowCompleted());
  // A new file gets its three sections in this order, with \n line endings and the defaults
  // SPEED=0 and VOLUME=64.
  EXPECT_EQ(ReadAll(Ini()), "[CONF]\nSPEED=0\n[LANG]\nDEFAULT=JAP\n[USER]\nVOLUME=64\n");
  EXPECT_EQ(w.CurrentLang(), "JAP");
  EXPECT_EQ(w.trkVolume->value(), 64);
  EXPECT_EQ(w.lblVersion->text(), "[ver. 1.0.0.22]");
  // The adjustment panel pops up over the left picture, above the control area.
  EXPECT_EQ(w.pnlBright->parentWidget(), w.clientArea());
  EXPECT_EQ(w.pnlBright->pos(), QPoint(445, 368));
  EXPECT_EQ(WindowProbe::FFrontRect(w), QRect(-1, 70, 700, 393));
  EXPECT_EQ(w.shpLine->pos(), QPoint(45, 75));
  EXPECT_TRUE(w.windowTitle().isEmpty());

  // The first show runs once: hiding and showing again changes nothing.
  QFile::remove(Ini());
  // With the file removed, a second run of the first-show work would write it again; its absence
  // shows the work ran only once.
  w.hide();
  w.show();
  EXPECT_FALSE(QFile::exists(Ini()));
}

TEST_F(MainWindow, StoredSettingsAreReadAndTheVolumeWrittenBack) {
  ScopedEnv env;
  env.Set("LC_ALL", "C");
  // Every line is off the plain form: CRLF endings, an unknown speed unit, an unknown language
  // code, a key in other case with spaces and a hex value, and an extra section whose LON is not a
  // number.
  WriteAll(Ini(), "[CONF]\r\nSPEED=5\r\n[LANG]\r\nDEFAULT=XYZ\r\n[USER]\r\nVolume = 0x40\r\n[DEF_LATLON]\r\nLAT=37.5\r\nLON=junk\r\n");
  TfrmMain w(exe_);
  w.show();
  // The unknown unit 5 is kept as read, even though its label falls back to km/h.
  EXPECT_EQ(WindowProbe::gintSpeedUnit(w), 5);
  EXPECT_EQ(w.lblSpeedUnit->text(), "km/h");  // an unknown unit keeps its English text
  EXPECT_EQ(w.CurrentLang(), "ENG");  // an unknown code gives the desktop's language
  // 64 is both 0x40 and the default, so this check cannot tell which of the two the window used.
  EXPECT_EQ(w.trkVolume->value(), 64);
  // A LON that does not parse reads as 0.0, while its line stays untouched in the file.
  EXPECT_EQ(WindowProbe::gdblDefaultLON(w), 0.0);
  // The write-back keeps CRLF endings, the section order, the extra section and the key spelling
  // Volume, but drops the spaces around '=' and replaces XYZ with the desktop's ENG.
  EXPECT_EQ(ReadAll(Ini()),
            "[CONF]\r\nSPEED=5\r\n[LANG]\r\nDEFAULT=ENG\r\n[USER]\r\nVolume=64\r\n[DEF_LATLON]\r\nLAT=37.5\r\nLON=junk\r\n");

  // No LANG section this time, and a volume beyond the bar's maximum of 128.
  WriteAll(Ini(), "[CONF]\nSPEED=1\n[USER]\nVOLUME=300\n");
  TfrmMain w2(exe_);
  w2.show();
  // Unit 1 gives the mi/h label.
  EXPECT_EQ(w2.lblSpeedUnit->text(), "mi/h");
  EXPECT_EQ(w2.trkVolume->value(), 128);  // the bar keeps its range
}
