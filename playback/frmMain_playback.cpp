// The window side of the two players: the shared file-opened handling, the
// front player's position and state reports, the transport controls, the
// keyboard and the level meters. Every command goes to both players, front
// first; only the front player's reports drive the window.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "app/frmMain.h"
#include "media/ff_player.h"
#include "playback/playback_math.h"
#include "telemetry/readers.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/image_box.h"
#include "widgets/indicators.h"
#include "widgets/panels.h"

namespace brivan::app {

using media::TFFPlayer;
namespace glyph = widgets::glyph;

namespace {

telemetry::ClipKind KindOf(const QString& path) { return telemetry::ClipKindOf(path.toStdString()); }

}  // namespace

media::TFFPlayer* TfrmMain::ThePlayer(int index) const { return index == 1 ? playRear : playFront; }

QWidget* TfrmMain::TheHandle(int index) const { return index == 1 ? pnlRear : pnlFront; }

void TfrmMain::prCreatePlayers() {
  playFront = new TFFPlayer(this);
  playFront->setObjectName("playFront");
  playRear = new TFFPlayer(this);
  playRear->setObjectName("playRear");
  playRear->SetDisableAudio(true);
  playFront->SetVideoStreamNumber(0);
  playRear->SetVideoStreamNumber(1);
  // Both cameras show the same moment: the rear picture follows the front
  // player's clock (its sound), whatever each picture's decoding costs.
  playRear->FollowClockOf(playFront);
  FFDecoder = std::make_unique<media::TFFDecoder>();

  connect(playFront, &TFFPlayer::OnFileOpen, this, &TfrmMain::playFrontFileOpen);
  connect(playRear, &TFFPlayer::OnFileOpen, this, &TfrmMain::playFrontFileOpen);
  connect(playFront, &TFFPlayer::OnPosition, this, &TfrmMain::playFrontPosition);
  connect(playFront, &TFFPlayer::OnState, this, &TfrmMain::playFrontState);
  // A clip without an index learns its length from its data after opening.
  connect(playFront, &TFFPlayer::OnDuration, this, [this](QObject*, qint64 durationUs) {
    if (durationUs > 0) prTakeDuration(durationUs, true);
  });
  playFront->SetOnAudioHook([this](QObject*, int64_t ptsUs, const int16_t* samples, int sizeBytes, int rate,
                                   int channels) { playFrontAudioHook(ptsUs, samples, sizeBytes, rate, channels); });

  connect(btnPlay, &QAbstractButton::clicked, this, &TfrmMain::btnPlayClick);
  connect(btnStop, &QAbstractButton::clicked, this, &TfrmMain::btnStopClick);
  connect(btnSound, &QAbstractButton::clicked, this, &TfrmMain::btnSoundClick);
  connect(trkBar, &QSlider::valueChanged, this, [this] { trkBarChange(); });
  // Releasing the dragged thumb seeks once.
  connect(trkBar, &QSlider::sliderReleased, this, [this] { trkBarChange(); });
  connect(trkSpeed, &QSlider::valueChanged, this, [this] { trkSpeedChange(); });
  connect(trkVolume, &QSlider::valueChanged, this, [this] { trkVolumeChange(); });

  // The meters show the latest pair the audio thread left.
  levelTimer_ = new QTimer(this);
  levelTimer_->setInterval(40);
  connect(levelTimer_, &QTimer::timeout, this, [this] {
    const uint32_t pair = levelPair_.load(std::memory_order_relaxed);
    prbLeft->setPosition(static_cast<int>(pair >> 16));
    prbRight->setPosition(static_cast<int>(pair & 0xFFFF));
  });
  levelTimer_->start();

  trkBar->setMaximum(trkBar->width());
  trkBar->setPageStep(trkBar->width() / 20);
  qApp->installEventFilter(this);
  prCreateHandover();
}

bool TfrmMain::IsMouseButtonDown() const { return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0; }

void TfrmMain::playFrontFileOpen(QObject*, qint64 durationUs, int, int, int, int) {
  // The front player shows the clip's first picture and the rear player its
  // second, whatever the container (set once in prCreatePlayers): the camera
  // writes the rear camera as the second picture in AVI and MOV alike.
  if (playFront->Decoder().VideoStreamCount() >= 2) {
    playRear->SetMute(true);
    playRear->Seek(playFront->CurrentPos(), media::sfNone, false);
  } else {
    playRear->Stop(false);
  }
  prFollowOpenedClip(durationUs);
}

void TfrmMain::prFollowOpenedClip(qint64 durationUs) {
  gintPlayFinishedCount = 0;
  prShowTime("00:00");
  gintVideoStreamCount = playFront->Decoder().VideoStreamCount();
  prEnableRearButtons(gintVideoStreamCount >= 2);
  trkBar->setMaximum(trkBar->width());
  trkBarSelEnd = 0;
  // The front player's length: the rear player's opening comes later and
  // may only know the header's guess of a clip the front has measured since.
  const int64_t lengthUs = playFront->DurationUs() > 0 ? playFront->DurationUs() : durationUs;
  prTakeDuration(lengthUs, lengthUs > 0);
  pnlTimeStamp->setCaption(QString());
  // The button shows what a press will do: the opening leaves both players
  // paused on the first picture, so it offers play until playback runs.
  prOfferPlay(playFront->PlayState() != media::psPlay);
  FTrackChanging = true;
  trkBar->setValue(0);
  FTrackChanging = false;
}

void TfrmMain::playFrontPosition(QObject*, qint64 ptsUs) {
  // Once per whole second while playing; while paused every report is a
  // step or a seek, and shows its picture's exact time.
  const bool paused = playFront->PlayState() == media::psPause;
  if (KindOf(gstrFrontFile) != telemetry::ClipKind::kOther && (paused || ptsUs / 1000000 != gintOldAPTS / 1000000)) {
    prShowTime(QString::fromStdString(playback::MinutesSecondsText(ptsUs)));
    stxTimeStamp->setText(prUpdateGpsInfo(ptsUs));
    gintOldAPTS = ptsUs;
  }
  // A clip that does not tell its length: the bar covers what was read.
  if (!durationKnown_ && ptsUs > FDuration) prTakeDuration(ptsUs, false);
  if (ptsUs < 0 || FDuration <= 0) return;
  const int64_t bar = playback::BarPosition(trkBar->maximum(), ptsUs, FDuration);
  trkBarSelEnd = static_cast<int>(bar);
  const bool dragging = trkBar->isSliderDown() || (IsMouseButtonDown() && trkBar->hasFocus());
  if (!FTrackChanging && !dragging) {
    FTrackChanging = true;
    trkBar->setValue(static_cast<int>(bar));
    FTrackChanging = false;
  }
}

void TfrmMain::prTakeDuration(int64_t durationUs, bool known) {
  durationKnown_ = known;
  FDuration = std::max<int64_t>(durationUs, 0);
  // The duration text shows whole seconds; play, seek and end use the exact length.
  prShowDuration(QString::fromStdString(playback::MinutesSecondsText(playback::WholeSecondsUs(FDuration))));
  trkBar->setEnabled(FDuration > 0);  // no thumb to move without a length
}

void TfrmMain::prEndOfClip() {
  // The clip ends when the front player has shown its last picture, however
  // long its header said it was.
  const int64_t endUs = playback::EndOfClipUs(FDuration, playFront->CurrentPos());
  if (!durationKnown_ || endUs < FDuration) prTakeDuration(endUs, true);
  prShowTime(QString::fromStdString(playback::MinutesSecondsText(playback::WholeSecondsUs(endUs))));
  stxTimeStamp->setText(QString::fromStdString(playback::EndTimeText(endUs)));
  trkBarSelEnd = trkBar->maximum();
  if (!FTrackChanging && !trkBar->isSliderDown()) {
    FTrackChanging = true;
    trkBar->setValue(trkBar->maximum());
    FTrackChanging = false;
  }
  if (gintPlayFinishedCount > 0) return;
  ++gintPlayFinishedCount;
  if (prTakeOverNextClip()) return;  // the trip plays on without a pause
  prOfferPlay(true);
  prParkSensorCursor();
  const int selected = GridSelectedRow();
  if (selected >= 1 && selected < GridRowCount() - 1) {
    QCoreApplication::processEvents();
    GridSelectRow(selected + 1);
    playRear->Pause();
    playFront->Pause();
    gintOldAPTS = 0;
    tmPlay->start();  // the step to the next clip
  } else {
    playFront->Stop(false);
    playRear->Stop(false);
  }
}

void TfrmMain::playFrontState(QObject*, media::TPlayState state) {
  if (state == media::psEnd) {
    prEndOfClip();
  } else if (state == media::psStop) {
    pnlFront->update();
    if (playFront->ScreenHandle()) playFront->ScreenHandle()->update();
  }
}

void TfrmMain::playFrontAudioHook(int64_t, const int16_t* samples, int sizeBytes, int, int channels) {
  // Audio thread: two integers out, nothing else.
  int left = 0, right = 0;
  playback::GetPeakLevels(samples, sizeBytes, channels, left, right);
  levelPair_.store((static_cast<uint32_t>(left) << 16) | static_cast<uint32_t>(right), std::memory_order_relaxed);
}

void TfrmMain::btnPlayClick() {
  const int selected = GridSelectedRow();
  if (GridRowCount() <= 1 || selected == 0 || GridCell(1, selected).isEmpty()) return;
  if (playOffered_) {
    prOfferPlay(false);
    if (playFront->PlayState() == media::psStop) {
      // Play on a stopped clip opens it again and plays it.
      grdFilesTVDblClick();
      prResumeAfterOpening();
      return;
    }
  } else {
    prOfferPlay(true);
  }
  playFront->TogglePause();
  playRear->TogglePause();
}

void TfrmMain::btnStopClick() {
  playFront->Stop(true);
  playRear->Stop(true);
  trkBarSelEnd = 0;
  trkBar->setValue(0);
  trkBarChange();
  prOfferPlay(true);
  prShowClipPath(QString());
  prShowDuration("00:00");
  prShowTime("00:00");
  prClearSensorGraph();
}

void TfrmMain::prShowTime(const QString& text) {
  shownTime_ = text;
  lblTimeStamp->setText(text);
}

void TfrmMain::prShowDuration(const QString& text) {
  shownDuration_ = text;
  lblDuration->setText(text);
}

void TfrmMain::prLoadProbeLibraries(const QString& folder) { FFDecoder->LoadAVLib(folder.toStdString()); }

void TfrmMain::prCountVideoStreams(const QString& path) {
  // The front player, when it opened the clip, has read its streams already.
  if (playFront->PlayState() != media::psStop && playFront->FileName() == path) {
    gintVideoStreamCount = playFront->Decoder().VideoStreamCount();
    return;
  }
  FFDecoder->LoadFile(path.toStdString(), "");
  gintVideoStreamCount = FFDecoder->VideoStreamCount();
  FFDecoder->CloseFile();
}

void TfrmMain::prShowPlayPressed() { btnPlay->setChecked(true); }  // shown pressed, not clicked

void TfrmMain::prResumeAfterOpening() {
  if (playFront->PlayState() != media::psPause) return;
  playFront->TogglePause();
  if (playRear->PlayState() == media::psPause) playRear->TogglePause();
  prOfferPlay(false);
}

void TfrmMain::prOfferPlay(bool play) {
  playOffered_ = play;
  btnPlay->setImageIndex(play ? glyph::kPlay : glyph::kPause);
}

void TfrmMain::trkBarChange() {
  // Every change the user makes seeks: a click on the groove, the wheel, the
  // keys, and a drag once the thumb is let go (sliderReleased). Only the
  // program's own moves (FTrackChanging) and the moves of a thumb still held
  // do not.
  if (!FTrackChanging && !trkBar->isSliderDown()) {
    const int64_t target = playback::SeekTarget(FDuration, trkBar->value(), trkBar->maximum());
    playFront->Seek(target, media::sfNone, false);
    playRear->Seek(target, media::sfNone, false);
  }
  prMoveSensorCursor(trkBar->value());
}

void TfrmMain::trkSpeedChange() {
  const double speed = playback::SpeedOfStep(trkSpeed->value());
  playFront->SetPlaybackSpeed(speed);
  playRear->SetPlaybackSpeed(speed);
  playFront->SetSyncType(media::stExternal);
  playRear->SetSyncType(media::stExternal);
}

bool TfrmMain::trkVolumeChange() {
  if (playFront) playFront->SetAudioVolume(trkVolume->value());
  // The position is kept in the settings file at every change.
  return WriteSettingInteger("USER", "VOLUME", trkVolume->value());
}

bool TfrmMain::prRestoreVolume(int volume) {
  {
    QSignalBlocker block(trkVolume);
    trkVolume->setValue(volume);
  }
  return trkVolumeChange();
}

void TfrmMain::btnSoundClick() {
  soundMuted_ = !soundMuted_;
  btnSound->setImageIndex(soundMuted_ ? glyph::kMuted : glyph::kSound);
  playFront->SetMute(soundMuted_);
}

bool TfrmMain::FormKeyPress(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (gblMaxView) prRestoreView();
    playFront->SetVideoFilters(QString());
    playRear->SetVideoFilters(QString());
    return true;
  }
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    playFront->TogglePause();
    playRear->TogglePause();
    // The play button keeps saying what its next press does.
    prOfferPlay(playFront->PlayState() != media::psPlay);
    return true;
  }
  return false;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  // The window sees key presses before its controls do.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this && playFront) {
    if (prWindowKeyPress(static_cast<QKeyEvent*>(event))) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brivan::app
