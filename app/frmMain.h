// The main window: every control, every field of the running program, and the
// handlers. Its member functions live in the folder of their subsystem; this
// folder holds the composition, creation, first show and close.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "media/ff_player.h"
#include "telemetry/records.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMouseEvent;
class QSlider;
class QKeyEvent;
class QTableView;
class QTimer;


namespace brivan::catalogue {
class ClipListModel;
struct ClipFile;
}  // namespace brivan::catalogue
namespace brivan::display {
class TfrmMap;
}
namespace brivan::exporting {
class TRunConsoleAndCaptureThread;
enum class TCamera;
}  // namespace brivan::exporting

namespace brivan::widgets {
class GlowButton;
class GradientPanel;
class ImageBox;
class LedLabel;
class LevelBar;
class OfficeRadioButton;
class Panel;
class TrackBar;
}  // namespace brivan::widgets

namespace brivan::app {

class TfrmMediaSelect;

using widgets::GlowButton;
using widgets::GradientPanel;
using widgets::ImageBox;
using widgets::LedLabel;
using widgets::LevelBar;
using widgets::OfficeRadioButton;
using widgets::Panel;
using widgets::TrackBar;

class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  // exeFolder: the executable's folder; empty means the running executable's.
  explicit TfrmMain(const QString& exeFolder = QString(), QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The client area inside the 5-pixel border; control positions are relative to it.
  QWidget* clientArea() const { return client_; }

  // How the window ends its own process on close, and which system version it
  // believes it runs on; tests replace both.
  std::function<void(int exitCode)> endOwnProcess;
  std::function<QString()> osVersionText;

  // ---- Controls, with the design's names (object names too) ----
  Panel* pnlTaskBar = nullptr;
  Panel* Panel2 = nullptr;
  ImageBox* Image2 = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblDirFile = nullptr;
  QLabel* lblTimeStamp = nullptr;
  QLabel* lblDuration = nullptr;
  GlowButton* btnMinimize = nullptr;
  GlowButton* btnClose = nullptr;

  GradientPanel* pnlTop = nullptr;
  QLabel* Label7 = nullptr;
  LedLabel* lblKMH = nullptr;
  QLabel* lblSpeedUnit = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* lblMessage = nullptr;
  GlowButton* btnSwitch = nullptr;
  GlowButton* btnMap = nullptr;
  Panel* pnlButtonFront = nullptr;
  GlowButton* btnImgSaveFront = nullptr;
  GlowButton* btnSaveFront = nullptr;
  GlowButton* btnZoomFront = nullptr;
  GlowButton* btnFlipFrontHorrizon = nullptr;
  GlowButton* btnFlipVerticalFront = nullptr;
  GlowButton* btnMaxFront = nullptr;
  Panel* pnlButtonRear = nullptr;
  GlowButton* btnImgSaveRear = nullptr;
  GlowButton* btnSaveRear = nullptr;
  GlowButton* btnZoomRear = nullptr;
  GlowButton* btnFlipRearHorrizon = nullptr;
  GlowButton* btnFlipVerticalRear = nullptr;
  GlowButton* btnMaxRear = nullptr;

  Panel* pnlFront = nullptr;
  Panel* pnlRear = nullptr;

  Panel* pnlControl = nullptr;
  GradientPanel* Shader = nullptr;
  Panel* Panel7 = nullptr;
  QSlider* trkBar = nullptr;
  Panel* pnlTimeStamp = nullptr;
  QLabel* stxTimeStamp = nullptr;
  Panel* pnlBox = nullptr;
  GlowButton* btnPlayBackward = nullptr;
  GlowButton* btnPlay = nullptr;
  GlowButton* btnStop = nullptr;
  GlowButton* btnNextFrame = nullptr;
  GlowButton* btnConfig = nullptr;
  QLabel* Label9 = nullptr;
  TrackBar* trkSpeed = nullptr;
  GlowButton* btnLanguage = nullptr;
  GlowButton* btnBright = nullptr;
  GlowButton* btnSound = nullptr;
  TrackBar* trkVolume = nullptr;
  LevelBar* prbLeft = nullptr;
  LevelBar* prbRight = nullptr;
  ImageBox* imgSensor = nullptr;
  QFrame* shpLine = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* lblLR = nullptr;
  QLabel* lblFR = nullptr;
  QLabel* lblUD = nullptr;
  Panel* pnlBright = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  TrackBar* trkBright = nullptr;
  TrackBar* trkSat = nullptr;
  TrackBar* trkHue = nullptr;
  GlowButton* btnReset = nullptr;

  Panel* Panel9 = nullptr;
  GlowButton* btnOpenFolder = nullptr;
  Panel* pnlDriveLetter = nullptr;
  OfficeRadioButton* chkAll = nullptr;
  OfficeRadioButton* chkNormal = nullptr;
  OfficeRadioButton* chkEvent = nullptr;
  OfficeRadioButton* chkManual = nullptr;
  OfficeRadioButton* chkParking = nullptr;
  QTableView* grdFilesTV = nullptr;
  catalogue::ClipListModel* grdFilesModel = nullptr;  // the rows grdFilesTV shows

  QTimer* tmPlay = nullptr;
  QMenu* AdvPopupMenu1 = nullptr;
  QAction* mnuJap = nullptr;
  QAction* mnuEng = nullptr;
  QAction* mnuKor = nullptr;

  // ---- State of the running program, in the design's order ----
  QList<exporting::TRunConsoleAndCaptureThread*> SimpleThreadList;  // console jobs running, not owned
  int fRunningThreadsCount = 0;
  int RunningThreadsCount() const { return fRunningThreadsCount; }
  void setRunningThreadsCount(int n) { fRunningThreadsCount = n; }
  QString gstrPIDParent, gstrPIDChild;  // last console job's process and its child
  int64_t FDuration = 0;                // open clip, microseconds
  bool FTrackChanging = false;          // the program itself moves the seek bar
  bool gblSwitch = false;               // front and rear pictures swapped
  QString gstrFileSource;               // "GRID" or "OPEN_DIALOG"
  QString gstrLastFile;
  bool gblMaxView = false;              // one picture enlarged to the window
  bool gblFlipFront = false, gblFlipRear = false;
  QString gstrFrontFile;                // the open clip, played by both players
  QStringList* stlAudioDeviceList = nullptr;
  int gintSensorCount = 0;
  int gintCurrentRow = 0;
  QRect FFrontRect, FRearRect;          // designed bounds of the two pictures
  int64_t gintOldAPTS = 0;
  int gintPlayFinishedCount = 0;
  QString gstrSelectedRadioButton;      // "ALL", "NORMAL", "EVENT", "MANUAL", "PARKING"
  QString gstrExePath;                  // executable's folder, trailing slash
  QString gstrMainCaption;              // never assigned: the caption stays empty
  QString gstrSDDriveLetter;            // root of the current source, trailing slash
  float FBrightness = 0, FSaturation = 0, FHue = 0;
  int gintSecs = -1;                    // second of the GPS fix last shown
  QString gstrSavePath;
  int gintVideoStreamCount = 0;
  std::vector<telemetry::TGPSDATA> arrGPSDATA;
  std::vector<telemetry::TGSensorData> arrGSENDATA;
  std::vector<telemetry::TGSensorData> arrGSENGraph;
  int gintSpeedUnit = 0;                // 0 km/h, 1 mi/h, 2 knots
  QStringList gstlKOR, gstlENG, gstlJAP;
  QString gstrDefaultLang;              // "ENG", "JAP" or "KOR"
  double gdblDefaultLAT = 0, gdblDefaultLON = 0;

  // Full path of the settings file.
  QString SettingsPath() const;
  // Write one key of the settings file; on failure show "Unable to write to
  // <path>" in the standard message box and return false, so the caller ends.
  bool WriteSettingInteger(const char* section, const char* key, int value);
  bool WriteSettingString(const char* section, const char* key, const QString& value);

  // ---- Lifecycle ----
  void FormCreate();
  void FormShow();
  bool FormCloseQuery();
  void FormClose();
  void pnlTaskBarMouseDown(QMouseEvent* event);
  void btnCloseClick();
  void btnMinimizeClick();

  // The map window (made by the program entry), relabelled with this window.
  display::TfrmMap* frmMap = nullptr;
  // A clip file or folder handed over on the command line, opened at first show.
  QString gstrStartSource;

  // ---- Languages ----
  void prLoadLangTables();
  // False when the settings file could not be written (the message was shown).
  bool prSaveLang(const QString& code);
  void mnuEngClick();
  void mnuJapClick();
  void mnuKorClick();
  void prApplyLang();
  // The text of an id in the current language; empty for an unknown language or id.
  QString TextOf(int id) const;
  // Shows text `id` in the standard message box; nothing for an unknown language.
  void ShowMessageId(int id);

  // ---- Clip list (row 0 is the header, data rows 1..n as in the designed grid) ----
  void prInitFileGrid();
  void prFillFileGrid(const QString& folder, bool append);
  void prScanSubFolders(const QString& folder);
  QString prVideoTypeText(const QString& fileName) const;
  void prNumberRows();
  int GridRowCount() const;  // header row included
  int GridSelectedRow() const;  // 0 when no data row is selected
  void GridSelectRow(int row);
  QString GridCell(int column, int row) const;
  void btnOpenFolderClick();
  void chkAllClick();
  void chkNormalClick();
  void chkEventClick();
  void chkManualClick();
  void chkParkingClick();
  void grdFilesTVClickSort(int column);
  // The three sources the media dialog offers; also used for a source handed
  // over at start.
  void prUseDiskSource(const QString& drive);
  void prUseFileSource(const QString& fileName);
  void prUseFolderSource(const QString& folder);
  TfrmMediaSelect* frmMediaSelect = nullptr;  // made on first use, then reused

  // ---- Clip opening and navigation ----
  void grdFilesTVDblClick();
  void tmPlayTimer();
  // Plays both players on from the first picture an opening left them on.
  void prResumeAfterOpening();
  void btnNextFrameClick();
  void btnPlayBackwardClick();

  // ---- The two players ----
  media::TFFPlayer* playFront = nullptr;  // front picture and the sound, into pnlFront
  media::TFFPlayer* playRear = nullptr;   // rear picture, no sound, into pnlRear
  std::unique_ptr<media::TFFDecoder> FFDecoder;  // probes a clip's video streams
  int trkBarSelEnd = 0;  // the seek bar's selection end: how far playback has come
  media::TFFPlayer* ThePlayer(int index) const;
  QWidget* TheHandle(int index) const;
  void playFrontFileOpen(QObject* sender, qint64 durationUs, int frameWidth, int frameHeight, int screenWidth,
                         int screenHeight);
  void playFrontPosition(QObject* sender, qint64 ptsUs);
  void playFrontState(QObject* sender, media::TPlayState state);
  // Audio thread: peaks of one block for the level meters.
  void playFrontAudioHook(int64_t ptsUs, const int16_t* samples, int sizeBytes, int sampleRate, int channels);
  void btnPlayClick();
  void btnStopClick();
  void trkBarChange();
  void trkSpeedChange();
  void btnSoundClick();
  // Esc and Space, seen before the controls; true when the key was used.
  bool FormKeyPress(QKeyEvent* event);
  bool IsMouseButtonDown() const;

  // ---- Picture adjustments and views ----
  // Connects the adjustment, mirror, magnifier, enlarge and swap controls and
  // the picture panels' mouse; called once by the constructor.
  void prConnectPicture();
  void btnBrightClick();
  void trkBrightChange();
  void trkSatChange();
  void trkHueChange();
  // The three values from the sliders: one colour text to both players, then
  // the saturation and hue commands to both.
  void prApplyColorFilter();
  void btnResetClick();
  void btnFlipFrontHorrizonClick();
  void btnFlipRearHorrizonClick();
  void btnFlipVerticalFrontClick();
  void btnFlipVerticalRearClick();
  void btnZoomFrontClick();
  void btnZoomRearClick();
  void pnlFrontMouseMove(QMouseEvent* event);
  void pnlRearMouseMove(QMouseEvent* event);
  void pnlFrontMouseDown(QMouseEvent* event);
  void pnlRearMouseDown(QMouseEvent* event);
  void btnMaxFrontClick();
  void btnMaxRearClick();
  // Double click on either picture: leaves the enlarged view.
  void pnlFrontDblClick();
  void btnSwitchClick();
  // "0": the front picture fills the maximised window; any other text the rear.
  void prMaxView(const QString& AView);
  // Back to the normal layout, honouring the swap (also run by Esc).
  void prRestoreView();
  // Sends one filter command to a player (flags 0, result ignored); tests
  // replace it to see the commands.
  std::function<void(media::TFFPlayer* player, const QString& target, const QString& cmd, const QString& arg)>
      SendFilterCommand;
  // Keeps the enlarged picture filling the window as the maximised size arrives.
  void resizeEvent(QResizeEvent* event) override;
  Panel* pnlMaxView_ = nullptr;  // the enlarged picture's panel; null in the normal view
  QRect normalClientRect_;       // the client area's bounds in the normal view

  // ---- Telemetry of the clip being opened ----
  // Fill arrGPSDATA, arrGSENDATA, arrGSENGraph and gintSensorCount from the
  // clip. False, with all four left as they were, when the AVI clip does not
  // start with "RIFF" (after a message), when the MOV clip's GPS atom lies
  // outside 0..9600 bytes, or when the file cannot be opened.
  bool prReadAviTelemetry(const QString& fileName);
  bool prReadMovTelemetry(const QString& fileName);

  // ---- Export ----
  // Connects the export and still buttons; called once by the constructor.
  void prConnectExport();
  void btnSaveFrontClick();
  void btnSaveRearClick();
  void btnImgSaveFrontClick();
  void btnImgSaveRearClick();
  void SpecificInstanceThreadCurrentData(exporting::TRunConsoleAndCaptureThread* Sender, const int InternalNumber,
                                         QByteArray Data);
  void SpecificInstanceThreadAllData(exporting::TRunConsoleAndCaptureThread* Sender, const int InternalNumber,
                                     QByteArray Data);
  void SpecificInstanceThreadComplete(exporting::TRunConsoleAndCaptureThread* Sender, const int InternalNumber);
  void prKillProcessByPID(const QString& strPID);
  void prSaveStills(exporting::TCamera camera);
  void prStartExportJob(exporting::TCamera camera, bool stills, const QStringList& arguments);
  void prShowExportResult(exporting::TRunConsoleAndCaptureThread* job);
  // The clip save dialog (proposed file -> chosen file) and the still folder
  // dialog (proposed folder -> chosen folder); empty means cancelled. Tests
  // replace them.
  std::function<QString(const QString& proposedFile)> SaveClipDialog;
  std::function<QString(const QString& proposedFolder)> ImageFolderDialog;

  // ---- Telemetry display ----
  // (prClearSensorGraph and prWriteMapRegistry are declared with the start-up
  // routines below.)
  // Once per whole second of playback: speed, map and coordinates for the fix
  // of that second; returns the time text for stxTimeStamp ("N/A" without a
  // time).
  QString prUpdateGpsInfo(int64_t ptsUs);
  // The three G-sensor series over the empty graph, then the frame.
  void prDrawSensorGraph();
  void prDrawSensorFrame();
  // Cursor line and the three value labels for a seek-bar position (the bar's
  // maximum is read from trkBar).
  void prMoveSensorCursor(int barPosition);
  // Cursor line at the graph's right end, where a finished clip leaves it.
  void prParkSensorCursor();
  void btnMapClick();

  // ---- Other subsystems called at start ----
  void prWriteMapRegistry();
  // False when the volume could not be stored (the message was shown).
  bool trkVolumeChange();
  void prClearSensorGraph();

  // True once the settings were read at first show (a failed write stops it).
  bool firstShowCompleted() const { return firstShowCompleted_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void prCreatePlayers();
  std::atomic<uint32_t> levelPair_{0};  // left << 16 | right, written by the audio thread
  QTimer* levelTimer_ = nullptr;
  void prSwitchLang(const QString& code, QAction* item);
  void prCategoryClick(const QString& code);
  void prAppendClips(const std::vector<catalogue::ClipFile>& files);
  void prOpenFirstRow(bool wait50ms);

  QWidget* client_ = nullptr;
  bool firstShown_ = false;
  bool firstShowCompleted_ = false;
  int sortColumnClicked_ = -1;  // the header last clicked for sorting
};

}  // namespace brivan::app
