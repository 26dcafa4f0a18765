// The player: one object per picture. It opens a clip, decodes and times one
// video stream (and one sound stream) on its own threads, draws through a
// VideoSink (the window's panel, or none) and plays the sound through SDL2.
// Its events reach the Qt main thread in the order they happened.
//
// What a caller may rely on:
// - Every member function is called on the main thread (the one the object
//   lives in), except that OnAudioHook runs on the audio output thread.
// - Seek, Pause and TogglePause on a player with no open file do nothing.
// - TryOpen answers false for a file it cannot play (missing, not a video or
//   sound file, no decodable stream, no picture of the asked number); the
//   player is then stopped (psStop) and OnState(psStop) follows. OpenResult()
//   keeps the reason. Damage inside a clip (a cut end, garbage in the middle,
//   undecodable sound) does not fail the open: what can be played is.
// - OnFileOpen follows every successful TryOpen with the duration in
//   microseconds, exact (0 when neither header nor index can tell), the
//   picture's size and the size of the sink's area. Decoding starts once it has been
//   delivered: streams chosen and seeks made by its handler are the first
//   ones played. An opening at a start position decodes at once instead:
//   the place is chosen, and its picture is the first one decoded and shown.
// - A clip without a packet index (an AVI cut by a power loss) has only a
//   guessed length at opening; OnDuration follows with the length read from
//   its packets (growing on a slow card, then final). The end of a clip is
//   OnState(psEnd), after its last picture has been shown, whatever any
//   duration said.
// - OnPosition arrives 25 times a second while playing (and once after a seek
//   has shown its picture) with the position of the picture on screen.
// - OnState reports psPause, psResume, psStop and psEnd (end of the clip: the
//   last picture stays). psPlay and psStep are only ever PlayState values.
// - Seek is exact: the picture shown afterwards is the frame at or just before
//   the target, not the keyframe before it.
// - A player whose file disappears or cannot be read any more (card pulled,
//   the file deleted while it plays) stops: OnStopped tells why, then
//   OnState(psStop) follows.
// - A changed VideoFilters text (or VerticalFlip) takes effect at once: the
//   picture on screen is shown again through it, paused or playing, and a
//   picture filtered before the change is filtered again before it is shown.
//   A text FFmpeg cannot build leaves the picture unfiltered and is reported
//   by OnVideoFilterError. Filter commands act on the next picture.
// - Positions are microseconds from the start of the clip.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "media/ff_decoder.h"
#include "media/shown_picture.h"
#include "media/video_sink.h"

namespace brivan::media {

class Engine;
class AudioHookSlot;
class SharedClock;
struct EngineEvents;
struct EngineSettings;
struct NextClip;

enum TPlayState : int { psPlay, psPause, psResume, psStep, psStop, psEnd };

// Why a player stopped on its own, before the end of its clip.
enum TStopReason : int {
  srFileGone,    // the file was deleted, moved or replaced while it played
  srReadFailed,  // the file is there but cannot be read any more
};

// The clock the pictures follow: the sound (default), the pictures' own
// timestamps, or the wall clock (two players on the wall clock stay in step).
enum TSyncType { stAudio, stVideo, stExternal };

// Seek flags: 0 is an exact seek; sfKeyFrame shows the keyframe at or before
// the target instead (cheaper, not exact).
enum TSeekFlag { sfNone = 0, sfKeyFrame = 1 };

// Interleaved signed 16-bit samples of one block as it goes to the sound
// device (before volume and mute), on the audio output thread. Must not block.
using AudioHookFn = std::function<void(QObject* sender, int64_t ptsUs, const int16_t* samples, int sizeBytes,
                                       int sampleRate, int channels)>;

class TFFPlayer : public QObject {
  Q_OBJECT

 public:
  explicit TFFPlayer(QObject* parent = nullptr);
  ~TFFPlayer() override;  // stops and waits

  // The libraries (see TFFDecoder::LoadAVLib).
  bool LoadAVLib(const QString& path);
  bool AVLibLoaded() const { return decoder_.AVLibLoaded(); }

  // Prepares sound output. On a machine without a sound device the first call
  // fails; the next one falls back to SDL's silent driver (said once on
  // standard error) so that pictures still play, timed by the wall clock.
  bool InitSDL();
  QStringList AudioDevices() const;  // SDL's output device names
  QString AudioDevice() const { return audioDevice_; }
  void SetAudioDevice(const QString& name);  // used from the next TryOpen on; "" = default

  // Opens `fileName` and draws its pictures through `sink` (nullptr: a
  // NullVideoSink, nowhere), stopping whatever played before. `paused`:
  // starts paused on the first picture. The sink is kept until the next
  // TryOpen: Stop clears it, a clip opened ahead draws through it.
  // `startUs` >= 0 opens at that place (clamped to the clip): the picture an
  // exact seek there would show is the first one decoded and shown (never
  // the clip's first picture on the way), and decoding begins before
  // OnFileOpen is delivered. CurrentPos() tells the place at once.
  bool TryOpen(const QString& fileName, std::shared_ptr<VideoSink> sink, bool paused = false, int64_t startUs = -1);
  // Why the last TryOpen shows no picture: orOk when it shows one; the
  // failure's reason when it answered false; orNoPicture also when it opened
  // a clip that holds only sound (the sound plays).
  TOpenResult OpenResult() const { return openResult_; }
  // Whether a picture stream plays.
  bool HasPicture() const { return videoStream_ >= 0; }
  // The clip's length as the events have told it so far (OnFileOpen's, then
  // OnDuration's once delivered); 0 when no clip is open or it is unknown.
  int64_t DurationUs() const;
  void Pause();
  void TogglePause();
  // Stops playback and closes the file; the panel turns black. wait: return
  // only when every engine thread has ended. Without waiting, the engine
  // ends in the background, and a TryOpen right after does not wait for it.
  void Stop(bool wait = true);
  // Seeks to ptsUs (clamped to the clip). wait: return once the picture at the
  // target is shown (at most 5 s).
  void Seek(int64_t ptsUs, int flags = sfNone, bool wait = false);

  // Steps `pictures` pictures forward (> 0) or back (< 0) from the one on
  // screen, pausing first when playing (OnState(psPause)). A step back is
  // exact: it shows the picture before, never the keyframe in its place.
  // While paused the player keeps the pictures around the one on screen
  // (about two seconds of them, read ahead of the steps back), so steps
  // inside them decode nothing; play, a seek or another clip lets them go.
  // OnPosition tells the picture's time.
  // wait: return once the picture is shown (at most 5 s).
  void StepFrame(int pictures, bool wait = false);

  // The picture on screen, as decoded at the stream's full resolution (see
  // ShownPicture): a reference of the caller's own, taken in a moment, so the
  // player goes on. Empty when nothing is shown (no clip, or no picture yet).
  ShownPicture ShownFrame() const;

  int64_t CurrentPos() const;
  // Paused, and the engine has taken the pause: the picture on screen stays
  // until play, a seek or a step (Pause returns before the engine acts).
  bool PauseTaken() const;
  TPlayState PlayState() const { return state_; }
  // The sink the clip draws through (or last drew through): the one TryOpen
  // was given, the override below, or a NullVideoSink. nullptr before the
  // first TryOpen.
  VideoSink* Sink() const { return activeSink_.get(); }
  const TFFDecoder& Decoder() const { return decoder_; }
  QString FileName() const { return fileName_; }

  // Streams (container indices). Switching after opening shows the new stream
  // from the current position. -1 before a file is open.
  int VideoStreamIndex() const { return videoStream_; }
  bool SetVideoStreamIndex(int index);
  int AudioStreamIndex() const { return audioStream_; }
  bool SetAudioStreamIndex(int index);

  // Which picture of the clip the player shows, from the next TryOpen on: 0
  // the first picture stream (the front camera), 1 the second (the rear
  // camera), ...; -1 (the default) the one FFmpeg finds best. A clip with
  // fewer picture streams fails to open with orNoPicture (a rear player on a
  // front-only clip shows nothing and plays no sound).
  int VideoStreamNumber() const { return videoNumber_; }
  void SetVideoStreamNumber(int number) { videoNumber_ = number < 0 ? -1 : number; }

  // Sound: off entirely (from the next TryOpen on), mute, volume 0..128.
  bool DisableAudio() const { return disableAudio_; }
  void SetDisableAudio(bool on) { disableAudio_ = on; }
  bool Mute() const { return mute_; }
  void SetMute(bool on);
  int AudioVolume() const { return volume_; }
  void SetAudioVolume(int volume);

  // 0.1 to 4.0; the sound keeps its pitch.
  double PlaybackSpeed() const { return speed_; }
  void SetPlaybackSpeed(double speed);
  TSyncType SyncType() const { return syncType_; }
  void SetSyncType(TSyncType type);
  // Two cameras showing one moment: this player's pictures (and sound, if
  // any) follow the time of the picture `leader` shows (running on from it
  // at the speed), now and for every clip it opens; nullptr: its own clock
  // again. While `leader` seeks, has no clip or has
  // ended, this player runs on from where that clock last stood. The leader
  // must outlive the following.
  void FollowClockOf(const TFFPlayer* leader);
  // This player's picture of the leader's time t is t + offsetUs in its own
  // file (a rear camera's file that began later: below zero).
  void SetFollowOffsetUs(int64_t offsetUs);

  // An FFmpeg filter-graph description applied to every picture; "" is none.
  QString VideoFilters() const { return filters_; }
  void SetVideoFilters(const QString& text);
  // Sends a command to a filter of the chain in use: FFmpeg's result (0 done,
  // negative error; an error when there is no chain). `response` gets the
  // filter's answer, if any.
  int SendVideoFilterCommand(const QString& target, const QString& cmd, const QString& arg, int flags,
                             QString* response = nullptr);
  bool VerticalFlip() const { return vflip_; }
  void SetVerticalFlip(bool on);

  // The audio hook: while on (and a hook is set), OnAudioHook sees every block.
  bool AudioHook() const { return audioHookOn_; }
  void SetAudioHook(bool on);
  void SetOnAudioHook(AudioHookFn hook);  // empty function: none

  // Tests and benchmarks: draw through `sink` instead of the sink TryOpen is
  // given (used from the next TryOpen on; nullptr: TryOpen's sink again).
  void SetVideoSink(std::shared_ptr<VideoSink> sink) { customSink_ = std::move(sink); }
  // Steps back since opening that had to decode from the keyframe before
  // (the picture was not among those kept), and how many pictures are kept
  // for steps now (none while playing).
  uint64_t StepBackSeeks() const;
  size_t KeptPictures() const;
  // Pictures the video decoder has given since opening, and the seconds it
  // spent decoding them.
  uint64_t PicturesDecoded() const;
  double DecodeSeconds() const;
  // Engine threads running now (0 when stopped and every thread has ended).
  static int RunningEngineThreads();
  // The time from a block's OnAudioHook call until it is heard (estimate).
  int64_t AudioOutputLatencyUs() const;
  // Whether the sound of the open clip goes to a device (false: none, the
  // silent driver, or no sound stream).
  bool AudioActive() const;

  // The next clip, opened ahead so that it follows the open one without a
  // pause. PrepareNext opens `fileName` on a worker thread with this
  // player's settings and sink, paused on its first picture; it draws
  // nothing and reports nothing until it takes over. Its sound waits on the
  // open clip's sound device (when both sounds have one format) and plays
  // the moment the open clip's sound runs out, in the same device buffer, so
  // the sound has no hole where the clips meet; taking over then starts the
  // pictures where that sound is. OnNextPrepared tells when it is ready (or
  // could not open). A player with no open clip prepares nothing. TryOpen
  // and Stop drop it, and so do a seek and a step once its sound has begun.
  void PrepareNext(const QString& fileName);
  QString NextFile() const;
  // Opened, and its first picture decoded.
  bool NextReady() const;
  // Forgets the clip opened ahead; its threads end in the background.
  void DropNext();
  // The clip opened ahead replaces the open one at once: the old one stops
  // (its last picture stays until the new first picture is drawn over it),
  // the first picture goes to the screen in one copy, and it plays when
  // `play`, else stays paused. No OnFileOpen follows (the caller knows the
  // clip); OnPosition does. False, changing nothing, when no clip is ready.
  bool TakeOverNext(bool play);

 signals:
  void OnFileOpen(QObject* sender, qint64 durationUs, int frameWidth, int frameHeight, int screenWidth,
                  int screenHeight);
  void OnPosition(QObject* sender, qint64 ptsUs);
  // The clip's length read from its data (see above), in microseconds.
  void OnDuration(QObject* sender, qint64 durationUs);
  void OnState(QObject* sender, brivan::media::TPlayState state);
  // The clip stopped on its own (see above); `detail`: the system's words for
  // a read that failed, empty otherwise. OnState(psStop) follows.
  void OnStopped(QObject* sender, brivan::media::TStopReason reason, const QString& detail);
  void OnVideoFilterError(QObject* sender, const QString& filters, const QString& reason);
  void OnNextPrepared(QObject* sender, const QString& fileName, bool ready);

 private:
  void Post(std::function<void()> fn);  // queued to this object's thread
  void FinishStopAsync();
  void JoinPendingStop();
  void TearDown(bool wait);
  void TakeSoundBack();
  EngineEvents EventsFor(std::function<bool()> current);
  EngineSettings SettingsFor(const QString& fileName, std::shared_ptr<VideoSink> sink, bool paused) const;

  // All fields below belong to the main thread.
  TFFDecoder decoder_;
  std::unique_ptr<Engine> engine_;
  std::thread pendingStop_;  // ends an engine stopped without waiting
  std::shared_ptr<VideoSink> customSink_;
  std::shared_ptr<VideoSink> activeSink_;  // the one the engine draws through
  QString fileName_;
  uint64_t generation_ = 0;  // events of older engines are dropped
  TPlayState state_ = psStop;
  int videoStream_ = -1;
  int audioStream_ = -1;
  int videoNumber_ = -1;
  TOpenResult openResult_ = orOk;
  bool disableAudio_ = false;
  bool mute_ = false;
  int volume_ = 128;
  double speed_ = 1.0;
  TSyncType syncType_ = stAudio;
  QString filters_;
  bool vflip_ = false;
  bool audioHookOn_ = false;
  QString audioDevice_;
  std::shared_ptr<AudioHookSlot> hook_;  // shared with the engine's audio callback
  std::shared_ptr<SharedClock> clock_;     // published by this player's engine
  std::shared_ptr<SharedClock> followed_;  // another player's clock its engine follows (null: none)
  int64_t followOffsetUs_ = 0;             // main thread; see SetFollowOffsetUs
  std::shared_ptr<NextClip> next_;       // the clip opened ahead (see PrepareNext)
  std::thread nextCleanup_;              // ends a dropped clip opened ahead
};

}  // namespace brivan::media

Q_DECLARE_METATYPE(brivan::media::TPlayState)
Q_DECLARE_METATYPE(brivan::media::TStopReason)
