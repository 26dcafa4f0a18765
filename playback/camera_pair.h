// The two cameras as one: the front player (its picture and the sound) and
// the rear player (its picture, no sound) opened, paused, stepped, sought and
// handed over together, so that both panels show one moment. The window asks
// the pair; only the picture tools of one camera (mirror, flip, magnifier)
// and the tests reach a single player.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "media/ff_player.h"
#include "media/video_sink.h"
#include "source/clip_source.h"

class QTimer;

namespace brivan::playback {

enum class Camera { kFront = 0, kRear = 1 };

class CameraPair : public QObject {
  Q_OBJECT

 public:
  explicit CameraPair(QObject* parent = nullptr);
  ~CameraPair() override;

  media::TFFPlayer* Front() const { return front_; }
  media::TFFPlayer* Rear() const { return rear_; }
  // The player showing `camera`'s picture: a lone rear recording plays in
  // the front player (it leads: sound, clock, position), on the rear panel.
  media::TFFPlayer* Player(Camera camera) const { return (camera == Camera::kRear) != rearAlone_ ? rear_ : front_; }

  // Where the pictures go from the next opening on (nullptr: nowhere): the
  // window's panel sinks.
  void SetSinks(std::shared_ptr<media::VideoSink> front, std::shared_ptr<media::VideoSink> rear);
  const std::shared_ptr<media::VideoSink>& Sink(Camera camera) const {
    return camera == Camera::kRear ? rearSink_ : frontSink_;
  }

  // The FFmpeg libraries of both players and of the stream probe.
  void SetLibraryFolder(const QString& folder);

  // The sound: prepared before the first opening, its devices, the one chosen.
  bool InitSound() { return front_->InitSDL(); }
  QStringList AudioDevices() const { return front_->AudioDevices(); }
  void SetAudioDevice(const QString& name) { front_->SetAudioDevice(name); }

  // How far an opening came: the libraries did not load, the front player
  // refused the clip, the rear player's libraries failed, opened without a
  // picture (sound only), or opened.
  enum class Opening { kNotStarted, kFrontFailed, kRearLibraries, kNoPicture, kOpened };
  // Opens `source` in the front player and, when it has a rear picture, in
  // the rear player: both paused on their first picture. Opened follows once,
  // when the front player has told the clip's length. A camera's clip (AVI or
  // MOV by its name) that is read only as a bare picture stream has lost its
  // container: both cameras' pictures would come as one, so it is refused
  // (kFrontFailed).
  // `startUs` >= 0 opens both at that moment of the front picture (the rear
  // at its own offset), paused: each shows the picture there as the first
  // one it decodes, never the clip's first (see TFFPlayer::TryOpen).
  Opening Open(const source::ClipSource& source, int64_t startUs = -1);
  // The source of the last opening or hand-over (empty before the first).
  const source::ClipSource& Source() const { return source_; }
  // Picture streams of the open clip: 1 front only, 2 front and rear, 0 none
  // (also what a probe finds in a clip the front player refused).
  int PictureStreams() const { return pictureStreams_; }
  bool HasRear() const { return rear_->PlayState() != media::psStop; }
  // The open clip is a lone rear recording, shown on the rear panel.
  bool RearAlone() const { return rearAlone_; }

  // Stops both and closes their files. wait: every engine thread has ended.
  void Stop(bool wait);
  // Play or pause both. A pause ends on one picture time in both panels:
  // once both engines have stopped presenting, a rear that stopped on
  // another picture than the front's goes to the front's exactly, and the
  // front's picture is reported as the position (the clock and the bar show
  // the picture on screen, not the last one reported while playing).
  void TogglePause();
  void Pause();
  // Plays both on from the pictures an opening left them paused on; false
  // when the front player was not paused.
  bool ResumeAfterOpening();
  // Both players to `targetUs`, clamped to the clip, front first.
  void Seek(int64_t targetUs);
  // Both pictures `pictures` frames on (back when negative), landing on the
  // picture of one time in both; a step while playing pauses first.
  void Step(int pictures);
  // Speed 0.1 to 2.0; both run on the wall clock, the rear following the front.
  void SetSpeed(double speed);
  // The picture filter text of both players ("" none).
  void SetVideoFilters(const QString& text);

  // The sound (the front player's).
  void SetMute(bool on) { front_->SetMute(on); }
  void SetVolume(int volume) { front_->SetAudioVolume(volume); }
  // The level meters see the front's sound; the rear has none to see.
  void SetOnAudioHook(media::AudioHookFn hook) { front_->SetOnAudioHook(std::move(hook)); }
  void EnableLevelHook();

  // What the front player shows and plays: the pair's state, position and length.
  media::TPlayState PlayState() const { return front_->PlayState(); }
  int64_t CurrentPos() const { return front_->CurrentPos(); }
  int64_t DurationUs() const { return front_->DurationUs(); }
  QString FileName() const { return front_->FileName(); }
  media::ShownPicture ShownFrame(Camera camera) const { return Player(camera)->ShownFrame(); }

  // The next clip of the trip, opened ahead in both players (the rear only
  // while one plays); see TFFPlayer::PrepareNext.
  void PrepareNext(const source::ClipSource& next);
  // The front player has `next` open ahead, its first picture decoded.
  bool NextReady(const source::ClipSource& next) const;
  void DropNext();
  // The clip opened ahead replaces the open one in both players, playing;
  // a next clip without a rear picture stops the rear. False when it is not ready.
  bool TakeOverNext(const source::ClipSource& next);

 signals:
  // The front player opened the clip (durationUs: its length, 0 unknown):
  // once per opening, after the rear has been placed on the front's time.
  void Opened(qint64 durationUs);
  // The front picture's position: 25 times a second playing, after each seek
  // or step. `landed`: a seek or a pause has just come to rest on the
  // picture on screen, whose own time this is (between those, while
  // playing, a report may tell the time asked for before its picture shows).
  void Position(qint64 ptsUs, bool landed);
  // The length read from the data of a clip whose header did not tell it.
  void Duration(qint64 durationUs);
  void State(brivan::media::TPlayState state);
  // The front player stopped on its own before the clip's end (its file
  // deleted or unreadable while it played); State(psStop) follows.
  void Stopped(brivan::media::TStopReason reason, const QString& detail);

 private:
  void FrontOpened(qint64 durationUs);
  // The settling of a pause (see TogglePause); any other command ends it.
  void AlignAfterPause();
  void AlignStep();
  void FrontPosition(qint64 ptsUs);
  int ProbePictureStreams(const QString& file);
  bool LibrariesLoaded(media::TFFPlayer* player);

  // All fields belong to the main thread.
  media::TFFPlayer* front_ = nullptr;  // child: front picture and the sound
  media::TFFPlayer* rear_ = nullptr;   // child: rear picture, no sound
  std::unique_ptr<media::TFFDecoder> probe_;  // streams of a clip the front refused
  std::shared_ptr<media::VideoSink> frontSink_;
  std::shared_ptr<media::VideoSink> rearSink_;
  QString libraryFolder_;
  source::ClipSource source_;
  int pictureStreams_ = 0;
  bool rearOpened_ = false;  // the last opening opened the rear player
  bool rearAlone_ = false;   // the open clip is a lone rear recording (see Player)
  bool rearPlaced_ = false;  // ... at the front's start position (nothing to align when the front reports)
  QTimer* settle_ = nullptr;  // child: polls until both engines have taken a pause
  int settleTries_ = 0;
  bool seekPending_ = false;  // a seek's picture is not on screen yet
};

}  // namespace brivan::playback
