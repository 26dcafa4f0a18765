// The main window's lifecycle: creation, first show, close, and the
// minimise and close buttons (app/frmMain_window.cpp: the window's size,
// place and layout).
#include "app/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QAction>
#include <QSocketNotifier>
#include <QTableView>
#include <QTimer>
#include <QThread>
#include <QWindow>
#include <utility>

#include "app/dropped_source.h"
#include "app/window_layout.h"
#include "catalogue/clip_scan.h"
#include "source/open_clip.h"
#include "i18n/text_tables.h"
#include "playback/camera_pair.h"
#include "playback/picture_adjustments.h"
#include "playback/viewer_keys.h"
#include "telemetry/readers.h"
#include "platform/close_signals.h"
#include "platform/os_info.h"
#include "platform/user_places.h"
#include "settings/ini_file.h"
#include "widgets/colors.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"
#include "widgets/panels.h"

namespace brivan::app {

namespace {

constexpr unsigned long kCloseGraceMs = 500;
// The window's place is kept once it has stood still this long in its normal
// state: a maximising window manager may move and resize the window before
// it says that it maximised it.
constexpr int kNormalPlaceSettleMs = 150;

}  // namespace

TfrmMain::TfrmMain(const QString& exeFolder, QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName("frmMain");

  // 1200x620 is the first size and the smallest; the window grows from there.
  setMinimumSize(kWindowMinWidth, kWindowMinHeight);
  resize(kWindowMinWidth, kWindowMinHeight);
  // The border shows the resize cursor.
  setMouseTracking(true);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, widgets::TColor(widgets::kWindowGrey));
  pal.setColor(QPalette::WindowText, Qt::white);
  setPalette(pal);
  setFont(widgets::UiFont(11));
  // A clip or folder dropped from the file manager opens here.
  setAcceptDrops(true);

  openClip_ = std::make_unique<source::OpenClip>();
  // Message boxes belong to this window when no other is active.
  widgets::SetMessageParent(this);
  client_ = new QWidget(this);
  client_->setObjectName("clientArea");
  // The resize cursor the border shows stays on the border.
  client_->setCursor(Qt::ArrowCursor);
  client_->setGeometry(kWindowBorder, kWindowBorder, kWindowMinWidth - 2 * kWindowBorder,
                       kWindowMinHeight - 2 * kWindowBorder);
  BuildControls();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect avail = screen->availableGeometry();
    move(avail.center() - QPoint(kWindowMinWidth / 2, kWindowMinHeight / 2));
  }
  normalPlaceTimer_ = new QTimer(this);
  normalPlaceTimer_->setSingleShot(true);
  normalPlaceTimer_->setInterval(kNormalPlaceSettleMs);
  connect(normalPlaceTimer_, &QTimer::timeout, this, [this] { prNoteNormalGeometry(); });

  connect(pnlTaskBar, &Panel::mouseDown, this, &TfrmMain::pnlTaskBarMouseDown);
  connect(pnlTaskBar, &Panel::mouseMoved, this, &TfrmMain::pnlTaskBarMouseMove);
  connect(pnlTaskBar, &Panel::doubleClicked, this, [this] { pnlTaskBarDblClick(); });
  // The logo moves the window at once, as it always has.
  connect(Image2, &ImageBox::mouseDown, this, [this] { prStartWindowMove(); });
  connect(btnClose, &GlowButton::clicked, this, &TfrmMain::btnCloseClick);
  connect(btnMinimize, &GlowButton::clicked, this, &TfrmMain::btnMinimizeClick);
  connect(btnMaximize, &GlowButton::clicked, this, &TfrmMain::btnMaximizeClick);
  prConnectLang();
  prConnectCatalogue();
  prConnectOpening();
  prConnectDisplay();

  if (!exeFolder.isEmpty()) gstrExePath = catalogue::WithTrailingSlash(exeFolder);
  prCreatePlayers();
  FormCreate();
  prConnectExport();
  prConnectEvidence();
  prConnectPicture();
  prWatchCloseSignals();
  prWatchCard();
  prConnectTriage();
  prConnectKeys();
  prConnectTrips();
  prConnectTripRows();
  prConnectTripBar();
  prConnectEvents();
  prLayWindow();
  // The stored place is taken before the window is first shown, so that it
  // opens there (and maximised, when it was left so): a place changed once
  // the window is on its way to the screen can reach the program after the
  // manager's own.
  prRestoreWindowPlace();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::prWatchCloseSignals() {
  closeSignals_ = std::make_unique<platform::CloseSignals>();
  if (closeSignals_->ReadFd() < 0) return;
  auto* notifier = new QSocketNotifier(closeSignals_->ReadFd(), QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    if (closeSignals_->Take() != 0) btnCloseClick();
  });
}

QString TfrmMain::SettingsPath() const { return settingsFile_; }

void TfrmMain::FormCreate() {
  if (gstrExePath.isEmpty())
    gstrExePath = catalogue::WithTrailingSlash(QFileInfo(QString::fromStdString(platform::ExecutablePath())).absolutePath());
  // The settings and temp/ stay beside a build while its folder can be
  // written; an installed copy keeps them in the user's own folders. A folder
  // that cannot be made shows when the settings are first written.
  const platform::UserPlaces places = platform::ChooseUserPlaces(QFile::encodeName(gstrExePath).toStdString());
  platform::PrepareUserPlaces(places);
  settingsFile_ = QFile::decodeName(places.settingsFile.c_str());
  if (!places.stillsFolder.empty())
    stillsFolder_ = catalogue::WithTrailingSlash(QFile::decodeName(places.stillsFolder.c_str()));
  prLoadLangTables();
  prLoadPlayerLibraries(gstrExePath + "LibAV");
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

  // Every step runs whatever the settings file does: a write that fails is
  // said once, and the window goes on with the values in hand.
  settings::IniFile ini(SettingsPath().toStdString());
  QString lang;
  if (ini.Exists()) {
    prUseSpeedUnit(ini.ReadInteger("CONF", "SPEED", 0));
    lang = QString::fromStdString(ini.ReadString("LANG", "DEFAULT", "JAP"));
  } else {
    // First start: the desktop's language; the first write creates the file.
    lang = QString::fromStdString(platform::FirstStartLanguage());
    WriteSettingInteger("CONF", "SPEED", 0);
    WriteSettingString("LANG", "DEFAULT", lang);
    prUseSpeedUnit(0);
  }
  // A code that is not one of the three (a hand-edited "eng") would leave the
  // window without texts and every message silent: the desktop's language
  // stands in, and is stored by the switch below.
  if (!i18n::IsLanguageCode(lang)) lang = QString::fromStdString(platform::FirstStartLanguage());
  prUseStoredLang(lang);
  prRestoreVolume(ini.ReadInteger("USER", "VOLUME", 64));
  prUseDefaultPosition(ini.ReadFloat("DEF_LATLON", "LAT", 0), ini.ReadFloat("DEF_LATLON", "LON", 0));
  prSwitchToStoredLang();
  prShowSpeedUnit();

  prInitFileGrid();
  // The front player's sound hook feeds the level meters; the rear's is off.
  cameras->EnableLevelHook();
  prLayWindow();
  prClearSensorGraph();
  grdFilesTV->setFocus();
  firstShowCompleted_ = true;
  prShowKeptJobReports();

  // A source handed over at start opens as if chosen in the media dialog,
  // once the window is on screen.
  if (!gstrStartSource.isEmpty()) QTimer::singleShot(0, this, [this] { prOpenSource(gstrStartSource); });
}

void TfrmMain::prOpenSource(const QString& path) {
  const QFileInfo source(path);
  if (source.isDir())
    prUseFolderSource(catalogue::WithTrailingSlash(source.absoluteFilePath()));
  else
    prUseFileSource(source.absoluteFilePath());
}

void TfrmMain::prTakeHandedOverSource(const QString& path) {
  // The user asked for this window: it comes to the front before it opens the
  // source, so a message about the source is seen.
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  // A box still waiting for its answer stays in front of the window (it
  // raises itself after it), and the new source waits for the answer: opened
  // now, its clip would play under a box that holds the window, and its own
  // message would come in a second box over the first. Of several handed
  // over meanwhile, the last one asked for opens.
  if (QApplication::activeModalWidget() || widgets::OpenMessageCount() > 0) {
    handedOverWaiting_ = path;
    if (!handOverWait_) {
      handOverWait_ = new QTimer(this);
      handOverWait_->setInterval(100);
      connect(handOverWait_, &QTimer::timeout, this, [this] {
        if (QApplication::activeModalWidget() || widgets::OpenMessageCount() > 0) return;
        handOverWait_->stop();
        prOpenSource(std::exchange(handedOverWaiting_, QString()));
      });
    }
    handOverWait_->start();
    return;
  }
  prOpenSource(path);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && SourceOfDrop(event->mimeData()->urls()).kind != DroppedSource::kNone)
    event->acceptProposedAction();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls() && SourceOfDrop(event->mimeData()->urls()).kind != DroppedSource::kNone)
    event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
  // A clip opens as a file source, a folder as a folder source, as the media
  // dialog would; anything else is passed over without a word.
  const DroppedSource source = SourceOfDrop(event->mimeData()->urls());
  if (source.kind == DroppedSource::kNone) return;
  event->acceptProposedAction();
  // The drop ends before the clip opens, so the dragging program is free.
  QTimer::singleShot(0, this, [this, source] {
    if (source.kind == DroppedSource::kFolder)
      prUseFolderSource(source.path);
    else
      prUseFileSource(source.path);
  });
}

bool TfrmMain::WriteSettingInteger(const char* section, const char* key, int value) {
  settings::IniFile ini(SettingsPath().toStdString());
  return prSettingWritten(ini.WriteInteger(section, key, value), ini.LastError());
}

bool TfrmMain::WriteSettingString(const char* section, const char* key, const QString& value) {
  settings::IniFile ini(SettingsPath().toStdString());
  return prSettingWritten(ini.WriteString(section, key, value.toStdString()), ini.LastError());
}

bool TfrmMain::prSettingWritten(bool written, const std::string& error) {
  // A folder that cannot be written fails every write alike: the user hears
  // it once, not at every step of the volume bar. A write that works again
  // lets the next failure be said.
  if (written) {
    writeFailureSaid_ = false;
    return true;
  }
  if (!writeFailureSaid_) {
    writeFailureSaid_ = true;
    widgets::ShowMessage(QString::fromStdString(error));
  }
  return false;
}

bool TfrmMain::FormCloseQuery() {
  if (!prJobsAllowClose()) return false;
  // The players' reports are detached here so none reaches a closing window.
  prDetachPlayers();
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
  if (firstShown_) prSaveWindowPlace();
  prForgetAudioDevices();
  // One way out on every system: both players stop, their threads and the
  // sound device get a short grace, then the message loop ends and the entry
  // gives up the lock. Jobs the user kept running go on in their keeper.
  if (cameras) prStopPlayers(true);
  QThread::msleep(kCloseGraceMs);
}

void TfrmMain::btnCloseClick() { close(); }

void TfrmMain::btnMinimizeClick() { showMinimized(); }

}  // namespace brivan::app
