// The main window: every control, every field of the running program, and the
// handlers. Its member functions live in the folder of their subsystem; this
// folder holds the composition, creation, first show and close.
//
// One section per handler file, named after it. A section holds the widgets,
// fields and pr* routines its file owns; only that file writes them, and
// another file reaches them through the owner's routines. Every widget is made
// and placed in app/frmMain_compose.cpp; the section it stands in says which
// file configures and writes it from then on. Texts of controls that carry a
// text id are the one exception: i18n/frmMain_i18n.cpp relabels them all.
#pragma once

#include <QDateTime>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/job_progress.h"


class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMouseEvent;
class QProcess;
class QSlider;
class QKeyEvent;
class QTableView;
class QTimer;
class QUrl;

struct WindowProbe;       // the tests' narrow view of the private state
struct BenchWindowProbe;  // the benchmarks' set-up of the state they time

namespace brivan::catalogue {
class ClipListModel;
class DriveWatch;
class ClipTriageRunner;
class TripRunner;
class TripRowsModel;
class DriveTimeline;
class TripNextLookup;
struct ClipEventIndex;
struct ClipFile;
struct TripListing;
struct TripRoute;
}  // namespace brivan::catalogue
namespace brivan::display {
class TfrmMap;
}
namespace brivan::exporting {
class TRunConsoleAndCaptureThread;
enum class TCamera;
enum class TKeptKind;
}  // namespace brivan::exporting
namespace brivan::media {
class TFFPlayer;
enum TPlayState : int;
enum TStopReason : int;
}  // namespace brivan::media
namespace brivan::telemetry {
struct ClipEvent;
struct ClipTelemetry;
struct EventRules;
struct PictureMoment;
struct ReadResult;
struct RoutePoint;  // a route leg is a std::vector of them (telemetry/route.h)
}  // namespace brivan::telemetry
namespace brivan::platform {
class CloseSignals;
}
namespace brivan::source {
struct ClipSource;
struct OpenClip;
}
namespace brivan::playback {
class CameraPair;
class KeysCard;
struct PictureAdjustments;
struct RangeMarks;
enum class Camera;
}  // namespace brivan::playback

namespace brivan::widgets {
class GlowButton;
class GradientPanel;
class ImageBox;
class LedLabel;
class LevelBar;
class OfficeCheckBox;
class OfficeRadioButton;
class Panel;
class TrackBar;
struct SeekBarMarks;
}  // namespace brivan::widgets

namespace brivan::app {

class TfrmMediaSelect;

using widgets::GlowButton;
using widgets::GradientPanel;
using widgets::ImageBox;
using widgets::LedLabel;
using widgets::LevelBar;
using widgets::OfficeCheckBox;
using widgets::OfficeRadioButton;
using widgets::Panel;
using widgets::TrackBar;

class TfrmMain : public QWidget {
  Q_OBJECT
  friend struct ::WindowProbe;
  friend struct ::BenchWindowProbe;

  // ======== app/frmMain.cpp, app/frmMain_compose.cpp and app/frmMain_window.cpp ========
  // Creation, first show, close, the title bar, the settings file; the
  // window's size, place and layout.
 public:
  // exeFolder: the executable's folder; empty means the running executable's.
  explicit TfrmMain(const QString& exeFolder = QString(), QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The client area inside the 5-pixel border; control positions are relative to it.
  QWidget* clientArea() const { return client_; }

  // A clip file or folder handed over on the command line (set by the program
  // entry), opened at first show.
  QString gstrStartSource;
  // Opens a clip file as a file source or a folder as a folder source.
  void prOpenSource(const QString& path);
  // A later start handed its source over: the window comes to the front and
  // opens it; while a box waits for its answer, once it has been answered.
  void prTakeHandedOverSource(const QString& path);
  // The source handed over while a box was open; empty: none waits.
  const QString& HandedOverWaiting() const { return handedOverWaiting_; }

  // The title bar, and the containers and fixed texts that nothing changes
  // after the composition.
  Panel* pnlTaskBar = nullptr;
  Panel* Panel2 = nullptr;
  ImageBox* Image2 = nullptr;
  QLabel* lblVersion = nullptr;
  GlowButton* btnMaximize = nullptr;  // maximise or restore; its picture and hint show which
  GlowButton* btnMinimize = nullptr;
  GlowButton* btnClose = nullptr;
  GradientPanel* pnlTop = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  Panel* pnlControl = nullptr;
  GradientPanel* Shader = nullptr;
  Panel* Panel7 = nullptr;
  Panel* pnlBox = nullptr;
  GlowButton* btnConfig = nullptr;  // the evidence menu; export/frmMain_evidence.cpp configures it
  QLabel* Label9 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  Panel* Panel9 = nullptr;

  // Full path of the settings file: env/conf.ini beside a build whose folder
  // can be written, else (an installed copy, a read-only folder)
  // $XDG_CONFIG_HOME/brivan/conf.ini.
  QString SettingsPath() const;
  // The folder first offered for stills when none was stored (the user's
  // pictures folder for an installed copy); empty: none.
  const QString& StillsFolder() const { return stillsFolder_; }
  // Write one key of the settings file; false on failure. The first failure
  // shows "Unable to write to <path>" in the standard message box; further
  // failures stay quiet until a write works again.
  bool WriteSettingInteger(const char* section, const char* key, int value);
  bool WriteSettingString(const char* section, const char* key, const QString& value);

  void FormCreate();
  void FormShow();
  bool FormCloseQuery();
  void FormClose();
  void pnlTaskBarMouseDown(QMouseEvent* event);
  // A drag on the title bar moves the window; a double click maximises it or
  // gives it back its size.
  void pnlTaskBarMouseMove(QMouseEvent* event);
  void pnlTaskBarDblClick();
  void btnCloseClick();
  void btnMinimizeClick();
  void btnMaximizeClick();
  // Every part where the window's present size puts it (app/window_layout.h);
  // in the enlarged view, the enlarged picture.
  void prLayWindow();
  // The enlarged view takes the whole screen; leaving it gives the window
  // back its place, size and maximised state (the picture file's
  // prMaxView and prRestoreView call them).
  void prEnterEnlargedWindow();
  void prLeaveEnlargedWindow();
  // The window's place and size as the user left it (not maximised, not
  // enlarged), and whether it was maximised: what the settings keep.
  QRect NormalWindowGeometry() const { return normalGeometry_; }
  bool WindowKeptMaximized() const;

  // True once the first show has run all its steps.
  bool firstShowCompleted() const { return firstShowCompleted_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  // The border around the client area resizes the frameless window.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void BuildControls();
  // [WINDOW] of the settings file: read at creation, before the first show
  // (the place fitted to a screen), written at close.
  void prRestoreWindowPlace();
  void prSaveWindowPlace();
  // The window is in its normal state: its place is the one to keep.
  void prNoteNormalGeometry();
  void prShowMaximizeState();
  void prStartWindowMove();
  Qt::Edges prBorderEdgesAt(const QPoint& at) const;
  QRect normalGeometry_;          // last place and size in the normal state
  QRect previousNormalGeometry_;  // the one before it (a maximising resize may come before its state)
  bool enlargedWindow_ = false;           // the window serves the enlarged view
  bool maximizedBeforeEnlarged_ = false;  // the enlarged view was entered from a maximised window
  bool taskBarPressed_ = false;   // a left press on the title bar, not yet a move
  QPoint taskBarPressAt_;         // where it was, global
  QTimer* normalPlaceTimer_ = nullptr;  // runs while a new normal place settles
  bool prSettingWritten(bool written, const std::string& error);
  // SIGINT and SIGTERM close the window as its close button does.
  void prWatchCloseSignals();
  std::unique_ptr<platform::CloseSignals> closeSignals_;
  QWidget* client_ = nullptr;
  QString settingsFile_;    // chosen at creation
  QString stillsFolder_;    // chosen at creation, trailing slash; empty beside the program
  bool writeFailureSaid_ = false;  // the last settings write failed and was reported
  bool firstShown_ = false;
  bool firstShowCompleted_ = false;
  QString gstrExePath;      // executable's folder, trailing slash
  QString handedOverWaiting_;         // opens once no box is open
  QTimer* handOverWait_ = nullptr;    // looks for the boxes to be answered

  // ======== i18n/frmMain_i18n.cpp ========
  // The three text tables, the language menu and the message lookup.
 public:
  GlowButton* btnLanguage = nullptr;  // shows the chosen language's name
  QMenu* AdvPopupMenu1 = nullptr;
  QAction* mnuJap = nullptr;
  QAction* mnuEng = nullptr;
  QAction* mnuKor = nullptr;

  // Connects the language menu; called once by the constructor.
  void prConnectLang();
  void prLoadLangTables();
  // False when the settings file could not be written (the message was shown).
  bool prSaveLang(const QString& code);
  // The language read from the settings file at first show (one of the
  // three); prSwitchToStoredLang then switches to it.
  void prUseStoredLang(const QString& code);
  void prSwitchToStoredLang();
  void mnuEngClick();
  void mnuJapClick();
  void mnuKorClick();
  void prApplyLang();
  // The current language code as stored ("ENG", "JAP", "KOR" or anything the
  // settings file held).
  const QString& CurrentLang() const { return gstrDefaultLang; }
  // True when the current language is one of the three, so texts by id exist.
  bool LanguageApplied() const;
  // The text of an id in the current language; empty for an unknown language or id.
  QString TextOf(int id) const;
  // The same for the secondary windows: nothing when no language applies.
  std::optional<QString> TextIfApplied(int id) const;
  // Shows text `id` in the standard message box; nothing for an unknown language.
  void ShowMessageId(int id);

 private:
  void prSwitchLang(const QString& code, QAction* item);
  QStringList gstlKOR, gstlENG, gstlJAP;
  QString gstrDefaultLang;  // "ENG", "JAP" or "KOR"

  // ======== catalogue/frmMain_catalogue.cpp ========
  // The clip list (row 0 is the header, data rows 1..n), its source and
  // category, sorting, and the media source dialog.
 public:
  GlowButton* btnOpenFolder = nullptr;
  Panel* pnlDriveLetter = nullptr;  // caption: the card drive in use
  OfficeRadioButton* chkAll = nullptr;
  OfficeRadioButton* chkNormal = nullptr;
  OfficeRadioButton* chkEvent = nullptr;
  OfficeRadioButton* chkManual = nullptr;
  OfficeRadioButton* chkParking = nullptr;
  QTableView* grdFilesTV = nullptr;
  catalogue::ClipListModel* grdFilesModel = nullptr;  // the rows grdFilesTV shows

  // Connects the media button, the category filters and the list (double
  // click, Enter, header clicks); called once by the constructor.
  void prConnectCatalogue();
  void prInitFileGrid();
  void prFillFileGrid(const QString& folder, bool append);
  void prScanSubFolders(const QString& folder);
  QString prVideoTypeText(const QString& fileName) const;
  void prNumberRows();
  // The list's fixed headers and type column in the current language.
  void prRelabelFileGrid();
  int GridRowCount() const;  // header row included
  int GridSelectedRow() const;  // 0 when no data row is selected
  void GridSelectRow(int row);
  QString GridCell(int column, int row) const;
  // True when `row` is a data row that lists a clip (not the empty list's row).
  bool GridRowHoldsClip(int row) const;
  // What data row `row` plays (1..n); an empty source for any other row.
  const source::ClipSource& GridSource(int row) const;
  void btnOpenFolderClick();
  void chkAllClick();
  void chkNormalClick();
  void chkEventClick();
  void chkManualClick();
  void chkParkingClick();
  void grdFilesTVClickSort(int column);
  // Sorts the list by `column` in `order`; the clip in hand keeps its row.
  void prSortFileGrid(int column, Qt::SortOrder order);
  // The three sources the media dialog offers; also used for a source handed
  // over at start.
  void prUseDiskSource(const QString& drive);
  void prUseFileSource(const QString& fileName);
  void prUseFolderSource(const QString& folder);
  // The media source dialog, made and connected on first use, then reused.
  TfrmMediaSelect* prMediaSelect();
  // The root of the current source (trailing slash); the media dialog's
  // remembered drive becomes it.
  const QString& SourceRoot() const { return gstrSDDriveLetter; }
  void prRememberDrive(const QString& drive);
  // Drops the rows whose clip file is no longer there; how many went.
  int prDropVanishedClips();

 private:
  void prCategoryClick(const QString& code);
  void prAppendClips(const std::vector<catalogue::ClipFile>& files);
  void prOpenFirstRow(bool wait50ms);
  // The order a click on the column's header sorts the list in.
  Qt::SortOrder prClickedSortOrder(int column) const;
  TfrmMediaSelect* frmMediaSelect = nullptr;
  QString gstrSelectedRadioButton;  // "ALL", "NORMAL", "EVENT", "MANUAL", "PARKING"
  QString gstrSDDriveLetter;        // root of the current source, trailing slash
  int sortColumn_ = 2;              // the column the list is sorted by (the date after a listing)

  // ======== catalogue/frmMain_open.cpp ========
  // Opening the selected clip, and the navigation that opens again.
 public:
  QLabel* lblDirFile = nullptr;  // the open clip's path
  // The status line: a note of the automatic step (a clip skipped, and why,
  // and how many so far), of a clip that stopped while it played, of play on
  // a refused clip; fitted to the title bar whole, the list in its tooltip.
  QLabel* lblStatus = nullptr;
  QTimer* tmPlay = nullptr;      // the automatic step to the next clip
  GlowButton* btnPlayBackward = nullptr;
  GlowButton* btnNextFrame = nullptr;

  // Connects the previous and next clip buttons and the automatic step's
  // timer; called once by the constructor.
  void prConnectOpening();
  void grdFilesTVDblClick();
  // Opens the selected row; `byStep`: the automatic step opens it, so what
  // goes wrong is a note in the status line, not a modal box. True when the
  // front player has the clip. `startUs` >= 0: both players open at that
  // moment of the clip, its pictures the first ones decoded (a click on a
  // trip or on the map's route).
  bool prOpenSelectedRow(bool byStep, int64_t startUs = -1);
  // What an opening has to say: a modal box for a clip opened by hand, a
  // status note during the automatic step; one per opening, the first.
  // Outside an opening, a modal box.
  void prOpeningMessage(const QString& text);
  // A note on the clip's bytes that holds only if the players can show it:
  // kept until they have answered (said then, unless why they cannot comes
  // first). Outside an opening, said at once.
  void prHoldOpeningMessage(const QString& text);
  // Play on the selected clip when the players refused it and its file has
  // not changed since: the status line says why again, and nothing is opened
  // (the box said it once). False when the clip is to be opened.
  bool prSayRefusedAgain();
  // The clip in hand stopped while it played (its file deleted or no longer
  // readable): `note` in the status line, its row kept selected.
  void prNoteClipStopped(const QString& note);
  void tmPlayTimer();
  void btnNextFrameClick();
  void btnPlayBackwardClick();
  // The path in the title bar: the clip the export and still commands take.
  void prShowClipPath(const QString& path);
  const QString& ShownClipPath() const { return shownClipPath_; }
  // How the clip in hand was chosen: "GRID" or "OPEN_DIALOG".
  void prNoteFileSource(const QString& source);
  // The clip both players were given last; empty before the first opening.
  const QString& OpenClipPath() const;
  // The clip in hand: its source, row and telemetry (read only: the opening
  // writes it, its telemetry through catalogue/frmMain_telemetry.cpp).
  const source::OpenClip& TheOpenClip() const { return *openClip_; }
  // The list changed under the open clip: its row is found again and selected
  // (the current row is 0, and row 1 selected, when it is no longer listed).
  void prFollowOpenClip();
  // The automatic step to the next clip, when one is pending, does not come.
  void prCancelPendingStep();
  // The list row of the clip in hand; 0 when none.
  int CurrentRow() const;
  // The list was sorted or rebuilt under the clip in hand: its row is now `row`.
  void prMoveCurrentRow(int row);

 private:
  QString shownClipPath_;   // what lblDirFile shows
  QString gstrFileSource;   // "GRID" or "OPEN_DIALOG"
  QString gstrLastFile;
  // The open clip (its source, played by both players, its row and its
  // telemetry); made by the constructor, never null.
  std::unique_ptr<source::OpenClip> openClip_;
  bool inOpening_ = false;       // an opening runs: its messages go through prOpeningMessage
  bool openingByStep_ = false;   // the running opening is the automatic step's
  bool openingSpoke_ = false;    // the running opening has said something already
  QString stepNote_;             // what the automatic step's opening had to say
  QString heldNote_;             // said once the players have answered (prHoldOpeningMessage)
  QString gpsNote_;              // why the clip opened last shows no GPS (exiftool missing or failed)
  bool exifToolMissingSaid_ = false;  // the first opening that found exiftool missing said so
  // The clip the front player refused last, as its file was then.
  struct RefusedClip {
    QString path;
    qint64 bytes = 0;
    QDateTime modified;
  } refusedClip_;
  QString statusNote_;              // the status line's note (a skip, a stop, a step's note)
  bool statusNoteIsSkip_ = false;   // the note is the last skipped clip's
  QStringList skippedClips_;        // "name: reason" of each clip the automatic run skipped
  void prNoteSkippedClip(const QString& name, const QString& reason);
  // The note and the skipped clips' count in the status line, the list in its tooltip.
  void prShowStatusLine();
  void prFitStatus();  // the note's size, so it fits the title bar whole
  bool prOpenSelectedRowSteps(int64_t startUs);
  // The sound output the system prefers, by the start of its name; empty: the default.
  QString prPreferredSoundOutput() const;
  void prShowStatus(const QString& text);
 public:
  // The players took over the clip of `row` (opened ahead): the rest of the
  // window follows as after an opening of that row, with the clip's
  // telemetry as read ahead.
  void prNoteTakenOverClip(int row, const QString& path, telemetry::ReadResult&& telemetry);

 private:
  // Why the clip at `path` shows no picture, in the current language.
  QString prNoPictureText(const QString& path) const;

  // ======== catalogue/frmMain_card.cpp ========
  // The card (or a folder's volume) pulled while a clip plays or the list is
  // built: the players stop, the list keeps what is left, one message says so.
 public:
  // Connects the mount-table watch; called once by the constructor.
  void prWatchCard();
  // Looks at the mount table: when a volume holding the source or the open
  // clip went away, does the above and answers true. During a listing it
  // looks again once the listing is done.
  bool prCheckCardStillThere();

 private:
  void prCardPulled();
  catalogue::DriveWatch* cardWatch_ = nullptr;
  QTimer* cardLookAgain_ = nullptr;  // a check met a listing half done
  QStringList knownMounts_;          // the mount points at the last look

  // ======== playback/frmMain_playback.cpp ========
  // The camera pair, the transport, the seek bar, speed, volume and meters.
  // The pair's three reports (opened, position, state) reach the window here
  // and go on to the other owners from here, in one order.
 public:
  // Both players: front picture and the sound into pnlFront, rear picture
  // into pnlRear. Other files ask through the routines below.
  playback::CameraPair* cameras = nullptr;
  QLabel* lblTimeStamp = nullptr;         // hidden: the second shown, "MM:SS"
  QLabel* lblDuration = nullptr;          // hidden: the duration, "MM:SS"
  QSlider* trkBar = nullptr;
  Panel* pnlTimeStamp = nullptr;
  QLabel* stxTimeStamp = nullptr;
  GlowButton* btnPlay = nullptr;
  GlowButton* btnStop = nullptr;
  TrackBar* trkSpeed = nullptr;
  QLabel* lblSpeed = nullptr;  // the chosen speed as a figure, beside trkSpeed
  GlowButton* btnSound = nullptr;
  TrackBar* trkVolume = nullptr;
  LevelBar* prbLeft = nullptr;
  LevelBar* prbRight = nullptr;

  void playFrontFileOpen(qint64 durationUs);
  // `landed`: a seek or pause has come to rest on this picture.
  void playFrontPosition(qint64 ptsUs, bool landed);
  void playFrontState(media::TPlayState state);
  // The front player stopped on its own: the status line says why, the
  // button offers play, the clip's row stays selected.
  void playFrontStopped(media::TStopReason reason, const QString& detail);
  // Audio thread: peaks of one block for the level meters.
  void playFrontAudioHook(int64_t ptsUs, const int16_t* samples, int sizeBytes, int sampleRate, int channels);
  void btnPlayClick();
  void btnStopClick();
  void trkBarChange();
  void trkSpeedChange();
  // False when the volume could not be stored (the message was shown).
  bool trkVolumeChange();
  // The stored volume at first show: the slider moves without a report, then
  // the volume is applied and stored once. False as trkVolumeChange.
  bool prRestoreVolume(int volume);
  void btnSoundClick();
  // The time under pixel `x` of the seek bar (its thumb's centre there).
  int64_t prTimeAtBarPixel(int x) const;
  // The seek bar's tooltip for the pointer at `x`: that time and the
  // camera's clock there.
  QString prSeekBarTip(int x) const;
  // Esc and Space, seen before the controls; true when the key was used.
  bool FormKeyPress(QKeyEvent* event);
  bool IsMouseButtonDown() const;
  // The clip's picture streams (one: front only; two: front and rear), as
  // the last opening found them.
  int VideoStreamCount() const { return gintVideoStreamCount; }
  // The play button pressed in its group, as an opening leaves it.
  void prShowPlayPressed();
  // Plays both players on from the first picture an opening left them on.
  void prResumeAfterOpening();
  // The sound outputs are asked for again at the next opening.
  void prForgetAudioDevices();
  // The players' libraries; missing ones show when a clip is opened.
  void prLoadPlayerLibraries(const QString& folder);

  // How far the players came with an opening: not started (no libraries or
  // no sound output), the front player refused the clip, the rear player's
  // libraries failed, opened without a picture (sound only), or opened.
  enum class PlayersOpened { kNotStarted, kFrontFailed, kRearLibraries, kNoPicture, kOpened };
  // Opens the source in both players, paused on the first pictures (or on
  // those at `startUs`, when >= 0); at the first opening the sound output
  // whose name starts with `preferredDevice` (empty: the default) is chosen.
  PlayersOpened prOpenInPlayers(const source::ClipSource& source, const QString& preferredDevice,
                                int64_t startUs = -1);
  // Stops both players. wait: their threads have ended.
  void prStopPlayers(bool wait);
  // What the players have: no clip (stopped), a clip playing, its file.
  bool PlayersStopped() const;
  bool PlayersPlaying() const;
  QString PlayersFile() const;
  // The clip's length as the players know it.
  int64_t PlayersDurationUs() const;
  // The open clip's length as the seek bar spans it, in microseconds: 0 until
  // an opening reports it; for a clip that does not tell its length, what has
  // been played so far.
  int64_t ClipDurationUs() const;
  // The next clip of the trip opened ahead in both players, dropped, ready,
  // and taking over (playing; false when it was not ready).
  void prPrepareNextInPlayers(const source::ClipSource& next);
  void prDropNextInPlayers();
  bool PlayersNextReady(const source::ClipSource& next) const;
  bool prTakeOverInPlayers(const source::ClipSource& next);
  // The players' reports stop reaching the window (closing).
  void prDetachPlayers();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void prCreatePlayers();
  int gintVideoStreamCount = 0;
  // Open clip, microseconds, exact. While the clip does not tell its length
  // it grows with what has been played, so the bar covers what was read.
  int64_t FDuration = 0;
  bool durationKnown_ = false;    // FDuration came from the clip, not from playing
  bool FTrackChanging = false;    // the program itself moves the seek bar
  int trkBarSelEnd = 0;           // the seek bar's selection end: how far playback has come
  int64_t gintOldAPTS = 0;
  int gintPlayFinishedCount = 0;  // the end-of-clip actions ran for the open clip
  QStringList stlAudioDeviceList;  // the sound outputs, asked for at the first opening
  // What lblTimeStamp and lblDuration show, in whole seconds.
  QString shownTime_, shownDuration_;
  bool playOffered_ = true;   // btnPlay offers play (else pause); the button shows it
  bool soundMuted_ = false;   // the front player's sound is off; btnSound shows it
  // The play button shows what a press will do: play or pause.
  void prOfferPlay(bool play);
  // The front player reported the end of its data: the time texts at the
  // end, then the step to the next row or the stop on the last one (once).
  void prEndOfClip();
  // A clip length that arrived: the duration text and the seek bar follow it.
  void prTakeDuration(int64_t durationUs, bool known);
  // The window follows a clip the players have opened: times, length,
  // seek bar, rear buttons and play button (the players are left alone).
  void prFollowOpenedClip(qint64 durationUs);
  void prShowTime(const QString& text);
  void prShowDuration(const QString& text);
  // The seek bar, the time texts, speed, map and graph at a position report.
  void prShowPosition(qint64 ptsUs, bool landed);
  // The mouse on the seek bar: a left press on the groove goes to the place
  // under the pointer (a press on the thumb drags it, as Qt does), and the
  // pointer's tooltip follows it. True when the event was used.
  bool prSeekBarMouse(QEvent* event);
 public:
  // The bar spans what prBarSpanUs says from now on: its marks, the length's
  // label and the thumb follow.
  void prShowBarSpan(const widgets::SeekBarMarks& marks);
 private:
  // The thumb at the open clip's moment `ptsUs` (not while the user holds it).
  void prPlaceThumb(int64_t ptsUs);
  // The time texts at the open clip's moment `ptsUs` as the time of day.
  void prShowBarClock(int64_t ptsUs);
  std::atomic<uint32_t> levelPair_{0};  // left << 16 | right, written by the audio thread
  QTimer* levelTimer_ = nullptr;

  // ======== catalogue/frmMain_triage.cpp ========
  // The check of each listed clip for damage, its mark in the list, and the
  // repair copy of a cut clip.
 public:
  // Connects the list to the check and the context menu; called once by the
  // constructor.
  void prConnectTriage();
  // Checks every listed clip in the background, the list staying usable.
  void prStartTriage();
  bool TriageRunning() const;
  void grdFilesTVContextMenu(const QPoint& pos);
  QMenu* mnuFiles = nullptr;  // the list's context menu
  QAction* mnuRepairCopy = nullptr;

 private:
  catalogue::ClipTriageRunner* triageRunner_ = nullptr;
  bool triagePending_ = false;       // a new listing waits for its check to start

  // ======== catalogue/frmMain_trips.cpp ========
  // The source's clips as trips, whatever the category filter lists: the
  // list's trip column and its tooltip, the open clip's whole trip on the
  // map, and a click on that route.
 public:
  // Connects the list and the front player to the grouping; called once by
  // the constructor.
  void prConnectTrips();
  // Groups every clip of the source ([CONF] TRIPGAP) and reads the trips' GPS
  // in the background; the trip column fills when the grouping is done. The
  // same clips as the trips in hand (another category) only fill the column.
  void prStartTrips();
  bool TripsRunning() const;
  // The paths of every clip of the source the trips were grouped from; the
  // listed ones until a grouping started.
  QStringList prTripSourcePaths() const;
  // The tooltip of a trip: start, duration, and once read, distance and
  // highest speed, in the current language.
  QString prTripText(int trip) const;
  // The map shows the open clip's trip, with the clip's part highlighted.
  void prShowTripOfOpenClip();
  // A click on the map's route `routeId`: opens the clip of leg `leg` (unless
  // it is the open one) and seeks both players to `second`.
  void prOpenRoutePoint(int routeId, int leg, int second);
  // Opens the clip at `path` at `targetUs` in both players (the open one
  // seeks there), showing All when the category shown hides it; playing
  // plays on, paused stays paused.
  void prOpenClipOfTripAt(const QString& path, int64_t targetUs);
  // The players opened a clip: the map shows the clip's trip.
  void prTripClipOpened();

 private:
  // The map shows no trip's route.
  void prClearTripRoute();
  // The clips trips are made of: the listed ones, and under a category
  // filter every other clip of the source, as All lists them; by path.
  std::vector<catalogue::ClipFile> prTripSourceFiles() const;
  // Each row's trip number from the grouping in hand.
  void prApplyTripsToRows();
  catalogue::TripRunner* tripRunner_ = nullptr;                     // main thread
  std::shared_ptr<const std::vector<catalogue::ClipFile>> tripFiles_;  // main thread; what the trips in hand are grouped from
  int tripGapSeconds_ = -1;                                          // main thread; and with which gap
  std::shared_ptr<const catalogue::TripListing> tripListing_;        // main thread; null until grouped
  std::vector<std::shared_ptr<const catalogue::TripRoute>> tripRoutes_;  // main thread; by trip - 1, null until read
  int routeTrip_ = 0;         // main thread; the trip the map shows, 0 none
  int routeId_ = 0;           // main thread; counts the routes sent to the map
  QStringList routePaths_;    // main thread; the clip of each leg of the route shown

  // ======== catalogue/frmMain_trip_rows.cpp ========
  // The list's Trips view: a row per trip of the source in place of the clip
  // rows, its button beside the category filters; a trip row plays the trip.
 public:
  OfficeRadioButton* chkTrips = nullptr;  // made with the category filters
  QTableView* grdTripsTV = nullptr;       // over grdFilesTV, shown in its place
  catalogue::TripRowsModel* grdTripsModel = nullptr;

  // Makes the trips list and connects it and its button to the grouping;
  // called once by the constructor, after prConnectTrips.
  void prConnectTripRows();
  void chkTripsClick();
  // Plays the trip of the selected trip row from its first clip.
  void grdTripsTVDblClick();
  bool TripRowsShown() const;
  // True when `focus` is the trips list or inside it.
  bool TripRowsHaveFocus(const QWidget* focus) const;
  // The trips list's headers in the current language.
  void prRelabelTripRows();
  // The rows again from the grouping in hand (none while there is none).
  void prRefreshTripRows();

 private:
  // The trips list shows in place of the clip list, or the clip list again.
  void prShowTripRows(bool shown);

  // ======== playback/frmMain_picture.cpp ========
  // Picture adjustments and views: colours, mirroring, upside-down,
  // magnifier, enlarged view and swap.
 public:
  Panel* pnlFront = nullptr;
  Panel* pnlRear = nullptr;
  GlowButton* btnSwitch = nullptr;
  Panel* pnlButtonFront = nullptr;
  GlowButton* btnZoomFront = nullptr;
  GlowButton* btnFlipFrontHorrizon = nullptr;
  GlowButton* btnFlipVerticalFront = nullptr;
  GlowButton* btnMaxFront = nullptr;
  Panel* pnlButtonRear = nullptr;
  GlowButton* btnZoomRear = nullptr;
  GlowButton* btnFlipRearHorrizon = nullptr;
  GlowButton* btnFlipVerticalRear = nullptr;
  GlowButton* btnMaxRear = nullptr;
  GlowButton* btnBright = nullptr;
  Panel* pnlBright = nullptr;
  TrackBar* trkBright = nullptr;
  TrackBar* trkSat = nullptr;
  TrackBar* trkHue = nullptr;
  GlowButton* btnReset = nullptr;

  // Connects the adjustment, mirror, magnifier, enlarge and swap controls and
  // the picture panels' mouse; called once by the constructor.
  void prConnectPicture();
  // The pictures' normal bounds and their button groups' places, as the
  // window's layout gives them (unswapped); lays the pictures out.
  void prSettlePictures(const QRect& front, const QRect& rear, int frontGroupX, int rearGroupX);
  // The adjustment panel stands over its button, above the control area.
  void prPlaceAdjustmentPanel();
  // The rear picture's buttons work only for a clip with a rear picture.
  void prEnableRearButtons(bool enabled);
  // An opening forgets the swap: the pictures and their button groups go
  // back to their own places together.
  void prForgetSwap();
  void btnBrightClick();
  void trkBrightChange();
  void trkSatChange();
  void trkHueChange();
  // The three values from the sliders into both pictures' adjustments, each
  // applied whole.
  void prApplyColorFilter();
  void btnResetClick();
  // Esc: both pictures without adjustments (the sliders at their neutral
  // places, mirror, upside-down and magnifier off, their buttons showing it).
  void prResetPictures();
  // A picture's adjustments; its player shows them all (see prApplyAdjustments).
  const playback::PictureAdjustments& AdjustmentsOf(playback::Camera camera) const;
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
  bool IsMaxView() const { return gblMaxView; }
  // Keeps the enlarged picture filling the window as the maximised size arrives.
  void prFitEnlargedPicture();

 private:
  // The pictures and the button groups where gblSwitch puts them; in the
  // enlarged view only the button groups (the pictures follow at restore).
  void prLayPictures();
  bool gblSwitch = false;    // front and rear pictures swapped
  bool gblMaxView = false;   // one picture enlarged to the window
  // Each picture's one filter state: its player's filter text is made from
  // it whole, and the sliders and tool buttons show it. Made by
  // prConnectPicture, never null after it.
  std::unique_ptr<playback::PictureAdjustments> adjustFront_, adjustRear_;
  playback::PictureAdjustments& prAdjustments(playback::Camera camera);
  // The picture's text to its player, which shows it at once, paused too;
  // the tool buttons follow the state.
  void prApplyAdjustments(playback::Camera camera);
  void prToggleMirror(playback::Camera camera);
  void prToggleUpsideDown(playback::Camera camera);
  void prZoomClick(playback::Camera camera);
  void prZoomMove(playback::Camera camera, const QMouseEvent* event);
  void prZoomMouseDown(playback::Camera camera, const QMouseEvent* event);
  QRect FFrontRect, FRearRect;  // the two pictures' bounds in the normal view
  int frontGroupX_ = 489, rearGroupX_ = 976;  // the button groups' places over them, in the top bar
  Panel* pnlMaxView_ = nullptr;  // the enlarged picture's panel; null in the normal view

  // ======== catalogue/frmMain_telemetry.cpp ========
  // The telemetry of the clip being opened.
 public:
  // Runs the reader of the clip's kind. A clip never shows another clip's
  // telemetry: when no reader runs, or the reader refuses the clip, the
  // previous clip's values go.
  void prReadClipTelemetry(const QString& fileName);
  // Its two halves: the reading, on any thread (nothing of the window is
  // touched), and the taking over of what was read, with its message.
  static telemetry::ReadResult ReadTelemetryOf(const QString& fileName);
  void prTakeClipTelemetry(const QString& fileName, telemetry::ReadResult&& r);
  // The opening's way: the start reads on a worker thread, so that the
  // players open the clip meanwhile (a clip the AVI reader refuses at its
  // first bytes is refused at once, with its message); the finish waits for
  // the read and takes it over.
  void prStartClipTelemetry(const QString& fileName);
  void prFinishClipTelemetry();
  // Fill the open clip's telemetry from the clip, read as prReadClipTelemetry
  // reads it. False, with the telemetry left as it was, when the file is no
  // AVI or MOV clip, when the AVI clip does not
  // start with "RIFF" (after a message), when the MOV clip's GPS atom lies
  // outside 0..9600 bytes, or when the file cannot be opened.
  bool prReadOrKeepTelemetry(const QString& fileName);

 private:
  // Replaces the open clip's whole telemetry.
  void prTakeTelemetry(telemetry::ClipTelemetry&& t);
  // The taking over of prReadOrKeepTelemetry, on a result read already.
  bool prTakeOrKeepTelemetry(const QString& fileName, telemetry::ReadResult&& r);
  // The read between prStartClipTelemetry and prFinishClipTelemetry (main
  // thread; the worker only fills the future).
  QString telemetryFile_;
  std::unique_ptr<std::future<telemetry::ReadResult>> telemetryResult_;  // null: no read running

  // ======== display/frmMain_display.cpp ========
  // Speed, time, coordinates and map once a second; the G-sensor graph.
 public:
  LedLabel* lblKMH = nullptr;
  QLabel* lblSpeedUnit = nullptr;
  GlowButton* btnMap = nullptr;
  ImageBox* imgSensor = nullptr;
  QFrame* shpLine = nullptr;  // the graph's cursor
  QLabel* lblLR = nullptr;
  QLabel* lblFR = nullptr;
  QLabel* lblUD = nullptr;
  // The map window, made by the program entry and handed over here.
  display::TfrmMap* frmMap = nullptr;

  // Once per whole second of playback: speed, map and coordinates for the fix
  // of that second; returns the time text for stxTimeStamp ("N/A" without a
  // time).
  QString prUpdateGpsInfo(int64_t ptsUs);
  // Connects the map button; called once by the constructor.
  void prConnectDisplay();
  // The next position report shows its fix whatever second was shown last.
  void prForgetShownFix();
  // A clip was opened (its telemetry read): nothing of the previous clip's
  // speed, G values and marker stays; the cursor and the G values stand at
  // the clip's start.
  void prClearReadouts();
  // The unit stored in the settings file (0 km/h, 1 mi/h, 2 knots);
  // prShowSpeedUnit writes its name beside the speed.
  void prUseSpeedUnit(int unit);
  void prShowSpeedUnit();
  // The stored default position: a fix there is not drawn on the map.
  void prUseDefaultPosition(double lat, double lon);
  // The three G-sensor series over the empty graph, then the frame.
  void prDrawSensorGraph();
  void prDrawSensorFrame();
  void prClearSensorGraph();
  // Cursor line and the three value labels for a seek-bar position (the bar's
  // maximum is read from trkBar).
  void prMoveSensorCursor(int barPosition);
  // Cursor line at the graph's right end, where a finished clip leaves it.
  void prParkSensorCursor();
  void btnMapClick();
  // The whole trip on the map, `currentLeg` highlighted; a click on it comes
  // to prOpenRoutePoint with `routeId`. No legs: no route.
  void prShowTripRoute(int routeId, const std::vector<std::vector<telemetry::RoutePoint>>& legs, int currentLeg);
  void prHighlightRouteLeg(int currentLeg);
  // The map window's texts in the current language.
  void prRelabelMap();

 private:
  int gintSecs = -1;      // second of the GPS fix last shown
  int gintMapSecond = -1;  // second of the fix last drawn on the map, in the open clip; -1 none yet
  double gdblMapUTC = 0;   // time (sUTC) of the fix last drawn on the map, of any clip; 0 none
  int gintSpeedUnit = 0;  // 0 km/h, 1 mi/h, 2 knots
  double gdblDefaultLAT = 0, gdblDefaultLON = 0;

  // ======== export/frmMain_export.cpp ========
  // The export and still commands, their jobs, and the progress they show.
 public:
  GlowButton* btnImgSaveFront = nullptr;
  GlowButton* btnSaveFront = nullptr;
  GlowButton* btnImgSaveRear = nullptr;
  GlowButton* btnSaveRear = nullptr;
  // A running job's progress: in the top bar beside the map button, below the
  // picture in the enlarged view.
  QLabel* lblMessage = nullptr;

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
  // Starts the job that writes `target` (the chosen file, or the folder for stills).
  void prStartExportJob(exporting::TCamera camera, bool stills, const QString& target);
  void prShowExportResult(exporting::TRunConsoleAndCaptureThread* job);
  // Text 162 and the reason on the next line.
  void prShowSaveFailed(const QString& reason);
  // Puts the job status where the current layout leaves room for it.
  void prPlaceMessage();
  // A short note in the status line (the snapshot, the range marks); the
  // tooltip holds it whole.
  void prShowStatusText(const QString& text);
  int RunningThreadsCount() const { return fRunningThreadsCount; }
  // The clip save dialog (proposed file -> chosen file) and the still folder
  // dialog (proposed folder -> chosen folder); empty means cancelled. Tests
  // replace them.
  std::function<QString(const QString& proposedFile)> SaveClipDialog;
  std::function<QString(const QString& proposedFolder)> ImageFolderDialog;

 private:
  void setRunningThreadsCount(int n) { fRunningThreadsCount = n; }
  void prShowJobStatus(const QString& text);
  void prFitMessage();  // the status text's size, so it fits its place whole
  QList<exporting::TRunConsoleAndCaptureThread*> SimpleThreadList;  // console jobs running, not owned
  int fRunningThreadsCount = 0;
  QString gstrPIDParent, gstrPIDChild;  // last console job's process and its child
  QString gstrSavePath;

  // ======== export/frmMain_evidence.cpp ========
  // The evidence menu on btnConfig: the shown clip's evidence package, made by
  // brivan-cli in a background job, and its track files.
 public:
  QMenu* mnuEvidence = nullptr;  // rebuilt at each click of btnConfig

  // Connects btnConfig; called once by the constructor.
  void prConnectEvidence();
  void btnConfigClick();
  // The package of `clip`: the range between `marks` when both are set and
  // they are apart, else the whole clip; signed with `signingKey` when given
  // (the menu offers that when [EVIDENCE] KEY names a key).
  void prSaveEvidencePackage(const QString& clip);
  void prSaveEvidencePackage(const QString& clip, const playback::RangeMarks& marks,
                             const QString& signingKey = QString());
  void prExportTrack(const QString& clip);
  void prCancelEvidence();
  bool EvidenceRunning() const { return fEvidenceJob != nullptr; }
  // The evidence entries of the clip list's context menu for the clip at
  // `path`; the list's menu handler calls it before it shows the menu.
  void prFilesMenuEvidence(const QString& path);
  QAction* mnuFilesSaveEvidence = nullptr;
  QAction* mnuFilesExportTrack = nullptr;
  QAction* mnuFilesOpenFolder = nullptr;
  // Opens a folder in the desktop's file manager; tests replace it.
  std::function<void(const QUrl& folder)> OpenFolderUrl;
  // The folder dialog (proposed folder -> chosen folder, empty: cancelled)
  // and the brivan-cli that makes the package; tests replace them.
  std::function<QString(const QString& proposedFolder)> EvidenceFolderDialog;
  QString EvidenceTool;

 private:
  void prEvidenceOutput(const QByteArray& data);
  void prEvidenceDone(exporting::TRunConsoleAndCaptureThread* job);
  exporting::TRunConsoleAndCaptureThread* fEvidenceJob = nullptr;  // main thread; the running package job
  QString fEvidenceTarget;                                         // main thread; the folder it makes
  bool fEvidenceCancelled = false;                                 // main thread
  exporting::TJobProgress fEvidenceProgress{QStringLiteral("evidence")};  // main thread; its percent, kept or not
  QString fFilesMenuClip;                                          // main thread; the clip the list's menu is for

  // ======== export/frmMain_drive.cpp ========
  // A whole trip saved as a drive by brivan-cli trips --export in a
  // background job, from the clip list's menu (and the trip rows).
 public:
  // Asks for a folder and saves trip `trip` (its number in tripListing_) in
  // a new folder inside it: the joined front and rear videos and the track
  // files, with `composite` also the side-by-side video.
  void prExportDrive(int trip, bool composite = false);
  void prCancelDriveExport();
  bool DriveExportRunning() const { return fDriveJob != nullptr; }
  // The drive entries of the clip list's context menu for the clip at
  // `path`; the list's menu handler calls it before it shows the menu.
  void prFilesMenuDrive(const QString& path);
  QAction* mnuFilesExportDrive = nullptr;
  QAction* mnuFilesExportDriveComposite = nullptr;
  QAction* mnuFilesCancelDrive = nullptr;
  // brivan-cli, which saves the drive; tests set it. Empty: found beside the
  // program, else on PATH.
  QString DriveTool;

 private:
  QString prDriveFolderDialog(const QString& proposedFolder);
  void prDriveOutput(const QByteArray& data);
  void prDriveDone(exporting::TRunConsoleAndCaptureThread* job);
  exporting::TRunConsoleAndCaptureThread* fDriveJob = nullptr;  // main thread; the running drive export
  QString fDriveTarget;         // main thread; the folder it makes
  bool fDriveCancelled = false;  // main thread
  exporting::TJobProgress fDriveProgress{QStringLiteral("drive")};  // main thread; its percent, kept or not
  int fFilesMenuTrip = 0;       // main thread; the trip of the clip the list's menu is for, 0 none

  // ======== export/frmMain_repair.cpp ========
  // The repaired copy of a cut clip, from the clip list's menu.
 public:
  // Asks where the copy of the cut clip `path` goes, writes it with
  // brivan-cli in a background job showing its progress, and says how it went.
  void prRepairCopy(const QString& path);
  bool RepairRunning() const { return fRepairJob != nullptr; }
  // brivan-cli, which writes the copy; tests set it. Empty: found beside the
  // program, else on PATH.
  QString RepairTool;

 private:
  // The save dialog: the chosen file, empty when cancelled.
  QString prRepairCopyDialog(const QString& proposedFile);
  void prRepairOutput(const QByteArray& data);
  void prRepairDone(exporting::TRunConsoleAndCaptureThread* job);
  // How the repair went: text `textId` with the copy's name or the reason.
  void prSayRepair(int textId, const QString& detail);
  exporting::TRunConsoleAndCaptureThread* fRepairJob = nullptr;  // main thread; the repair running, null when none
  QString fRepairTarget;     // main thread; the copy being written
  QString fRepairClipName;   // main thread; the clip's file name, for the progress
  bool fRepairCancelled = false;  // main thread
  int fRepairPercent = -1;   // main thread; the percent shown
  QByteArray fRepairLine;    // main thread; the output's last line while it is not whole yet
  QByteArray fRepairAll;     // main thread; the output's whole lines, for the reason

  // ======== export/frmMain_jobs.cpp ========
  // Closing while jobs run: the question (wait for them, cancel them, keep
  // them running after the window closes), and at the next start what came
  // of the kept ones.
 public:
  // The export, still and evidence jobs the window still answers for.
  int OpenJobsCount() const;
  // brivan-cli, which runs each job so that it can be kept; tests set it.
  // Empty: found beside the program, else the tools run directly.
  QString JobTool;
  // The status line says what came of jobs kept after the last window closed.
  void prShowKeptJobReports();

 private:
  enum class TJobsClosing { None, Waiting, Cancelling };
  // Asked before the window closes: true when it may close now.
  bool prJobsAllowClose();
  void prCancelJobs();
  // Hands every job run by the keeper over to it; true when none is left.
  bool prKeepJobs();
  // A job ended: the window closes once the last one has, when asked to.
  void prJobEnded();
  QString prJobKeeperTool() const;
  // What a job runs: `tool` with `arguments` under the keeper when there is
  // one (so that it can be kept), else the tool itself.
  std::pair<QString, QStringList> prUnderKeeper(exporting::TKeptKind kind, const QString& target,
                                                const QString& writePath, const QString& tool,
                                                const QStringList& arguments) const;
  // A brivan-cli job that puts its own folder in place (an evidence package,
  // a drive): under the keeper when there is one, its output to `onOutput`,
  // its end to `onDone`.
  exporting::TRunConsoleAndCaptureThread* prStartFolderJob(
      const QString& target, const QString& tool, const QStringList& arguments,
      std::function<void(exporting::TRunConsoleAndCaptureThread*)> onDone,
      std::function<void(const QByteArray&)> onOutput);
  QString KeptJobReportFolder() const;
  TJobsClosing jobsClosing_ = TJobsClosing::None;  // main thread

  // ======== catalogue/frmMain_handover.cpp ========
  // While a clip plays, the next clip of its trip is opened ahead in both
  // players; at the end it takes over without the pause of the step.
 public:
  // The end-of-clip handling asks: true when the clip opened ahead took over
  // (the list row, the window and the players moved on, playing).
  bool prTakeOverNextClip();
  // A clip was opened (by hand, by step or from the map): its successor is
  // looked for again.
  void prLookForNextClipAgain();
  // Once a clip has played a while: the next clip of its trip is opened ahead.
  void prConsiderNextClip(qint64 ptsUs);

 private:
  void prCreateHandover();
  void prNextClipFound(const QString& currentPath, const QString& nextPath);
  void prDropNextClip();
  catalogue::TripNextLookup* tripNext_ = nullptr;
  QString nextAskedFor_;   // the clip whose successor was looked for (once per clip)
  QString nextClipPath_;   // the successor the players open ahead; empty: none
  int handoverCount_ = 0;  // clips that took over (tests, benchmarks)
  // The telemetry of the clip opened ahead, read on a worker thread (the
  // future owns it; main thread).
  std::shared_ptr<std::future<telemetry::ReadResult>> nextTelemetry_;

  // ======== playback/frmMain_keys.cpp ========
  // The viewer's keys: frame steps both ways, seeks, range marks, mute, the
  // exact snapshot and the keys card.
 public:
  // Connects the keys card; called once by the constructor.
  void prConnectKeys();
  // Every key press the window sees before its controls: none acts while an
  // edit field has the focus; an open keys card takes them; then the viewer's
  // keys, then FormKeyPress. True when the key was used.
  bool prWindowKeyPress(QKeyEvent* event);
  // Both pictures `pictures` frames on (back when negative), to the picture
  // of the same time in both; a step while playing pauses first.
  void prStepFrames(int pictures);
  // Both players to `targetUs`, clamped to the clip; front first.
  void prSeekBoth(int64_t targetUs);
  // The range the user marked with [ and ] in the open clip (start before
  // end); no marks for any other clip. The evidence package takes it.
  playback::RangeMarks prRangeMarks() const;
  // Writes the pictures on screen into the still folder; the status line
  // says where they went. The files written.
  QStringList prSaveSnapshot();
  void prShowKeysCard();
  void prHideKeysCard();
  bool KeysCardShown() const;

 private:
  void prSetRangeMark(bool start);
  QString prStillFolder() const;
  playback::KeysCard* keysCard_ = nullptr;  // made on first use
  std::unique_ptr<playback::RangeMarks> rangeMarks_;  // as set, in the clip they were set in; null: none

  // ======== catalogue/frmMain_timeline.cpp ========
  // The seek bar over the open clip's whole trip (its switch beside the bar):
  // what the bar spans, where the open clip's moments lie on it, a place on
  // it opened as its clip and moment, its marks, its time of day; and the
  // step to the next or previous trip. Playback's seek bar asks these.
 public:
  GlowButton* btnTripBar = nullptr;  // checkable: the bar spans the trip
  void prConnectTripBar();
  // The bar spans the open clip's trip: switched on, and the trip is known.
  bool TripBarShown() const;
  // The open clip or the trips changed: the bar takes the open clip's trip
  // (or the clip again), its marks and its length's label.
  void prFollowTripBar();
  // What the bar spans, in microseconds: the trip, else the clip.
  int64_t prBarSpanUs() const;
  // Where the moment `ptsUs` of the open clip lies on the bar's span.
  int64_t prBarUsOf(int64_t ptsUs) const;
  // The place `barUs` of the bar's span: on the trip its clip opens at its
  // moment (both cameras; playing plays on); on the clip, a seek.
  void prSeekBarTo(int64_t barUs);
  // The camera clock's time of day at `barUs` on the trip, "12:34:04.133".
  QString prBarClockText(int64_t barUs) const;
  // The seek bar's tooltip on the trip: the time of day and the clip there.
  QString prTripBarTip(int64_t barUs) const;
  // The first clip of the trip after (+1) or before (-1) the open clip's.
  void prStepTrip(int direction);

 private:
  std::shared_ptr<const catalogue::DriveTimeline> tripBar_;  // main thread; null: the bar spans the clip
  int tripBarClip_ = -1;                                       // main thread; the open clip's index in tripBar_

  // ======== catalogue/frmMain_events.cpp ========
  // The knocks, hard brakes and speeding stretches of the clips: marks on the
  // seek bar (over the clip or the whole trip) with their words under the
  // mouse, the keys N and Shift+N from one to the next across the trip, the
  // clip list's count of them and its filter, and the knocks on the G graph.
 public:
  OfficeCheckBox* chkWithEvents = nullptr;  // made with the category filters: only clips with events
  // Connects the events to the trips' reading and the list; called once by
  // the constructor, after prConnectTrips.
  void prConnectEvents();
  // [EVENTS] KNOCKG, BRAKEKMHS and SPEEDKMH of the settings file, read when
  // the trips are read again; the rules the trips' reading takes.
  const telemetry::EventRules& prReadEventRules();
  // The seek bar's event marks for what it spans now.
  void prShowEventMarks();
  // Goes to the next (+1) or previous (-1) event of the open clip's trip,
  // opening its clip, a second before it; playing plays on.
  void prStepEvent(int direction);
  // The words for the event mark at pixel column `x` of the seek bar; empty
  // when none stands there.
  QString prEventMarkTip(int x) const;
  // The open clip's knocks, as indices of its G samples.
  std::vector<int> prKnockSamplesOfOpenClip() const;
  // Hides the clip rows without events while the filter is on.
  void prApplyEventFilter();

 private:
  // A clip's events once known (its trip read, or the open clip's own
  // telemetry); null when not known.
  const std::vector<telemetry::ClipEvent>* prEventsOfClip(const QString& path) const;
  // The events of the trip read as `trip` join the index, the list and the bar.
  void prTakeTripEvents(int trip);
  // Each row's count of events from the index.
  void prApplyEventsToRows();
  std::shared_ptr<catalogue::ClipEventIndex> clipEvents_;  // main thread; made by prConnectEvents
  QString eventLandedPath_;    // main thread; the clip of the event N or Shift+N went to last
  int64_t eventLandedUs_ = 0;  // main thread; and its moment in that clip

  // ======== display/frmMain_clock.cpp ========
  // The time of day of the picture on screen, in the title bar: the camera's
  // clock to the millisecond and, when the clip has GPS, the GPS time (UTC).
 public:
  QLabel* lblClock = nullptr;  // two lines, right-aligned before btnMaximize
  // What the open clip's name and records say of the picture at `ptsUs`.
  telemetry::PictureMoment prMomentAt(int64_t ptsUs) const;
  void prShowClock(int64_t ptsUs);
  void prClearClock();
};

}  // namespace brivan::app
