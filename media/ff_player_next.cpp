// The next clip opened ahead, and its taking over from the open one: a trip
// plays on from clip to clip without a pause. The clip is opened on a worker
// thread (the demuxer, both decoders), started paused, and its first picture
// converted for the panel but held back; its sound waits on the open clip's
// device and plays the moment that clip's sound runs out, in the same device
// buffer. Taking over swaps the engines on the main thread, copies that
// picture to the panel, and starts the clocks where the sound is.
#include <QMetaObject>
#include <SDL2/SDL.h>

#include <atomic>

#include "media/engine.h"
#include "media/ff_player.h"
#include "media/held_sink.h"
#include "platform/file_names.h"

namespace brivan::media {

// Whether a clip opened ahead has taken over, and under which generation its
// news counts. Main thread only.
struct NextToken {
  bool live = false;
  uint64_t generation = 0;
};

struct NextClip {
  QString file;
  std::shared_ptr<HeldVideoSink> sink;
  std::shared_ptr<NextToken> token;
  std::thread worker;
  // The worker writes these until it stores `result`; the main thread reads
  // them only after joining it.
  std::unique_ptr<Engine> engine;
  OpenInfo info;
  std::atomic<int> result{-1};  // -1 opening, 0 cannot be played, 1 opened and started (paused)
  std::atomic<bool> dropped{false};  // set by the main thread: stop waiting
};

void TFFPlayer::PrepareNext(const QString& fileName) {
  DropNext();
  if (!engine_ || !activeSink_ || fileName.isEmpty()) return;
  auto next = std::make_shared<NextClip>();
  next->file = fileName;
  next->sink = std::make_shared<HeldVideoSink>(activeSink_);
  next->token = std::make_shared<NextToken>();
  EngineSettings s = SettingsFor(fileName, next->sink, true);
  s.followDevice = engine_->AudioDevice();  // its sound runs on from this clip's
  EngineEvents ev = EventsFor([this, token = next->token] { return token->live && token->generation == generation_; });
  next_ = next;
  std::weak_ptr<NextClip> weak = next;
  NextClip* raw = next.get();
  next->worker = std::thread([this, raw, weak, s = std::move(s), ev = std::move(ev)]() mutable {
    auto engine = std::make_unique<Engine>(std::move(s), std::move(ev));
    std::string error;
    const bool opened = engine->Open(&raw->info, &error);
    if (opened) {
      engine->Start();
      raw->engine = std::move(engine);
    } else {
      engine.reset();
    }
    raw->result = opened ? 1 : 0;
    // Ready once the first picture is held (a clip of sound only at once).
    if (opened && raw->info.videoStream >= 0) {
      for (int i = 0; i < 500 && !raw->sink->Holding() && !raw->dropped.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // SDL keeps per-thread data (its error text) for a thread that opened a
    // device; this thread ends here.
    SDL_TLSCleanup();
    QMetaObject::invokeMethod(
        this,
        [this, weak] {
          std::shared_ptr<NextClip> n = weak.lock();
          if (n && n == next_) emit OnNextPrepared(this, n->file, NextReady());
        },
        Qt::QueuedConnection);
  });
}

QString TFFPlayer::NextFile() const { return next_ ? next_->file : QString(); }

bool TFFPlayer::NextReady() const {
  if (!next_ || next_->result.load() != 1) return false;
  return next_->info.videoStream < 0 || next_->sink->Holding();
}

void TFFPlayer::DropNext() {
  if (!next_) return;
  if (nextCleanup_.joinable()) nextCleanup_.join();
  next_->dropped = true;
  // The worker may still be opening: the clip is closed where it is, off
  // the main thread.
  nextCleanup_ = std::thread([n = std::move(next_)] {
    if (n->worker.joinable()) n->worker.join();
    if (n->engine) {
      n->engine->RequestAbort();
      n->engine->Join();
      n->engine.reset();
    }
    ReturnFreedMemory();
  });
  next_.reset();
}

bool TFFPlayer::TakeOverNext(bool play) {
  if (!NextReady()) return false;
  std::shared_ptr<NextClip> next = std::move(next_);
  next_.reset();
  if (next->worker.joinable()) next->worker.join();
  // The open clip draws no more from here on; its threads end in the
  // background. Its last picture stays on the panel until the new one.
  // Two clips are open in each player for a moment: what the old one held
  // goes back to the system once it has ended.
  TearDown(false);
  ++generation_;
  next->token->generation = generation_;
  next->token->live = true;
  engine_ = std::move(next->engine);
  const OpenInfo& info = next->info;
  // A clip without an index may have learnt its length while it waited.
  const int64_t durationUs = engine_->DurationUs() > 0 ? engine_->DurationUs() : info.durationUs;
  decoder_.Assign(platform::FileNamePath(next->file), info.format, info.streams, durationUs, info.indexed);
  fileName_ = next->file;
  videoStream_ = info.videoStream;
  audioStream_ = info.audioStream;
  openResult_ = info.result;
  next->sink->Release();
  if (videoStream_ < 0 && activeSink_) activeSink_->Clear();  // a clip of sound only: no picture stays
  // What changed while it waited: sound, speed, clock and filters.
  engine_->SetMute(mute_);
  engine_->SetVolume(volume_);
  engine_->SetSpeed(speed_);
  engine_->SetSync(syncType_);
  // Opened ahead, it published no clock (the open clip's was the one).
  engine_->SetClocks(clock_, followed_);
  engine_->SetFollowOffsetUs(followOffsetUs_);
  engine_->SetFilters(filters_.toStdString(), vflip_);
  state_ = play ? psPlay : psPause;
  engine_->TakeOver(play);
  const uint64_t gen = generation_;
  Post([this, gen] {
    if (gen == generation_ && engine_) emit OnPosition(this, engine_->CurrentPosUs());
  });
  return true;
}

}  // namespace brivan::media
