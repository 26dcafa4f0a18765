// The window side of the camera pair: its opened, position and state reports
// (handed on from here to the other owners, in one order), the transport
// controls (the seek bar's click and tooltip, over the clip or its trip, the
// speed and its figure), the keyboard and the level meters. Every command
// goes to the pair; only the front player's reports drive the window.
#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

#include "app/frmMain.h"
#include "i18n/text_ids.h"
#include "media/ff_player.h"
#include "playback/camera_pair.h"
#include "playback/panel_sink.h"
#include "playback/playback_math.h"
#include "playback/snapshot.h"
#include "telemetry/clip_clock.h"
#include "telemetry/readers.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/image_box.h"
#include "widgets/indicators.h"
#include "widgets/panels.h"
#include "widgets/seek_bar.h"

namespace brivan::app {

namespace glyph = widgets::glyph;

namespace {

telemetry::ClipKind KindOf(const QString& path) { return telemetry::ClipKindOf(path.toStdString()); }

}  // namespace

void TfrmMain::prCreatePlayers() {
  cameras = new playback::CameraPair(this);
  // Each picture panel shows one player's pictures, whatever the views do
  // with the panels (the enlarged view and the swap move panels, not pictures).
  cameras->SetSinks(std::make_shared<playback::PanelVideoSink>(pnlFront),
                    std::make_shared<playback::PanelVideoSink>(pnlRear));

  connect(cameras, &playback::CameraPair::Opened, this, &TfrmMain::playFrontFileOpen);
  connect(cameras, &playback::CameraPair::Position, this, &TfrmMain::playFrontPosition);
  connect(cameras, &playback::CameraPair::State, this, &TfrmMain::playFrontState);
  connect(cameras, &playback::CameraPair::Stopped, this, &TfrmMain::playFrontStopped);
  // A clip without an index learns its length from its data after opening.
  connect(cameras, &playback::CameraPair::Duration, this, [this](qint64 durationUs) {
    if (durationUs > 0) prTakeDuration(durationUs, true);
  });
  cameras->SetOnAudioHook([this](QObject*, int64_t ptsUs, const int16_t* samples, int sizeBytes, int rate,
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
  // The pointer's time shows as it moves over the bar, not after a rest.
  trkBar->setMouseTracking(true);
  lblSpeed->setText(QString::fromStdString(playback::SpeedText(playback::SpeedOfStep(trkSpeed->value()))));
  qApp->installEventFilter(this);
  prCreateHandover();
}

void TfrmMain::prLoadPlayerLibraries(const QString& folder) { cameras->SetLibraryFolder(folder); }

TfrmMain::PlayersOpened TfrmMain::prOpenInPlayers(const source::ClipSource& source, const QString& preferredDevice,
                                                  int64_t startUs) {
  if (cameras->InitSound()) {
    if (stlAudioDeviceList.isEmpty()) {
      stlAudioDeviceList = cameras->AudioDevices();
      for (const QString& device : stlAudioDeviceList) {
        if (!preferredDevice.isEmpty() && device.startsWith(preferredDevice)) {
          cameras->SetAudioDevice(device);
          break;
        }
      }
    }
  } else if (!cameras->InitSound()) {
    return PlayersOpened::kNotStarted;
  }
  const playback::CameraPair::Opening opening = cameras->Open(source, startUs);
  gintVideoStreamCount = cameras->PictureStreams();
  switch (opening) {
    case playback::CameraPair::Opening::kNotStarted: return PlayersOpened::kNotStarted;
    case playback::CameraPair::Opening::kFrontFailed: return PlayersOpened::kFrontFailed;
    case playback::CameraPair::Opening::kRearLibraries: return PlayersOpened::kRearLibraries;
    case playback::CameraPair::Opening::kNoPicture: return PlayersOpened::kNoPicture;
    case playback::CameraPair::Opening::kOpened: break;
  }
  return PlayersOpened::kOpened;
}

void TfrmMain::prForgetAudioDevices() { stlAudioDeviceList.clear(); }

void TfrmMain::prStopPlayers(bool wait) { cameras->Stop(wait); }

bool TfrmMain::PlayersStopped() const { return cameras->PlayState() == media::psStop; }

bool TfrmMain::PlayersPlaying() const { return cameras->PlayState() == media::psPlay; }

QString TfrmMain::PlayersFile() const { return cameras->FileName(); }

int64_t TfrmMain::PlayersDurationUs() const { return cameras->DurationUs(); }

int64_t TfrmMain::ClipDurationUs() const { return FDuration; }

void TfrmMain::prPrepareNextInPlayers(const source::ClipSource& next) { cameras->PrepareNext(next); }

void TfrmMain::prDropNextInPlayers() { cameras->DropNext(); }

bool TfrmMain::PlayersNextReady(const source::ClipSource& next) const { return cameras->NextReady(next); }

bool TfrmMain::prTakeOverInPlayers(const source::ClipSource& next) {
  if (!cameras->TakeOverNext(next)) return false;
  gintVideoStreamCount = cameras->PictureStreams();
  return true;
}

void TfrmMain::prDetachPlayers() {
  if (!cameras) return;
  disconnect(cameras, nullptr, this, nullptr);
  cameras->SetOnAudioHook(nullptr);
}

bool TfrmMain::IsMouseButtonDown() const { return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0; }

void TfrmMain::playFrontFileOpen(qint64 durationUs) {
  // Every clip the players open, by hand, by step or from the map.
  prFollowOpenedClip(durationUs);
  prLookForNextClipAgain();
  prTripClipOpened();
}

void TfrmMain::prFollowOpenedClip(qint64 durationUs) {
  gintPlayFinishedCount = 0;
  prShowTime("00:00");
  // A lone rear recording's picture tools are the rear panel's.
  prEnableRearButtons(gintVideoStreamCount >= 2 || cameras->RearAlone());
  pnlButtonFront->setEnabled(!cameras->RearAlone());
  trkBar->setMaximum(trkBar->width());
  trkBarSelEnd = 0;
  // The front player's length: the rear player's opening comes later and
  // may only know the header's guess of a clip the front has measured since.
  const int64_t lengthUs = cameras->DurationUs() > 0 ? cameras->DurationUs() : durationUs;
  prTakeDuration(lengthUs, lengthUs > 0);
  pnlTimeStamp->setCaption(QString());
  // The button shows what a press will do: the opening leaves both players
  // paused on the first picture, so it offers play until playback runs.
  prOfferPlay(!PlayersPlaying());
  // The bar over the trip moves to this clip's part of it.
  prFollowTripBar();
  FTrackChanging = true;
  trkBar->setValue(static_cast<int>(playback::BarPosition(trkBar->maximum(), prBarUsOf(0), prBarSpanUs())));
  FTrackChanging = false;
}

void TfrmMain::prShowBarSpan(const widgets::SeekBarMarks& marks) {
  // Made in the composition as the seek bar, the one slider that paints marks.
  static_cast<widgets::SeekBar*>(trkBar)->SetMarks(marks);
  prTakeDuration(FDuration, durationKnown_);
  if (!PlayersStopped()) prPlaceThumb(cameras->CurrentPos());
}

void TfrmMain::prPlaceThumb(int64_t ptsUs) {
  const int bar = static_cast<int>(playback::BarPosition(trkBar->maximum(), prBarUsOf(ptsUs), prBarSpanUs()));
  trkBarSelEnd = bar;
  const bool dragging = trkBar->isSliderDown() || (IsMouseButtonDown() && trkBar->hasFocus());
  if (!FTrackChanging && !dragging) {
    FTrackChanging = true;
    trkBar->setValue(bar);
    FTrackChanging = false;
  }
}

void TfrmMain::prShowBarClock(int64_t ptsUs) {
  // Over the trip the times are the camera's time of day.
  const QString clock = prBarClockText(prBarUsOf(ptsUs));
  prShowTime(clock.left(8));
  stxTimeStamp->setText(clock);
}

void TfrmMain::playFrontPosition(qint64 ptsUs, bool landed) {
  prShowPosition(ptsUs, landed);
  prConsiderNextClip(ptsUs);
  prShowClock(ptsUs);
}

void TfrmMain::prShowPosition(qint64 ptsUs, bool landed) {
  // Once per whole second while playing; while paused every report is a
  // step or a seek, and shows its picture's exact time, as does the picture
  // a seek while playing lands on (not the time asked for).
  const bool paused = cameras->PlayState() == media::psPause;
  if (KindOf(OpenClipPath()) != telemetry::ClipKind::kOther &&
      (paused || landed || ptsUs / 1000000 != gintOldAPTS / 1000000)) {
    prShowTime(QString::fromStdString(playback::MinutesSecondsText(ptsUs)));
    stxTimeStamp->setText(prUpdateGpsInfo(ptsUs));
    if (TripBarShown()) prShowBarClock(ptsUs);
    gintOldAPTS = ptsUs;
  }
  // A clip that does not tell its length: the bar covers what was read.
  if (!durationKnown_ && ptsUs > FDuration) prTakeDuration(ptsUs, false);
  if (ptsUs < 0 || prBarSpanUs() <= 0) return;
  prPlaceThumb(ptsUs);
}

void TfrmMain::prTakeDuration(int64_t durationUs, bool known) {
  durationKnown_ = known;
  FDuration = std::max<int64_t>(durationUs, 0);
  // The duration text shows whole seconds; play, seek and end use the exact length.
  prShowDuration(TripBarShown()
                     ? prBarClockText(prBarSpanUs()).left(8)  // the trip's end
                     : QString::fromStdString(playback::MinutesSecondsText(playback::WholeSecondsUs(FDuration))));
  trkBar->setEnabled(prBarSpanUs() > 0);  // no thumb to move without a length
}

void TfrmMain::prEndOfClip() {
  // The clip ends when the front player has shown its last picture, however
  // long its header said it was.
  const int64_t endUs = playback::EndOfClipUs(FDuration, cameras->CurrentPos());
  if (!durationKnown_ || endUs < FDuration) prTakeDuration(endUs, true);
  prShowTime(QString::fromStdString(playback::MinutesSecondsText(playback::WholeSecondsUs(endUs))));
  // The end to the millisecond: a clip of 29.93 s ends at 29.930, not 29.000.
  stxTimeStamp->setText(QString::fromStdString(playback::EndTimeText(endUs)));
  if (TripBarShown()) prShowBarClock(endUs);
  // Over the trip the clip's end is this clip's part's end.
  trkBarSelEnd = TripBarShown()
                     ? static_cast<int>(playback::BarPosition(trkBar->maximum(), prBarUsOf(FDuration), prBarSpanUs()))
                     : trkBar->maximum();
  if (!FTrackChanging && !trkBar->isSliderDown()) {
    FTrackChanging = true;
    trkBar->setValue(trkBarSelEnd);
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
    cameras->Pause();
    gintOldAPTS = 0;
    tmPlay->start();  // the step to the next clip
  } else {
    cameras->Stop(false);
  }
}

void TfrmMain::playFrontState(media::TPlayState state) {
  if (state == media::psEnd) {
    prEndOfClip();
  } else if (state == media::psStop) {
    pnlFront->update();
    prClearClock();
  }
}

void TfrmMain::playFrontStopped(media::TStopReason reason, const QString& detail) {
  // A file gone with its card is said once, as the card's removal.
  if (prCheckCardStillThere()) return;
  const QString name = QFileInfo(OpenClipPath()).fileName();
  // Both players read the file: both stop, and the button offers play
  // again, as after Stop.
  cameras->Stop(false);
  prCancelPendingStep();
  prOfferPlay(true);
  prNoteClipStopped(reason == media::srFileGone ? TextOf(i18n::kTextFileGoneWhilePlaying).arg(name)
                                                : TextOf(i18n::kTextFileUnreadableWhilePlaying).arg(name, detail));
}

void TfrmMain::playFrontAudioHook(int64_t, const int16_t* samples, int sizeBytes, int, int channels) {
  // Audio thread: two integers out, nothing else.
  int left = 0, right = 0;
  playback::GetPeakLevels(samples, sizeBytes, channels, left, right);
  levelPair_.store((static_cast<uint32_t>(left) << 16) | static_cast<uint32_t>(right), std::memory_order_relaxed);
}

void TfrmMain::btnPlayClick() {
  const int selected = GridSelectedRow();
  if (GridRowCount() <= 1 || !GridRowHoldsClip(selected)) return;
  if (playOffered_) {
    if (PlayersStopped()) {
      // Play on a stopped clip opens it again and plays it; a clip the
      // players refused is not opened again for the same box. The button
      // offers pause once playback runs.
      if (prSayRefusedAgain()) return;
      grdFilesTVDblClick();
      prResumeAfterOpening();
      return;
    }
    prOfferPlay(false);
  } else {
    prOfferPlay(true);
  }
  cameras->TogglePause();
}

void TfrmMain::btnStopClick() {
  cameras->Stop(true);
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

void TfrmMain::prShowPlayPressed() { btnPlay->setChecked(true); }  // shown pressed, not clicked

void TfrmMain::prResumeAfterOpening() {
  if (cameras->ResumeAfterOpening()) prOfferPlay(false);
}

void TfrmMain::prOfferPlay(bool play) {
  playOffered_ = play;
  btnPlay->setImageIndex(play ? glyph::kPlay : glyph::kPause);
}

void TfrmMain::trkBarChange() {
  // Every change the user makes seeks: the wheel, the keys, and a drag once
  // the thumb is let go (sliderReleased); a click on the groove seeks by
  // itself (prSeekBarMouse). Only the program's own moves (FTrackChanging)
  // and the moves of a thumb still held do not.
  if (!FTrackChanging && !trkBar->isSliderDown()) {
    prSeekBarTo(playback::SeekTarget(prBarSpanUs(), trkBar->value(), trkBar->maximum()));
  }
  // The graph is the clip's: over the trip its cursor stands at the same
  // moment of the open clip.
  if (!TripBarShown()) {
    prMoveSensorCursor(trkBar->value());
    return;
  }
  const int64_t clipUs = playback::SeekTarget(prBarSpanUs(), trkBar->value(), trkBar->maximum()) - prBarUsOf(0);
  prMoveSensorCursor(static_cast<int>(playback::BarPosition(trkBar->maximum(), std::max<int64_t>(clipUs, 0), FDuration)));
}

void TfrmMain::trkSpeedChange() {
  const double speed = playback::SpeedOfStep(trkSpeed->value());
  cameras->SetSpeed(speed);
  lblSpeed->setText(QString::fromStdString(playback::SpeedText(speed)));
}

int64_t TfrmMain::prTimeAtBarPixel(int x) const {
  const QStyleOptionSlider opt = widgets::SliderOptionOf(trkBar);
  const QStyle* style = trkBar->style();
  const QRect groove = style->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, trkBar);
  const QRect thumb = style->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, trkBar);
  // The thumb's centre pixel at the start, and how far it travels: where Qt
  // draws it for a position.
  return playback::TimeAtPixel(x, groove.x() + (thumb.width() - 1) / 2, groove.width() - thumb.width(), prBarSpanUs());
}

QString TfrmMain::prSeekBarTip(int x) const {
  // An event's mark under the mouse says first what it is.
  QString event = prEventMarkTip(x);
  if (!event.isEmpty()) event += QLatin1Char('\n');
  const int64_t us = prTimeAtBarPixel(x);
  if (TripBarShown()) return event + prTripBarTip(us);
  QString tip = event + playback::PositionText(us);
  const telemetry::PictureMoment moment = prMomentAt(us);
  if (moment.cameraMs != telemetry::kNoClockMs)
    tip += QLatin1Char('\n') + QString::fromStdString(telemetry::ClockText(moment.cameraMs));
  return tip;
}

bool TfrmMain::prSeekBarMouse(QEvent* event) {
  const bool hasClip = trkBar->isEnabled() && prBarSpanUs() > 0 && !OpenClipPath().isEmpty();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (!hasClip || mouse->button() != Qt::LeftButton) return false;
      const QStyleOptionSlider opt = widgets::SliderOptionOf(trkBar);
      const QPoint at = mouse->position().toPoint();
      // The thumb is Qt's to drag; the groove goes to the place, exactly (the
      // bar's positions are coarser than the pictures of a long clip).
      if (trkBar->style()->hitTestComplexControl(QStyle::CC_Slider, &opt, at, trkBar) == QStyle::SC_SliderHandle)
        return false;
      const int64_t targetUs = prTimeAtBarPixel(at.x());
      trkBar->setFocus(Qt::MouseFocusReason);
      FTrackChanging = true;
      trkBar->setValue(static_cast<int>(playback::BarPosition(trkBar->maximum(), targetUs, prBarSpanUs())));
      FTrackChanging = false;
      const bool overTrip = TripBarShown();
      prSeekBarTo(targetUs);
      if (!overTrip) prMoveSensorCursor(trkBar->value());
      return true;
    }
    case QEvent::MouseMove:
    case QEvent::ToolTip: {
      if (!hasClip) return false;
      const QPoint at = event->type() == QEvent::ToolTip ? static_cast<QHelpEvent*>(event)->pos()
                                                           : static_cast<QMouseEvent*>(event)->position().toPoint();
      QToolTip::showText(trkBar->mapToGlobal(at), prSeekBarTip(at.x()), trkBar);
      return event->type() == QEvent::ToolTip;
    }
    case QEvent::Leave:
      QToolTip::hideText();
      return false;
    default:
      return false;
  }
}

bool TfrmMain::trkVolumeChange() {
  if (cameras) cameras->SetVolume(trkVolume->value());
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
  cameras->SetMute(soundMuted_);
}

bool TfrmMain::FormKeyPress(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (gblMaxView) prRestoreView();
    prResetPictures();
    return true;
  }
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    // Space is the play button: it also plays a clip that has ended or was
    // stopped again from its start.
    btnPlayClick();
    return true;
  }
  return false;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == trkBar && prSeekBarMouse(event)) return true;
  // The window sees key presses before its controls do.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this && cameras) {
    if (prWindowKeyPress(static_cast<QKeyEvent*>(event))) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brivan::app
