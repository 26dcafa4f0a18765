// TFFPlayer: the main-thread face of the engine. It keeps the properties,
// turns them into engine commands, and turns the engine's news into Qt
// signals on the main thread (dropping news of an engine already stopped).
#include "media/ff_player.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cerrno>

#include "media/engine.h"
#include "media/sdl_audio.h"
#include "platform/file_names.h"

namespace brivan::media {

TFFPlayer::TFFPlayer(QObject* parent)
    : QObject(parent), hook_(std::make_shared<AudioHookSlot>()), clock_(std::make_shared<SharedClock>()) {
  qRegisterMetaType<brivan::media::TPlayState>("brivan::media::TPlayState");
  hook_->sender = this;
  QuietFFmpegLog();
}

TFFPlayer::~TFFPlayer() {
  // The clip opened ahead first: once the open clip lets its device go, a
  // clip queued on it would be heard.
  DropNext();
  if (engine_) {
    engine_->RequestAbort();
    engine_->Join();
    engine_.reset();
  }
  JoinPendingStop();
  if (nextCleanup_.joinable()) nextCleanup_.join();
}

void TFFPlayer::Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

bool TFFPlayer::LoadAVLib(const QString& path) { return decoder_.LoadAVLib(path.toStdString()); }

bool TFFPlayer::InitSDL() { return sdl::InitAudio(); }

QStringList TFFPlayer::AudioDevices() const {
  QStringList names;
  for (const std::string& n : sdl::OutputDevices()) names << QString::fromStdString(n);
  return names;
}

void TFFPlayer::SetAudioDevice(const QString& name) { audioDevice_ = name; }

void TFFPlayer::JoinPendingStop() {
  if (pendingStop_.joinable()) pendingStop_.join();
}

void TFFPlayer::TearDown(bool wait) {
  if (!engine_) return;
  engine_->RequestAbort();
  if (wait) {
    engine_->Join();
    engine_.reset();
  } else {
    // The device goes back now, so that a clip opened next takes it over
    // rather than opening another while this engine's threads end.
    engine_->LetGoOfSound();
    JoinPendingStop();
    pendingStop_ = std::thread([e = std::shared_ptr<Engine>(std::move(engine_))]() mutable {
      e->Join();
      e.reset();
      ReturnFreedMemory();
    });
  }
}

EngineEvents TFFPlayer::EventsFor(std::function<bool()> current) {
  // `current` runs on the main thread: whether the engine is still this
  // player's one (news of older engines, and of a clip opened ahead that has
  // not taken over, is dropped).
  EngineEvents ev;
  ev.position = [this, current](int64_t pts) {
    Post([this, current, pts] {
      if (current()) emit OnPosition(this, pts);
    });
  };
  ev.ended = [this, current] {
    Post([this, current] {
      if (!current() || state_ != psPlay) return;
      state_ = psEnd;
      emit OnState(this, psEnd);
    });
  };
  ev.duration = [this, current](int64_t durationUs) {
    Post([this, current, durationUs] {
      if (!current()) return;
      decoder_.Assign(decoder_.FileName(), decoder_.FormatName(), decoder_.Streams(), durationUs, decoder_.Indexed());
      emit OnDuration(this, durationUs);
    });
  };
  ev.failed = [this, current](EngineFailure failure, const std::string& detail) {
    Post([this, current, failure, detail] {
      if (!current() || !engine_) return;
      emit OnStopped(this, failure == EngineFailure::kFileGone ? srFileGone : srReadFailed,
                     failure == EngineFailure::kFileGone ? QString() : QString::fromStdString(detail));
      // The handler may have stopped or reopened the player already.
      if (current() && engine_) Stop(false);
    });
  };
  ev.filterError = [this, current](const std::string& text, const std::string& reason) {
    Post([this, current, text, reason] {
      if (current())
        emit OnVideoFilterError(this, QString::fromStdString(text), QString::fromStdString(reason));
    });
  };
  return ev;
}

EngineSettings TFFPlayer::SettingsFor(const QString& fileName, std::shared_ptr<VideoSink> sink, bool paused) const {
  EngineSettings s;
  s.file = platform::FileNamePath(fileName);
  s.videoNumber = videoNumber_;
  s.sink = sink;
  s.startPaused = paused;
  s.disableAudio = disableAudio_;
  s.audioDevice = audioDevice_.toStdString();
  s.volume = volume_;
  s.mute = mute_;
  s.speed = speed_;
  s.sync = syncType_;
  s.filters = filters_.toStdString();
  s.vflip = vflip_;
  s.hook = hook_;
  return s;
}

bool TFFPlayer::TryOpen(const QString& fileName, std::shared_ptr<VideoSink> sink, bool paused, int64_t startUs) {
  DropNext();
  const bool wasOpen = engine_ != nullptr;
  // An engine stopped without waiting ends in the background meanwhile: it
  // draws nothing and has let go of the sound device already.
  TearDown(true);
  ++generation_;
  if (wasOpen && activeSink_) activeSink_->Clear();
  fileName_ = fileName;
  videoStream_ = audioStream_ = -1;
  decoder_.CloseFile();

  if (customSink_) sink = customSink_;
  if (!sink) sink = std::make_shared<NullVideoSink>();
  activeSink_ = sink;

  EngineSettings s = SettingsFor(fileName, sink, paused);
  s.startUs = std::max<int64_t>(startUs, 0);
  hook_->on = audioHookOn_;

  const uint64_t gen = generation_;
  EngineEvents ev = EventsFor([this, gen] { return gen == generation_; });

  auto engine = std::make_unique<Engine>(std::move(s), std::move(ev));
  OpenInfo info;
  std::string error;
  const bool opened = engine->Open(&info, &error);
  openResult_ = info.result;
  if (!opened) {
    engine.reset();
    state_ = psStop;
    Post([this, gen] {
      if (gen == generation_) emit OnState(this, psStop);
    });
    return false;
  }
  decoder_.Assign(platform::FileNamePath(fileName), info.format, info.streams, info.durationUs, info.indexed);
  videoStream_ = info.videoStream;
  audioStream_ = info.audioStream;
  engine->SetClocks(clock_, followed_);
  engine->SetFollowOffsetUs(followOffsetUs_);
  engine_ = std::move(engine);
  state_ = paused ? psPause : psPlay;
  int screenW = 0, screenH = 0;
  sink->TargetSize(screenW, screenH);
  const qint64 duration = info.durationUs;
  const int w = info.width, h = info.height;
  Post([this, gen, duration, w, h, screenW, screenH] {
    if (gen == generation_) emit OnFileOpen(this, duration, w, h, screenW, screenH);
  });
  // The threads start after the file-opened handlers have run, so that the
  // streams they choose (and the position they seek to) are the first ones
  // decoded. A command that has to wait for the engine starts it at once,
  // and so does an opening at a place: its first picture is known, and
  // whatever the caller does until the handlers run (a telemetry read, the
  // other camera's opening) is decoding time.
  if (startUs >= 0) {
    engine_->Start();
    return true;
  }
  Post([this, gen] {
    if (gen == generation_ && engine_) engine_->Start();
  });
  return true;
}

void TFFPlayer::Pause() {
  if (!engine_ || state_ == psStop || state_ == psPause) return;
  engine_->SetPaused(true);
  state_ = psPause;
  const uint64_t gen = generation_;
  Post([this, gen] {
    if (gen == generation_) emit OnState(this, psPause);
  });
}

void TFFPlayer::TogglePause() {
  if (!engine_ || state_ == psStop) return;
  if (state_ != psPause) {
    Pause();
    return;
  }
  engine_->SetPaused(false);
  state_ = psPlay;
  const uint64_t gen = generation_;
  Post([this, gen] {
    if (gen == generation_) emit OnState(this, psResume);
  });
}

void TFFPlayer::Stop(bool wait) {
  DropNext();
  if (!engine_) {
    JoinPendingStop();
    return;
  }
  TearDown(wait);
  if (wait) JoinPendingStop();  // every engine thread has ended, an earlier one's too
  ++generation_;  // news of the stopped engine still queued is dropped
  if (activeSink_) activeSink_->Clear();  // the engine draws no more: black
  decoder_.CloseFile();
  videoStream_ = audioStream_ = -1;
  state_ = psStop;
  const uint64_t gen = generation_;
  Post([this, gen] {
    if (gen == generation_) emit OnState(this, psStop);
  });
}

void TFFPlayer::TakeSoundBack() {
  // Sought or stepped after its sound ran out, the clip takes its device back
  // from the clip opened ahead, whose sound has begun there: that one is
  // dropped (and opened afresh when it is wanted).
  if (next_ && engine_ && engine_->SoundPassedOn()) DropNext();
}

void TFFPlayer::Seek(int64_t ptsUs, int flags, bool wait) {
  if (!engine_ || state_ == psStop) return;
  TakeSoundBack();
  const uint64_t id = engine_->Seek(ptsUs, (flags & sfKeyFrame) != 0);
  if (state_ == psEnd) state_ = psPlay;  // playing on from the new position
  if (wait) {
    engine_->Start();
    engine_->WaitSeek(id, 5000);
  }
}

void TFFPlayer::StepFrame(int pictures, bool wait) {
  if (!engine_ || state_ == psStop || pictures == 0) return;
  TakeSoundBack();
  Pause();  // playing or at the end: paused first
  const uint64_t id = engine_->StepPictures(pictures);
  if (wait) {
    engine_->Start();
    engine_->WaitSeek(id, 5000);
  }
}

ShownPicture TFFPlayer::ShownFrame() const {
  if (!engine_ || state_ == psStop) return {};
  return engine_->GrabShown();
}

uint64_t TFFPlayer::StepBackSeeks() const { return engine_ ? engine_->StepBackSeeks() : 0; }
uint64_t TFFPlayer::PicturesDecoded() const { return engine_ ? engine_->PicturesDecoded() : 0; }
double TFFPlayer::DecodeSeconds() const { return engine_ ? engine_->DecodeSeconds() : 0; }

size_t TFFPlayer::KeptPictures() const { return engine_ ? engine_->KeptPictures() : 0; }

int64_t TFFPlayer::CurrentPos() const { return engine_ ? engine_->CurrentPosUs() : 0; }

bool TFFPlayer::PauseTaken() const { return engine_ && state_ == psPause && engine_->PausedNow(); }

int64_t TFFPlayer::DurationUs() const { return engine_ ? decoder_.DurationUs() : 0; }

bool TFFPlayer::SetVideoStreamIndex(int index) {
  if (!engine_) return false;
  if (!engine_->SwitchVideo(index)) return false;
  videoStream_ = index;
  return true;
}

bool TFFPlayer::SetAudioStreamIndex(int index) {
  if (!engine_) return false;
  if (!engine_->SwitchAudio(index)) return false;
  audioStream_ = index;
  return true;
}

void TFFPlayer::SetMute(bool on) {
  mute_ = on;
  if (engine_) engine_->SetMute(on);
}

void TFFPlayer::SetAudioVolume(int volume) {
  volume_ = std::clamp(volume, 0, 128);
  if (engine_) engine_->SetVolume(volume_);
}

void TFFPlayer::SetPlaybackSpeed(double speed) {
  speed_ = std::clamp(speed, 0.1, 4.0);
  if (engine_) engine_->SetSpeed(speed_);
}

void TFFPlayer::SetSyncType(TSyncType type) {
  syncType_ = type;
  if (engine_) engine_->SetSync(type);
}

void TFFPlayer::FollowClockOf(const TFFPlayer* leader) {
  followed_ = leader && leader != this ? leader->clock_ : nullptr;
  if (engine_) engine_->SetClocks(clock_, followed_);
}

void TFFPlayer::SetFollowOffsetUs(int64_t offsetUs) {
  followOffsetUs_ = offsetUs;
  if (engine_) engine_->SetFollowOffsetUs(offsetUs);
}

void TFFPlayer::SetVideoFilters(const QString& text) {
  filters_ = text;
  if (engine_) engine_->SetFilters(filters_.toStdString(), vflip_);
}

int TFFPlayer::SendVideoFilterCommand(const QString& target, const QString& cmd, const QString& arg, int flags,
                                      QString* response) {
  if (!engine_) return -ENOSYS;  // no chain
  std::string res;
  const int ret = engine_->SendFilterCommand(target.toStdString(), cmd.toStdString(), arg.toStdString(), flags, &res);
  if (response) *response = QString::fromStdString(res);
  return ret;
}

void TFFPlayer::SetVerticalFlip(bool on) {
  vflip_ = on;
  if (engine_) engine_->SetFilters(filters_.toStdString(), vflip_);
}

void TFFPlayer::SetAudioHook(bool on) {
  audioHookOn_ = on;
  hook_->on = on;
}

void TFFPlayer::SetOnAudioHook(AudioHookFn hook) {
  // The callback reads the function while the device is locked.
  if (engine_) engine_->LockAudio();
  hook_->fn = std::move(hook);
  if (engine_) engine_->UnlockAudio();
}

int TFFPlayer::RunningEngineThreads() { return Engine::runningThreads.load(); }

int64_t TFFPlayer::AudioOutputLatencyUs() const { return engine_ ? engine_->AudioLatencyUs() : 0; }

bool TFFPlayer::AudioActive() const { return engine_ && engine_->AudioActive(); }

}  // namespace brivan::media
