// The engine's life cycle (open, start, abort, join), its command surface and
// the control thread that keeps the clocks and shows the pictures.
#include "media/engine.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "media/ff_container.h"
#include "media/sdl_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace brivan::media {

std::atomic<int> Engine::runningThreads{0};

namespace {

// Counts a thread from its start to its end.
struct ThreadCount {
  ThreadCount() { ++Engine::runningThreads; }
  ~ThreadCount() { --Engine::runningThreads; }
};

constexpr double kReportEverySec = 0.04;  // 25 position reports a second
// How long before the last picture's time is over its clip's end is told.
constexpr double kEndNoticeSec = 0.005;
// The longest time to the panel a picture is begun early for: longer is a
// machine busy elsewhere, not the picture's cost.
constexpr double kMaxPresentSec = 0.03;

// A decoded picture is a few megabytes. glibc serves blocks that large from
// mmap, until the first such block is freed: then it raises its threshold and
// serves the next ones from its heaps, which keep what is freed, so clip
// after clip leaves tens of megabytes behind. A fixed threshold keeps pictures
// out of the heaps and gives their memory back with them; packets stay below.
// Every engine thread would have a heap of its own (up to eight per core),
// each keeping packets freed; two heaps are enough for the few allocations a
// picture takes.
void KeepPicturesOutOfTheHeap() {
#ifdef __GLIBC__
  static const bool once = [] {
    return mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1 && mallopt(M_ARENA_MAX, 2) == 1;
  }();
  (void)once;
#endif
}

}  // namespace

void ReturnFreedMemory() {
  // Under AddressSanitizer the heap is the sanitizer's own: glibc's trim has
  // nothing to return, and racing a thread's exit there trips glibc's arena
  // count (a fatal assertion about one run in fifteen).
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  malloc_trim(0);
#endif
}

Engine::Engine(EngineSettings settings, EngineEvents events)
    : settings_(std::move(settings)),
      events_(std::move(events)),
      sink_(settings_.sink),
      stepper_(pictureBuffers_, {[this](uint64_t id) { SignalDone(id); }, [this] { Wake(); },
                                 [this] {
                                   std::lock_guard lock(readMu_);
                                   return videoIndex_;
                                 }}) {
  KeepPicturesOutOfTheHeap();
  volume_ = settings_.volume;
  mute_ = settings_.mute;
  wantFilters_ = settings_.filters;
  wantVflip_ = settings_.vflip;
}

Engine::~Engine() {
  RequestAbort();
  Join();
}

int64_t Engine::ToUs(int64_t ts, int streamIndex) const {
  return av_rescale_q(ts, ic_->streams[streamIndex]->time_base, AV_TIME_BASE_Q) - startUs_;
}

bool Engine::IsStreamType(int index, int mediaType) const {
  return ic_ && index >= 0 && index < static_cast<int>(ic_->nb_streams) &&
         ic_->streams[index]->codecpar->codec_type == mediaType &&
         !(ic_->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

bool Engine::Open(OpenInfo* info, std::string* error) {
  info->result = OpenContainer(settings_.file, "", &ic_, error);
  if (info->result != orOk) return false;

  struct stat sb {};
  int64_t fileBytes = 0;
  if (stat(settings_.file.c_str(), &sb) == 0) {
    fileDev_ = sb.st_dev;
    fileIno_ = sb.st_ino;
    fileBytes = sb.st_size;
  }
  startUs_ = ic_->start_time != AV_NOPTS_VALUE ? ic_->start_time : 0;

  // The picture: the n-th picture stream when one is asked for (a rear
  // player shows the second), else the one FFmpeg finds best.
  int v = settings_.videoNumber >= 0 ? NthPictureStream(ic_, settings_.videoNumber)
                                     : av_find_best_stream(ic_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v >= 0 && !IsStreamType(v, AVMEDIA_TYPE_VIDEO)) v = -1;
  if (v >= 0) {
    std::string why;
    if (!OpenDecoder(v, &vctx_, &why)) v = -1;
  }
  if (v < 0 && settings_.videoNumber > 0) {
    // A player asked for a picture the clip does not have shows nothing,
    // not the other camera's sound.
    info->result = orNoPicture;
    *error = "the clip has no picture stream number " + std::to_string(settings_.videoNumber + 1);
    return false;
  }
  int a = -1;
  if (!settings_.disableAudio) {
    a = av_find_best_stream(ic_, AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
    std::string why;
    if (a >= 0 && !OpenDecoder(a, &actx_, &why)) a = -1;
  }
  if (v < 0) info->result = orNoPicture;
  if (v < 0 && a < 0) {
    *error = "no picture or sound that can be decoded";
    return false;
  }
  durationUs_ = ClipDurationUs(ic_, v, fileBytes);
  // Without an index (an AVI cut by a power loss) the header's length is a
  // guess, and a clip of sound only may have none: the length thread reads
  // the real one from the packets.
  scanLength_ = durationUs_.load() <= 0 || !HasPacketIndex(ic_->streams[v >= 0 ? v : a]);

  if (a >= 0 && sdl::EnsureAudio()) {
    SDL_AudioSpec want{};
    want.freq = actx_->sample_rate;
    want.channels = static_cast<Uint8>(std::clamp(actx_->ch_layout.nb_channels, 1, 2));
    want.format = AUDIO_S16SYS;
    // About 30 callbacks a second, as ffplay does.
    want.samples = static_cast<Uint16>(std::max(512, 2 << av_log2(static_cast<unsigned>(want.freq / 30))));
    SDL_AudioSpec have{};
    std::string why;
    // The clip after another in a trip plays on that clip's device: a
    // device of its own would start its sound only once the window has
    // heard of the end and taken over, a hole of tens of milliseconds.
    if (settings_.followDevice)
      device_ = sdl::QueueOutput(settings_.followDevice, settings_.audioDevice, want, &Engine::AudioCallback, this,
                                 &have);
    playingAhead_ = device_ != 0;
    if (device_ == 0) device_ = sdl::OpenOutput(settings_.audioDevice, want, &Engine::AudioCallback, this, &have, &why);
    if (device_ != 0) {
      devRate_ = have.freq;
      devChannels_ = have.channels;
      latencySec_ = static_cast<double>(have.samples) / have.freq;
      silentDriver_ = sdl::SilentDriver();
      const int framesPerBlock = 512;
      ring_.Allocate(std::max(8, devRate_ / 2 / framesPerBlock + 1), framesPerBlock, devChannels_);
    }
  }
  if (device_ == 0 && a >= 0) {  // no sound output: the picture alone
    avcodec_free_context(&actx_);
    a = -1;
    if (v < 0) {
      *error = "no sound output for a clip without pictures";
      return false;
    }
  }

  for (unsigned i = 0; i < ic_->nb_streams; ++i)
    ic_->streams[i]->discard = (static_cast<int>(i) == v || static_cast<int>(i) == a) ? AVDISCARD_DEFAULT
                                                                                     : AVDISCARD_ALL;
  {
    std::lock_guard lock(readMu_);
    videoIndex_ = v;
    audioIndex_ = a;
  }
  hasVideo_ = v >= 0;
  hasAudio_ = a >= 0;
  if (v >= 0) videoq_.SetTimeBase(ic_->streams[v]->time_base.num, ic_->streams[v]->time_base.den);
  if (a >= 0) audioq_.SetTimeBase(ic_->streams[a]->time_base.num, ic_->streams[a]->time_base.den);

  info->durationUs = durationUs_;
  ownIndex_ = HasPacketIndex(ic_->streams[v >= 0 ? v : a]);
  stepper_.SetSource(settings_.file, startUs_, ownIndex_);
  info->indexed = ownIndex_;
  info->videoStream = v;
  info->audioStream = a;
  info->format = ic_->iformat ? ic_->iformat->name : "";
  if (v >= 0) {
    info->width = ic_->streams[v]->codecpar->width;
    info->height = ic_->streams[v]->codecpar->height;
  }
  info->streams = DescribeStreams(ic_);
  return true;
}

void Engine::Start() {
  if (started_ || abort_) return;
  started_ = true;
  const double now = NowSec();
  paused_ = settings_.startPaused;
  pausedNow_ = paused_;
  speed_ = settings_.speed;
  sync_ = settings_.sync;
  speedNow_ = speed_;
  syncNow_ = sync_;
  extclk_.SetSpeed(speed_, now);
  audclk_.SetSpeed(speed_, now);
  extclk_.Set(0, now, -1);
  extclk_.SetPaused(paused_, now);
  audclk_.SetPaused(paused_, now);
  stepper_.Cache().SetWanted(paused_);
  KeepReadyBuffers();
  // Opened at a place (a click on a trip, on the map): the read thread's
  // first act is the seek there, so no picture before it is decoded, let
  // alone shown. No thread runs yet: the seek is set up here as the control
  // thread would.
  if (settings_.startUs > 0) StartSeek(settings_.startUs, false, 0, now);
  if (sink_) sink_->SetResizeNotifier(
      [](void* self) {
        Engine* e = static_cast<Engine*>(self);
        {
          std::lock_guard lock(e->cmdMu_);
          e->cmd_.refresh = true;
        }
        e->cmdCv_.notify_one();
      },
      this);

  // The decoders first: the read thread replaces them on a stream switch.
  if (hasVideo_) StartVideoThread();
  if (hasAudio_) StartAudioThread();
  readThread_ = std::thread([this] {
    ThreadCount count;
    ReadLoop();
  });
  if (scanLength_)
    lengthThread_ = std::thread([this] {
      ThreadCount count;
      LengthScan();
    });
  controlThread_ = std::thread([this] {
    ThreadCount count;
    ControlLoop();
  });
  if (device_ && !paused_) sdl::PauseOutput(device_, this, false);
}

void Engine::StartVideoThread() {
  videoThread_ = std::thread([this] {
    ThreadCount count;
    VideoLoop();
  });
}

void Engine::StartAudioThread() {
  audioThread_ = std::thread([this] {
    ThreadCount count;
    AudioLoop();
  });
}

void Engine::RequestAbort() {
  abort_ = true;
  videoq_.Abort();
  audioq_.Abort();
  frames_.Abort();
  {
    std::lock_guard lock(cmdMu_);
  }
  cmdCv_.notify_all();
  {
    std::lock_guard lock(readMu_);
  }
  readCv_.notify_all();
  {
    std::lock_guard lock(seekMu_);
  }
  seekCv_.notify_all();
  stepper_.RequestAbort();
  std::shared_ptr<VideoSink> detached;
  {
    std::lock_guard lock(sinkMu_);
    detached.swap(sink_);
  }
  if (detached) detached->SetResizeNotifier(nullptr, nullptr);
  // No sound of this clip from here on; the clip queued behind it on the
  // device, if any, goes on.
  if (device_) sdl::Detach(device_, this);
}

void Engine::LetGoOfSound() {
  if (!device_ || soundLetGo_) return;
  soundLetGo_ = true;
  sdl::CloseOutput(device_, this);
}

void Engine::Join() {
  for (std::thread* t : {&readThread_, &controlThread_, &lengthThread_})
    if (t->joinable()) t->join();
  // The earlier-pictures thread was started by the control thread, which
  // has ended.
  stepper_.Join();
  // The read thread may have replaced these after a stream switch; it has
  // ended, so they are stable now.
  for (std::thread* t : {&videoThread_, &audioThread_})
    if (t->joinable()) t->join();
  if (device_) {
    if (!soundLetGo_) sdl::CloseOutput(device_, this);
    device_ = 0;
  }
  avcodec_free_context(&vctx_);
  avcodec_free_context(&actx_);
  {
    std::lock_guard lock(graphMu_);
    avfilter_graph_free(&vgraph_);
  }
  avfilter_graph_free(&agraph_);
  {
    std::lock_guard lock(shownMu_);
    FreeQueuedFrame(&lastShown_);
  }
  if (ic_) avformat_close_input(&ic_);
}

// ---- commands ----

void Engine::Wake() {
  {
    std::lock_guard lock(cmdMu_);
    cmd_.wake = true;
  }
  cmdCv_.notify_one();
}

void Engine::SetPaused(bool paused) {
  {
    std::lock_guard lock(cmdMu_);
    cmd_.pauseSet = true;
    cmd_.paused = paused;
  }
  cmdCv_.notify_one();
}

uint64_t Engine::Seek(int64_t ptsUs, bool keyframeOnly) {
  uint64_t id;
  {
    std::lock_guard lock(cmdMu_);
    id = ++nextSeekId_;
    // Whoever follows this clock stops at once: its readings are of the old
    // position until the first picture at the new one.
    if (leadAsked_) leadAsked_->BeginSeek();
    cmd_.seek = true;
    cmd_.seekUs = ptsUs;
    cmd_.seekKeyframeOnly = keyframeOnly;
    cmd_.seekId = id;
    // Steps asked before the seek and not yet taken up belong to the old
    // place: the control thread applies a batch's seek first, and would step
    // from the new one. Their request still ends (with no step), so that
    // whoever waits for it goes on.
    cmd_.steps = 0;
    int64_t clamped = std::max<int64_t>(0, ptsUs);
    if (const int64_t d = durationUs_.load(); d > 0) clamped = std::min(clamped, d);
    currentPosUs_ = clamped;
  }
  cmdCv_.notify_one();
  return id;
}

uint64_t Engine::StepPictures(int pictures) {
  uint64_t id;
  {
    std::lock_guard lock(cmdMu_);
    id = ++nextSeekId_;
    cmd_.pauseSet = true;
    cmd_.paused = true;
    cmd_.steps += pictures;
    cmd_.stepId = id;
  }
  cmdCv_.notify_one();
  return id;
}

bool Engine::WaitSeek(uint64_t id, int timeoutMs) {
  std::unique_lock lock(seekMu_);
  return seekCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return seekDoneId_ >= id || abort_.load(); }) &&
         seekDoneId_ >= id;
}

void Engine::TakeOver(bool play) {
  {
    std::lock_guard lock(cmdMu_);
    cmd_.takeOver = true;
    cmd_.takeOverPlay = play;
  }
  cmdCv_.notify_one();
}

bool Engine::SoundPassedOn() const { return device_ != 0 && !playingAhead_.load() && !sdl::Plays(device_, this); }

void Engine::SetSpeed(double speed) {
  {
    std::lock_guard lock(cmdMu_);
    cmd_.speedSet = true;
    cmd_.speed = speed;
  }
  cmdCv_.notify_one();
}

void Engine::SetSync(TSyncType sync) {
  {
    std::lock_guard lock(cmdMu_);
    cmd_.syncSet = true;
    cmd_.sync = sync;
  }
  cmdCv_.notify_one();
}

void Engine::SetClocks(std::shared_ptr<SharedClock> lead, std::shared_ptr<SharedClock> follow) {
  {
    std::lock_guard lock(cmdMu_);
    if (lead) lead->BeginSeek();
    leadAsked_ = lead;
    cmd_.clocksSet = true;
    cmd_.leadClock = std::move(lead);
    cmd_.followClock = std::move(follow);
  }
  cmdCv_.notify_one();
}

void Engine::SetFilters(const std::string& text, bool vflip) {
  {
    std::lock_guard lock(filterMu_);
    if (text == wantFilters_ && vflip == wantVflip_) return;
    wantFilters_ = text;
    wantVflip_ = vflip;
    ++filterVersion_;
  }
  // A paused picture would keep the old text until the next step or seek.
  {
    std::lock_guard lock(cmdMu_);
    cmd_.refilter = true;
  }
  cmdCv_.notify_one();
}

bool Engine::SwitchVideo(int index) {
  if (!IsStreamType(index, AVMEDIA_TYPE_VIDEO)) return false;
  {
    std::lock_guard lock(readMu_);
    if (index == videoIndex_ && switchVideo_ < 0) return true;
    switchVideo_ = index;
  }
  readCv_.notify_all();
  return true;
}

bool Engine::SwitchAudio(int index) {
  if (!device_ || !IsStreamType(index, AVMEDIA_TYPE_AUDIO)) return false;
  {
    std::lock_guard lock(readMu_);
    if (index == audioIndex_ && switchAudio_ < 0) return true;
    switchAudio_ = index;
  }
  readCv_.notify_all();
  return true;
}

void Engine::LockAudio() {
  if (device_) SDL_LockAudioDevice(device_);
}

void Engine::UnlockAudio() {
  if (device_) SDL_UnlockAudioDevice(device_);
}

// ---- control thread ----

void Engine::ControlLoop() {
  double waitSec = 0;
  for (;;) {
    Commands c;
    {
      std::unique_lock lock(cmdMu_);
      const auto pending = [&] {
        return abort_.load() || cmd_.pauseSet || cmd_.seek || cmd_.speedSet || cmd_.syncSet || cmd_.refresh ||
               cmd_.refilter || cmd_.wake || cmd_.stepId || cmd_.clocksSet || cmd_.takeOver;
      };
      if (waitSec > 0 && !pending())
        cmdCv_.wait_for(lock, std::chrono::duration<double>(waitSec), pending);
      if (abort_) break;
      c = cmd_;
      cmd_ = Commands{};
      // Taken with the commands: every seek counted in the epoch is in `c`
      // (or applied before), so what is published from here on is current.
      if (c.clocksSet) leadClock_ = c.leadClock;
      if (leadClock_) publishEpoch_ = leadClock_->Epoch();
    }
    const double now = NowSec();
    Apply(c, now);
    aheadWanted_ = !paused_ || stepper_.stepsPending > 0;
    waitSec = Step(NowSec());
    waitSec = std::min(waitSec, EarlierDueIn(NowSec()));
  }
}

void Engine::Apply(const Commands& c, double now) {
  if (c.clocksSet) {
    followClock_ = c.followClock;
    followingNow_ = followClock_ != nullptr;
  }
  if (c.speedSet && c.speed > 0) {
    speed_ = c.speed;
    speedNow_ = speed_;
    extclk_.SetSpeed(speed_, now);
    audclk_.SetSpeed(speed_, now);
  }
  if (c.syncSet) {
    sync_ = c.sync;
    syncNow_ = c.sync;
  }
  if (c.seek) StartSeek(c.seekUs, c.seekKeyframeOnly, c.seekId, now);
  if (c.takeOver) TakeOverNow(c.takeOverPlay, now);
  if (c.pauseSet && c.paused != paused_) SetPausedNow(c.paused, now);
  if (c.stepId) {
    if (c.steps < 0) {
      StepBack(-c.steps, c.stepId, now);
    } else {
      stepper_.stepsPending += c.steps;
      stepper_.stepIdInFlight = c.stepId;
      if (stepper_.stepsPending <= 0 || !hasVideo_) {
        stepper_.stepsPending = 0;
        stepper_.FinishStep();
      }
    }
  }
  if (c.refilter) RefilterShown();
  if (c.refresh) Redraw();
  if (paused_ && hasVideo_) RetryBackStep(now);
}

void Engine::StartSeek(int64_t targetUs, bool keyframeOnly, uint64_t id, double now) {
  int64_t target = std::max<int64_t>(0, targetUs);
  if (const int64_t d = durationUs_.load(); d > 0) target = std::min(target, d);
  // Flushing here (not in the read thread) lets the next Step drop every
  // stale picture at once. The new serials and the request appear to the
  // read thread together (it takes both under readMu_): had it seen the
  // request with the old serials, the keyframe it reads first after seeking
  // would carry the old serial and be refused, and the seek would show the
  // keyframe after instead; had it seen a new serial without the request,
  // a packet of the old position would pass as the new position's first.
  int serial;
  {
    std::lock_guard lock(readMu_);
    serial = videoq_.Flush(target, keyframeOnly);
    audioq_.Flush(target, keyframeOnly);
    readSeek_ = true;
    readSeekUs_ = target;
  }
  frames_.Wake();
  readCv_.notify_all();
  SetPositionUnlessSought(target);
  playingSerial_ = -1;
  lateByUs_ = 0;
  if (id) seekIdInFlight_ = id;
  // The pictures kept for steps, and the steps asked before the seek, belong
  // to the old position (let go once the reader is on its way).
  stepper_.OnSeek(serial, now);
  if (leadClock_) publishEpoch_ = leadClock_->BeginSeek();
  KeepReadyBuffers();
  audclk_.Invalidate();
  audclk_.SetSpeed(speed_, now);
}

void Engine::SetPausedNow(bool paused, double now) {
  paused_ = paused;
  pausedNow_ = paused;
  playingSerial_ = -1;
  lateByUs_ = 0;
  // Pictures are kept for steps only while paused: playing needs none.
  stepper_.Cache().SetWanted(paused_);
  KeepReadyBuffers();
  if (paused_) {
    KeepShownPicture();
    stepper_.lookingSince = now;
  } else {
    stepper_.DropPendingBack();
  }
  extclk_.SetPaused(paused_, now);
  audclk_.SetPaused(paused_, now);
  if (shownSerial_ == (hasVideo_ ? videoq_.Serial() : audioq_.Serial())) PublishClock(MasterClock(now), now);
  if (device_) sdl::PauseOutput(device_, this, paused_);
  if (!paused_ && stepper_.steppedAhead && lastShown_.frame) {
    // The sound stayed where the steps began (and the decoder may be ahead
    // after steps back from the cache): both go on from the picture on
    // screen.
    StartSeek(lastShown_.ptsUs, false, 0, now);
    return;
  }
  const int serial = hasVideo_ ? videoq_.Serial() : audioq_.Serial();
  if (!paused_ && endedSerial_ == serial) events_.ended();  // resumed at the end: still the end
}

void Engine::TakeOverNow(bool play, double now) {
  // The sound began on the device of the clip before, the moment that one's
  // ran out, while this engine still waited: both clocks start where the
  // sound is now (the first picture is on screen already; the next ones are
  // timed from the sound, as always).
  const bool ahead = playingAhead_.exchange(false);
  if (ahead && audclk_.Valid() && audclk_.Serial() == audioq_.Serial()) {
    const double soundSec = audclk_.Running(now);
    audclk_.Set(soundSec, now, audclk_.Serial());
    extclk_.Set(soundSec, now, extclk_.Serial());
  }
  if (play == paused_)
    SetPausedNow(!play, now);
  else if (device_)
    sdl::PauseOutput(device_, this, paused_);  // its sound may have begun: it stops or plays on with the engine
}

bool Engine::AudioClockUsable(double now) const {
  return device_ != 0 && !silentDriver_ && audclk_.Valid() && audclk_.Serial() == audioq_.Serial() &&
         now - audclk_.LastSetWall() < 0.3;
}

double Engine::MasterClock(double now) {
  double m;
  if (followClock_ && followClock_->Read(now, &m)) {
    // The other player's clock; the own one carries on from here when that
    // one stops (its clip ended, or it is seeking).
    m += static_cast<double>(followOffsetUs_.load()) / 1e6;
    extclk_.Set(m, now, extclk_.Serial());
  } else if (sync_ == stAudio && !followClock_ && AudioClockUsable(now)) {
    m = audclk_.Get(now);
    extclk_.Set(m, now, audclk_.Serial());  // the wall clock carries on from here if the sound stops
  } else {
    m = extclk_.Get(now);
  }
  // With pictures, playing: published as each picture is shown (Step).
  if (!hasVideo_ || paused_) PublishClock(m, now);
  return m;
}

void Engine::PublishClock(double pts, double now) {
  if (leadClock_) leadClock_->Publish(publishEpoch_, pts, now, speed_, paused_);
}

void Engine::ReportPosition(double now, bool force) {
  if (!force && now - lastReport_ < kReportEverySec) return;
  lastReport_ = now;
  events_.position(currentPosUs_.load());
}

void Engine::SeekDone() {
  if (!seekIdInFlight_) return;
  {
    std::lock_guard lock(seekMu_);
    seekDoneId_ = std::max(seekDoneId_, seekIdInFlight_);
  }
  seekIdInFlight_ = 0;
  seekCv_.notify_all();
}

void Engine::KeepReadyBuffers() {
  const int serial = hasVideo_ ? videoq_.Serial() : audioq_.Serial();
  pictureBuffers_.SetKeepReady(endedSerial_ == serial ? 0 : paused_ ? kReadyPaused : kReadyPlaying);
}

void Engine::ReachEnd(int serial) {
  endedSerial_ = serial;
  KeepReadyBuffers();
  playingSerial_ = -1;
  SeekDone();
  events_.position(currentPosUs_.load());
  events_.ended();
}

void Engine::SetPositionUnlessSought(int64_t us) {
  // A seek asked since the control thread took up its commands has set the
  // position already, and the control thread may be this late with an
  // earlier one: the window adds its seek keys' seconds to the position.
  std::lock_guard lock(cmdMu_);
  if (!cmd_.seek) currentPosUs_ = us;
}

double Engine::Step(double now) {
  if (!hasVideo_) return AudioOnlyStep(now);
  const int serial = videoq_.Serial();
  QueuedFrame f;
  while (frames_.Peek(&f) && f.serial != serial) frames_.Pop();
  if (stepper_.stepsPending > 0 && shownSerial_ == serial && StepForwardCached(now)) return 0;
  if (!frames_.Peek(&f)) {
    if (videoFinished_.load() == serial && endedSerial_ != serial) {
      if (shownSerial_ != serial) {  // a seek past the last picture: the last one stays
        shownSerial_ = serial;
        SeekDone();
        // Steps back asked meanwhile go on from the end (the picture on
        // screen is of the place before the seek).
        if (stepper_.pendingBackSteps > 0) {
          const int pictures = std::exchange(stepper_.pendingBackSteps, 0);
          StepBackBySeek(pictures, currentPosUs_.load(), std::exchange(stepper_.pendingBackId, 0), now);
          return 0;
        }
      }
      if (stepper_.stepsPending > 0) {  // a step past the last picture: it stays
        stepper_.stepsPending = 0;
        stepper_.FinishStep();
      }
      const bool soundDone = !hasAudio_ || (audioFinished_.load() == audioq_.Serial() && ring_.Empty());
      // The last picture keeps the screen for its own time, as every other
      // one does: a clip that follows at once comes after it, not over it.
      const double leftSec = lastShown_.frame && lastShown_.serial == serial
                                 ? (lastShown_.ptsUs + lastShown_.durationUs) / 1e6 - MasterClock(now)
                                 : 0;
      // The window hears of the end on its own thread and needs a few
      // milliseconds to hand over to a clip opened ahead: the end is told
      // that much before the last picture's time is over, so that the next
      // clip's first picture comes when a picture of this one would have.
      const double leftWallSec = leftSec / speed_ - kEndNoticeSec;
      if (!paused_ && soundDone && leftWallSec <= 0) ReachEnd(serial);
      // Waiting for the last picture's time: woken when it is over.
      if (!paused_ && soundDone && leftWallSec > 0) return std::clamp(leftWallSec, 0.001, 0.01);
    }
    if (!paused_ && endedSerial_ != serial) ReportPosition(now, false);
    return paused_ ? 0.25 : 0.01;
  }
  if (shownSerial_ != serial) {
    // The first picture after opening, a seek or a stream switch is shown at
    // once, paused or not, and the clocks start from it.
    frames_.Pop(&f);
    ShowFromQueue(f);
    shownSerial_ = serial;
    extclk_.Set(f.ptsUs / 1e6, now, serial);
    PublishClock(f.ptsUs / 1e6, now);
    SeekDone();
    ReportPosition(now, true);
    // Steps back asked while the seek was under way go on from here.
    if (paused_) RetryBackStep(now);
    return 0;
  }
  if (stepper_.stepsPending > 0 && StepForward(now)) return 0;
  if (paused_ || endedSerial_ == serial) return 0.25;
  const double master = MasterClock(now);
  clockPtsSec_ = master;
  clockAtSec_ = now;
  playingSerial_ = serial;
  // A picture takes a while to reach the panel (scaled and copied): it is
  // begun that much before its time, so that it is there when it is due.
  const double due = master + presentSec_ * speed_;
  if (f.ptsUs / 1e6 > due) {
    ReportPosition(now, false);
    return std::min((f.ptsUs / 1e6 - due) / speed_, kReportEverySec);
  }
  // Due: a picture whose successor is due too is dropped (late decoding).
  QueuedFrame next;
  while (frames_.Peek(&next, 1) && next.serial == serial && next.ptsUs / 1e6 <= due) frames_.Pop();
  frames_.Pop(&f);
  latePtsUs_ = f.ptsUs;
  lateByUs_ = static_cast<int64_t>((due - f.ptsUs / 1e6) * 1e6);
  // Whoever follows shows the picture of the time this one shows, from when
  // it is on the panel: when the decoder is behind the clock, the other
  // camera waits with it rather than running ahead.
  PublishClock(f.ptsUs / 1e6, now + presentSec_);
  const double presentFrom = NowSec();
  ShowFromQueue(f);
  presentSec_ += (std::min(NowSec() - presentFrom, kMaxPresentSec) - presentSec_) * 0.1;
  ReportPosition(now, false);
  return 0;
}

double Engine::AudioOnlyStep(double now) {
  const int serial = audioq_.Serial();
  if (shownSerial_ != serial) {
    shownSerial_ = serial;
    extclk_.Set(currentPosUs_.load() / 1e6, now, serial);
    SeekDone();
    ReportPosition(now, true);
  }
  if (paused_ || endedSerial_ == serial) return 0.25;
  const double m = MasterClock(now);
  SetPositionUnlessSought(std::max<int64_t>(0, static_cast<int64_t>(m * 1e6)));
  if (audioFinished_.load() == serial && ring_.Empty()) {
    ReachEnd(serial);
    return 0.25;
  }
  ReportPosition(now, false);
  return kReportEverySec;
}

}  // namespace brivan::media
