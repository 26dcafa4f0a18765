// The main window's lifecycle: creation, first show, close, dragging the
// borderless window, and the minimize and close buttons.
#include "app/frmMain.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QAction>
#include <QHeaderView>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QThread>
#include <QWindow>

#include "catalogue/clip_scan.h"
#include "platform/os_info.h"
#include "settings/ini_file.h"
#include "widgets/colors.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"
#include "widgets/panels.h"

namespace brivan::app {

namespace {

constexpr int kOuterWidth = 1200, kOuterHeight = 620, kBorder = 5;

}  // namespace

TfrmMain::TfrmMain(const QString& exeFolder, QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName("frmMain");
  endOwnProcess = [](int code) { platform::EndOwnProcess(code); };
  osVersionText = [] { return QString::fromStdString(platform::GetOSVersionText()); };

  setFixedSize(kOuterWidth, kOuterHeight);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, widgets::TColor(widgets::kWindowGrey));
  pal.setColor(QPalette::WindowText, Qt::white);
  setPalette(pal);
  setFont(widgets::UiFont(11));

  client_ = new QWidget(this);
  client_->setObjectName("clientArea");
  client_->setGeometry(kBorder, kBorder, kOuterWidth - 2 * kBorder, kOuterHeight - 2 * kBorder);
  BuildControls();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect avail = screen->availableGeometry();
    move(avail.center() - QPoint(kOuterWidth / 2, kOuterHeight / 2));
  }

  connect(pnlTaskBar, &Panel::mouseDown, this, &TfrmMain::pnlTaskBarMouseDown);
  connect(Image2, &ImageBox::mouseDown, this, &TfrmMain::pnlTaskBarMouseDown);
  connect(btnClose, &GlowButton::clicked, this, &TfrmMain::btnCloseClick);
  connect(btnMinimize, &GlowButton::clicked, this, &TfrmMain::btnMinimizeClick);
  connect(mnuEng, &QAction::triggered, this, &TfrmMain::mnuEngClick);
  connect(mnuJap, &QAction::triggered, this, &TfrmMain::mnuJapClick);
  connect(mnuKor, &QAction::triggered, this, &TfrmMain::mnuKorClick);
  connect(btnOpenFolder, &GlowButton::clicked, this, &TfrmMain::btnOpenFolderClick);
  connect(btnNextFrame, &GlowButton::clicked, this, &TfrmMain::btnNextFrameClick);
  connect(btnPlayBackward, &GlowButton::clicked, this, &TfrmMain::btnPlayBackwardClick);
  connect(tmPlay, &QTimer::timeout, this, &TfrmMain::tmPlayTimer);
  connect(btnMap, &GlowButton::clicked, this, &TfrmMain::btnMapClick);
  connect(chkAll, &QAbstractButton::clicked, this, &TfrmMain::chkAllClick);
  connect(chkNormal, &QAbstractButton::clicked, this, &TfrmMain::chkNormalClick);
  connect(chkEvent, &QAbstractButton::clicked, this, &TfrmMain::chkEventClick);
  connect(chkManual, &QAbstractButton::clicked, this, &TfrmMain::chkManualClick);
  connect(chkParking, &QAbstractButton::clicked, this, &TfrmMain::chkParkingClick);
  connect(grdFilesTV, &QAbstractItemView::doubleClicked, this, [this] { grdFilesTVDblClick(); });
  connect(grdFilesTV->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmMain::grdFilesTVClickSort);
  // Enter on the list opens the selected clip, as a double click does.
  auto* openKey = new QShortcut(QKeySequence(Qt::Key_Return), grdFilesTV, nullptr, nullptr, Qt::WidgetShortcut);
  connect(openKey, &QShortcut::activated, this, &TfrmMain::grdFilesTVDblClick);
  auto* openKeyPad = new QShortcut(QKeySequence(Qt::Key_Enter), grdFilesTV, nullptr, nullptr, Qt::WidgetShortcut);
  connect(openKeyPad, &QShortcut::activated, this, &TfrmMain::grdFilesTVDblClick);

  if (!exeFolder.isEmpty()) gstrExePath = catalogue::WithTrailingSlash(exeFolder);
  prCreatePlayers();
  FormCreate();
  prConnectExport();
  prConnectPicture();
}

TfrmMain::~TfrmMain() = default;

QString TfrmMain::SettingsPath() const { return gstrExePath + "env/conf.ini"; }

void TfrmMain::FormCreate() {
  prWriteMapRegistry();
  if (gstrExePath.isEmpty())
    gstrExePath = catalogue::WithTrailingSlash(QFileInfo(QString::fromStdString(platform::ExecutablePath())).absolutePath());
  // temp/ is made one level deep; a failure is of no consequence.
  QDir().mkdir(gstrExePath + "temp");
  prLoadLangTables();
  prLoadProbeLibraries(gstrExePath + "LibAV");
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!firstShown_) {
    firstShown_ = true;
    FormShow();
  }
}

void TfrmMain::FormShow() {
  lblVersion->setText("[ver. " + QString::fromStdString(platform::FileVersionText()) + "]");
  lblVersion->adjustSize();
  setWindowTitle(gstrMainCaption);

  settings::IniFile ini(SettingsPath().toStdString());
  if (ini.Exists()) {
    prUseSpeedUnit(ini.ReadInteger("CONF", "SPEED", 0));
    prUseStoredLang(QString::fromStdString(ini.ReadString("LANG", "DEFAULT", "JAP")));
  } else {
    // First start: the first write creates the file. A failure ends the first
    // show here; the window stays usable.
    if (!WriteSettingInteger("CONF", "SPEED", 0) || !WriteSettingString("LANG", "DEFAULT", "JAP")) return;
    prUseSpeedUnit(0);
    prUseStoredLang(QStringLiteral("JAP"));
  }
  if (!prRestoreVolume(ini.ReadInteger("USER", "VOLUME", 64))) return;
  prUseDefaultPosition(ini.ReadFloat("DEF_LATLON", "LAT", 0), ini.ReadFloat("DEF_LATLON", "LON", 0));
  prSwitchToStoredLang();
  prShowSpeedUnit();

  prInitFileGrid();
  // The front player's sound hook feeds the level meters; the rear's is off.
  playFront->SetAudioHook(true);
  playRear->SetAudioHook(false);
  prSettlePictures();
  prClearSensorGraph();
  grdFilesTV->setFocus();
  firstShowCompleted_ = true;

  // A source handed over at start opens as if chosen in the media dialog,
  // once the window is on screen.
  if (!gstrStartSource.isEmpty()) {
    QTimer::singleShot(0, this, [this] {
      const QFileInfo source(gstrStartSource);
      if (source.isDir())
        prUseFolderSource(catalogue::WithTrailingSlash(source.absoluteFilePath()));
      else
        prUseFileSource(source.absoluteFilePath());
    });
  }
}

bool TfrmMain::WriteSettingInteger(const char* section, const char* key, int value) {
  settings::IniFile ini(SettingsPath().toStdString());
  if (ini.WriteInteger(section, key, value)) return true;
  widgets::ShowMessage(QString::fromStdString(ini.LastError()));
  return false;
}

bool TfrmMain::WriteSettingString(const char* section, const char* key, const QString& value) {
  settings::IniFile ini(SettingsPath().toStdString());
  if (ini.WriteString(section, key, value.toStdString())) return true;
  widgets::ShowMessage(QString::fromStdString(ini.LastError()));
  return false;
}

bool TfrmMain::FormCloseQuery() {
  // The players' reports are detached here so none reaches a closing window.
  for (media::TFFPlayer* player : {playFront, playRear}) {
    if (!player) continue;
    disconnect(player, nullptr, this, nullptr);
    player->SetOnAudioHook(nullptr);
  }
  return true;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TfrmMain::FormClose() {
  prForgetAudioDevices();
  const QString v = osVersionText();
  // The version texts compare character by character: "6.1" is above "5.1",
  // "10.0" is not.
  if (QString::compare(v, QStringLiteral("5.1"), Qt::CaseSensitive) > 0) {
    // Newer systems: the program ends its own process (never another one, and
    // no process group, so running export jobs go on), after a short grace.
    QThread::msleep(500);
    endOwnProcess(0);
  }
}

void TfrmMain::pnlTaskBarMouseDown(QMouseEvent*) {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  if (QWindow* w = windowHandle()) w->startSystemMove();
}

void TfrmMain::btnCloseClick() { close(); }

void TfrmMain::btnMinimizeClick() { showMinimized(); }

}  // namespace brivan::app
