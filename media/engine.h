// The engine behind one TFFPlayer (internal to media/). Threads, as in ffplay:
//   read     demuxes packets into the video and audio packet queues, seeks,
//            switches streams, notices a file that disappeared;
//   video    decodes (dropping what lies before a seek target), runs the
//            filter chain, queues pictures;
//   audio    decodes, changes tempo and format through libavfilter, feeds the
//            sound ring;
//   control  takes the commands, keeps the clocks, shows each picture when
//            its time comes, reports position and end;
//   length   (only for a clip without a packet index, such as an AVI cut by a
//            power loss) reads the packets once to learn the clip's length;
//   earlier  (only while paused) decodes, with a reader
//            and a decoder of its own, the pictures before those kept for
//            steps back, so that a step back over a keyframe finds them
//            (the frame stepper's, frame_stepper.h);
// plus SDL's audio callback, which drains the sound ring into the device.
// Commands from the main thread set fields under cmdMu_ and wake the control
// thread, which copies and clears them, then acts. Events leave through the
// EngineEvents functions, which must only post (never block).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include "media/ff_decoder.h"
#include "media/ff_player.h"
#include "media/frame_stepper.h"
#include "media/picture.h"
#include "media/picture_buffers.h"
#include "media/queues.h"
#include "media/shared_clock.h"
#include "media/shown_picture.h"
#include "media/video_sink.h"

extern "C" {
#include <libavutil/rational.h>
struct AVFormatContext;
struct AVCodecContext;
struct AVFilterGraph;
struct AVFilterContext;
}

namespace brivan::media {

// The player's audio hook, shared with the audio callback. `fn` and `sender`
// change only while the callback cannot run (the device is locked or none
// is open).
class AudioHookSlot {
 public:
  std::atomic<bool> on{false};
  AudioHookFn fn;
  QObject* sender = nullptr;
};

struct EngineSettings {
  std::string file;
  int videoNumber = -1;  // the n-th picture stream (from 0); -1: the one FFmpeg finds best
  std::shared_ptr<VideoSink> sink;
  bool startPaused = false;
  // Where decoding begins (0: the clip's start). The reader starts from the
  // keyframe before it and the picture there, as an exact seek finds it, is
  // the first one shown.
  int64_t startUs = 0;
  bool disableAudio = false;
  std::string audioDevice;
  int volume = 128;
  bool mute = false;
  double speed = 1.0;
  TSyncType sync = stAudio;
  std::string filters;
  bool vflip = false;
  std::shared_ptr<AudioHookSlot> hook;
  // The sound device of the clip this one follows in a trip (0: none): its
  // sound queues there and goes on the moment that clip's sound is over.
  SDL_AudioDeviceID followDevice = 0;
};

// Called on engine threads; each must only hand the news on.
// Why an engine stopped reading a clip before its end.
enum class EngineFailure {
  kFileGone,    // the file was deleted, moved or replaced (or its card pulled)
  kReadFailed,  // the file is there but cannot be read any more (detail: the system's words)
};

struct EngineEvents {
  std::function<void(int64_t ptsUs)> position;
  std::function<void()> ended;
  std::function<void(int64_t durationUs)> duration;  // the length read from the data
  std::function<void(EngineFailure failure, const std::string& detail)> failed;
  std::function<void(const std::string& filters, const std::string& reason)> filterError;
};

struct OpenInfo {
  TOpenResult result = orOk;  // orNoPicture also when only the sound plays
  int64_t durationUs = 0;
  bool indexed = false;
  int width = 0;
  int height = 0;
  int videoStream = -1;
  int audioStream = -1;
  std::string format;
  std::vector<StreamInfo> streams;
};

// Where a decoder thread stands: the serial it decodes and what that serial's
// seek asks it to drop.
struct DecodeSerial {
  int serial = -1;
  int64_t dropBeforeUs = INT64_MIN;  // the seek target; INT64_MIN: nothing to drop
  bool keyframeOnly = false;         // the seek shows the keyframe, not the target
};

// Whether a packet from a queue is the empty one that asks a decoder to drain.
bool IsDrainPacket(const AVPacket* pkt);
// After a clip's engine has ended: the decoders and queues of a full-size
// clip free megabytes at once, which the C library keeps for later unless
// asked to give them back. Any thread but the main one (it takes a moment).
void ReturnFreedMemory();
// A decoded frame's time in microseconds from the clip's start, `fallbackUs`
// when it carries none.
int64_t FramePtsUs(const AVFrame* frame, AVRational tb, int64_t startUs, int64_t fallbackUs);

class Engine {
 public:
  Engine(EngineSettings settings, EngineEvents events);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Main thread. Opens the file, the decoders and the sound device; false
  // with `error` when there is nothing to play.
  bool Open(OpenInfo* info, std::string* error);
  void Start();  // main thread, once
  // Main thread: a clip opened ahead takes over from the one before, playing
  // or paused. Its sound may have begun already (queued on that clip's
  // device, see EngineSettings::followDevice): the clocks then start where
  // that sound is, and the pictures follow it.
  void TakeOver(bool play);
  // Any thread: this clip's sound is over and its device plays the clip
  // queued behind it.
  bool SoundPassedOn() const;
  SDL_AudioDeviceID AudioDevice() const { return device_; }
  bool Started() const { return started_; }
  // Any thread: asks every thread to end and detaches the sink (no picture is
  // drawn after it returns). Does not wait for the threads.
  void RequestAbort();
  // Main thread, after RequestAbort: the sound device goes back at once for
  // the next opening to take over (Join would do it once every thread has
  // ended). The engine's threads may still run; nothing they do reaches the
  // device any more.
  void LetGoOfSound();
  // Waits for the threads and frees everything. After RequestAbort.
  void Join();

  // Commands (main thread).
  void SetPaused(bool paused);
  uint64_t Seek(int64_t ptsUs, bool keyframeOnly);
  // Pauses and steps `pictures` forward (> 0) or back (< 0) from the picture
  // on screen: from the step cache when it holds the picture, else (back) an
  // exact seek to just before the shown picture.
  // WaitSeek(id) returns once the step's picture is shown.
  uint64_t StepPictures(int pictures);
  bool WaitSeek(uint64_t id, int timeoutMs);
  void SetSpeed(double speed);
  void SetSync(TSyncType sync);
  // The clock this engine publishes (the one another player may follow), and
  // the one its pictures follow instead of its own (null: its own). Taking
  // them is like a seek: whoever follows `lead` waits for its next reading.
  void SetClocks(std::shared_ptr<SharedClock> lead, std::shared_ptr<SharedClock> follow);
  // Where this engine's pictures stand against the followed clock: picture
  // time = followed time + offset (a rear camera whose file began later).
  void SetFollowOffsetUs(int64_t offsetUs) { followOffsetUs_.store(offsetUs); }
  void SetVolume(int volume) { volume_.store(volume); }
  void SetMute(bool mute) { mute_.store(mute); }
  void SetFilters(const std::string& text, bool vflip);
  int SendFilterCommand(const std::string& target, const std::string& cmd, const std::string& arg, int flags,
                        std::string* response);
  bool SwitchVideo(int index);
  bool SwitchAudio(int index);
  void LockAudio();
  void UnlockAudio();

  // Any thread: the picture on screen as decoded (empty before the first).
  ShownPicture GrabShown();
  // Any thread: steps back that had to seek (the pictures were not kept),
  // and the pictures kept for steps now.
  uint64_t StepBackSeeks() const { return stepper_.stepBackSeeks.load(); }
  size_t KeptPictures() const { return stepper_.Cache().Size(); }
  // Any thread: the pictures the video decoder has given so far, and the
  // time it spent decoding them.
  uint64_t PicturesDecoded() const { return picturesDecoded_.load(); }
  double DecodeSeconds() const { return decodeNs_.load() / 1e9; }

  int64_t CurrentPosUs() const { return currentPosUs_.load(); }
  // The control thread has taken a pause: no picture is presented until play.
  bool PausedNow() const { return pausedNow_.load(); }
  int64_t DurationUs() const { return durationUs_.load(); }
  int64_t AudioLatencyUs() const { return static_cast<int64_t>(latencySec_ * 1e6); }
  bool AudioActive() const { return device_ != 0 && !silentDriver_; }
  bool IsStreamType(int index, int mediaType) const;

  static std::atomic<int> runningThreads;

 private:
  struct Commands {
    bool pauseSet = false;
    bool paused = false;
    bool seek = false;
    int64_t seekUs = 0;
    bool seekKeyframeOnly = false;
    uint64_t seekId = 0;
    bool speedSet = false;
    double speed = 1.0;
    bool syncSet = false;
    TSyncType sync = stAudio;
    int steps = 0;  // pictures to step: forward > 0, back < 0
    uint64_t stepId = 0;
    bool clocksSet = false;
    std::shared_ptr<SharedClock> leadClock, followClock;
    bool refresh = false;  // draw the shown picture again (the area changed)
    bool refilter = false;  // the filter text changed: the shown picture through the new one
    bool wake = false;     // a picture arrived, or a decoder finished
    bool takeOver = false;  // a clip opened ahead takes over (TakeOver)
    bool takeOverPlay = false;
  };

  // control thread
  void ControlLoop();
  void Apply(const Commands& c, double now);
  void StartSeek(int64_t targetUs, bool keyframeOnly, uint64_t id, double now);
  // The position, unless a newer seek is waiting (it set the position).
  void SetPositionUnlessSought(int64_t us);
  void SetPausedNow(bool paused, double now);
  void TakeOverNow(bool play, double now);
  void StepBack(int pictures, uint64_t id, double now);
  bool StepForward(double now);
  // Frame steps answered from the step cache (engine_step.cpp).
  bool StepBackCached(int pictures, uint64_t id, double now);
  bool StepForwardCached(double now);
  void ShowCached(CachedPicture p, double now);
  void ShowFromQueue(QueuedFrame f);
  void KeepShownPicture();
  void WantEarlierPictures();
  // When the earlier pictures are asked for (seconds from now; 0: now or
  // nothing to ask).
  double EarlierDueIn(double now);
  void RetryBackStep(double now);
  // A step back of `pictures` from the picture at `fromUs`, by an exact seek.
  void StepBackBySeek(int pictures, int64_t fromUs, uint64_t id, double now);
  // Any thread: WaitSeek(id) returns from now on.
  void SignalDone(uint64_t id);
  double Step(double now);
  double AudioOnlyStep(double now);
  // Takes `f` on screen (filtered again first if the text changed since it
  // was made: `f` then holds the new pictures, which lastShown_ owns).
  void Show(QueuedFrame& f);
  void Redraw();
  // The picture on screen through the filter text as it is now, drawn again
  // (paused, the user sees the change at once). Nothing while a seek or a
  // step is under way: its picture comes through the new text anyway.
  void RefilterShown();
  // `f` filtered again from its decoded picture when the text changed since
  // it was made; false (f untouched) when there was nothing to do or the
  // chain gave no picture.
  bool Refilter(QueuedFrame* f);
  void ReachEnd(int serial);
  // How many let-go picture buffers wait for the next pictures: more while
  // paused, a few while playing, none once the clip has ended (nothing is
  // decoded until a seek).
  void KeepReadyBuffers();
  void SeekDone();
  double MasterClock(double now);
  // Tells whoever follows this engine where its clock stands now: with
  // pictures, the time of the picture on screen, running on from it.
  void PublishClock(double pts, double now);
  bool AudioClockUsable(double now) const;
  void ReportPosition(double now, bool force);
  // read thread
  void ReadLoop();
  bool QueuesFull() const;
  void DoSeek(int64_t targetUs);
  void DoSwitch(int index, bool video);
  bool FileStillThere() const;
  // length thread
  void LengthScan();
  // The decoder threads' common start of a turn: the next packet of the
  // queue's current serial (packets of a flushed serial are dropped). When a
  // new serial begins, the decoder is flushed and `at` takes the serial's
  // seek target. -1: aborted; 0: the same serial; 1: a new serial began.
  int NextPacket(PacketQueue& q, AVCodecContext* ctx, AVPacket* pkt, DecodeSerial* at);
  // video decoder thread
  void VideoLoop();
  void OutputPicture(AVFrame* frame, int64_t ptsUs, int64_t durUs, int serial);
  // Whether a picture ending at `endUs` of `serial` is due no more: playing,
  // the clock past its end, and more packets to decode.
  bool LateToShow(int64_t endUs, int serial) const;
  void HoldAhead(int serial);
  // `frame` through the filter chain (none: a new reference as it is); each
  // picture out carries the text's version it was made with.
  // Video or control thread.
  void FilterPicture(AVFrame* frame, int64_t ptsUs, int64_t durUs, int serial, std::vector<QueuedFrame>* out);
  bool RebuildVideoFilters(const AVFrame* frame);
  // audio decoder thread
  void AudioLoop();
  void FeedAudio(AVFrame* frame, int serial, bool flush);
  bool RebuildAudioFilters(const AVFrame* frame, double speed);
  void WriteSound(const AVFrame* out, int serial);
  // SDL audio callback (through sdl_audio's relay, an sdl::FillFn): fills
  // from byte `from` on and answers where this clip's sound ended.
  static int AudioCallback(void* self, Uint8* stream, int len, int from);
  int FillAudio(Uint8* stream, int len, int from);

  bool OpenDecoder(int index, AVCodecContext** ctx, std::string* error);
  void StartVideoThread();
  void StartAudioThread();
  void Wake();
  int64_t ToUs(int64_t ts, int streamIndex) const;

  // Fixed after Open (read by every thread).
  const EngineSettings settings_;
  const EngineEvents events_;
  int64_t startUs_ = 0;
  bool scanLength_ = false;  // no packet index: the length thread runs
  unsigned long fileDev_ = 0;
  unsigned long fileIno_ = 0;
  SDL_AudioDeviceID device_ = 0;
  int devRate_ = 0;
  int devChannels_ = 0;
  double latencySec_ = 0;  // from a callback's fill until its first sample is heard
  bool silentDriver_ = false;
  bool soundLetGo_ = false;  // main thread (LetGoOfSound), read by Join after it: the device is closed already
  bool hasVideo_ = false;  // a picture stream is played (switches keep it so)
  bool ownIndex_ = false;  // set at open: the file carries its packets' index (its keyframes are told)
  bool hasAudio_ = false;  // a sound stream goes to a device

  // Stream choice: written by the read thread (and Open) under readMu_;
  // the decoder threads read their own copy.
  AVFormatContext* ic_ = nullptr;  // read thread (Open before it starts)
  int videoIndex_ = -1;            // guarded by readMu_
  int audioIndex_ = -1;            // guarded by readMu_
  AVCodecContext* vctx_ = nullptr;  // video thread (read thread swaps it while that thread is stopped)
  AVCodecContext* actx_ = nullptr;  // audio thread (likewise)
  int64_t frameDurUs_ = 33333;      // video thread
  int videoTbNum_ = 1, videoTbDen_ = 1;  // video thread

  // Threads: started by Start (main thread) or the read thread (switches).
  std::thread readThread_, videoThread_, audioThread_, controlThread_, lengthThread_;
  std::atomic<bool> abort_{false};
  bool started_ = false;  // main thread

  // Queues and clocks (thread-safe objects).
  PacketQueue videoq_, audioq_;
  FrameQueue frames_{3};
  Clock audclk_, extclk_;
  AudioRing ring_;
  std::atomic<int> videoFinished_{-1};  // serial the video decoder drained (video thread)
  std::atomic<int> audioFinished_{-1};  // likewise for audio (audio thread)
  std::atomic<int64_t> currentPosUs_{0};  // Seek writes it under cmdMu_; the control thread through SetPositionUnlessSought
  // The clip's length: set by Open, replaced by the length thread's finding.
  std::atomic<int64_t> durationUs_{0};
  // How late the control thread showed its last picture, and which: the video
  // thread skips to the next keyframe when the pictures fall far behind.
  std::atomic<int64_t> lateByUs_{0};
  std::atomic<int64_t> latePtsUs_{0};
  // The clock as the control thread last read it while playing serial
  // `playingSerial_` (-1: paused, seeking or ended), for the video thread to
  // tell a picture that comes too late to be worth showing. Written by the
  // control thread; a torn read is off by a moment, which is harmless.
  std::atomic<int> playingSerial_{-1};
  std::atomic<double> clockPtsSec_{0};
  std::atomic<double> clockAtSec_{0};
  // Paused: the control thread's (the video thread reads it).
  std::atomic<bool> pausedNow_{false};
  // Whether the pictures after the one on screen are wanted now (playing, or
  // a step forward pending): the control thread's. Paused after a seek, the
  // video thread holds back decoding ahead while they are not.
  std::atomic<bool> aheadWanted_{false};
  // Serial of the video queue whose end of file the read thread has queued
  // (read thread writes, video thread reads): the pictures left in the queue
  // are the clip's last, with no keyframe after them to catch up at.
  std::atomic<int> videoEndQueuedSerial_{-1};
  std::atomic<double> speedNow_{1.0};   // written by the control thread
  std::atomic<int> syncNow_{stAudio};   // written by the control thread
  std::atomic<bool> followingNow_{false};  // written by the control thread: another player's clock leads
  std::atomic<int> volume_{128};
  std::atomic<bool> mute_{false};

  // Commands: guarded by cmdMu_.
  std::mutex cmdMu_;
  std::condition_variable cmdCv_;
  Commands cmd_;
  uint64_t nextSeekId_ = 0;  // guarded by cmdMu_
  // The published clock as last handed over (guarded by cmdMu_): a seek
  // asked on the main thread makes its readings stale at once.
  std::shared_ptr<SharedClock> leadAsked_;

  // Seek completion: guarded by seekMu_.
  std::mutex seekMu_;
  std::condition_variable seekCv_;
  uint64_t seekDoneId_ = 0;

  // Requests for the read thread: guarded by readMu_.
  std::mutex readMu_;
  std::condition_variable readCv_;
  bool readSeek_ = false;
  int64_t readSeekUs_ = 0;
  int switchVideo_ = -1;
  int switchAudio_ = -1;

  // Sink: guarded by sinkMu_ (the control thread draws under it).
  std::mutex sinkMu_;
  std::shared_ptr<VideoSink> sink_;

  // Control thread only.
  PictureConverter converter_;
  bool paused_ = false;
  double speed_ = 1.0;
  TSyncType sync_ = stAudio;
  std::shared_ptr<SharedClock> leadClock_;    // published here (null: none)
  std::shared_ptr<SharedClock> followClock_;  // followed (null: own clock)
  std::atomic<int64_t> followOffsetUs_{0};    // any thread writes, the control thread reads
  uint64_t publishEpoch_ = 0;                 // leadClock_'s epoch as of the commands taken
  double presentSec_ = 0;                     // how long a picture takes to reach the panel (smoothed)
  int shownSerial_ = -1;
  int endedSerial_ = -1;
  // The picture on screen: the control thread's, which replaces it under
  // shownMu_; other threads read it only under shownMu_ (GrabShown).
  std::mutex shownMu_;
  QueuedFrame lastShown_;
  uint64_t seekIdInFlight_ = 0;
  double lastReport_ = 0;

  // The memory the video decoders (the playing one and the earlier-pictures
  // one) decode into: the cache keeps their pictures without copying them.
  // Thread-safe. Paused, more let-go buffers wait for the next pictures: a
  // seek lets go of the pictures kept for the last one and keeps as many
  // again, and mapping them anew would cost it a few milliseconds.
  static constexpr size_t kReadyPlaying = 4;
  static constexpr size_t kReadyPaused = 12;
  PictureBuffers pictureBuffers_{kReadyPlaying};
  std::atomic<uint64_t> picturesDecoded_{0};  // written by the video decoder thread
  std::atomic<uint64_t> decodeNs_{0};         // likewise
  // Frame steps: the pictures kept for them (thread-safe), the steps under
  // way (the control thread's) and the earlier-pictures thread; each of its
  // fields says whose it is. After pictureBuffers_: the pictures it keeps
  // are let go before those buffers.
  FrameStepper stepper_;

  // Video filters: the wanted text under filterMu_; the chain in use is
  // built and used under graphMu_ (by the video thread, by the control
  // thread for a cached picture, and by SendFilterCommand).
  std::mutex filterMu_;
  std::string wantFilters_;
  bool wantVflip_ = false;
  std::atomic<uint64_t> filterVersion_{0};
  std::mutex graphMu_;
  AVFilterGraph* vgraph_ = nullptr;       // guarded by graphMu_
  AVFilterContext* vsrc_ = nullptr;       // guarded by graphMu_
  AVFilterContext* vsink_ = nullptr;      // guarded by graphMu_
  uint64_t graphVersion_ = ~0ull;         // guarded by graphMu_
  int graphW_ = 0, graphH_ = 0, graphFormat_ = -1;  // guarded by graphMu_

  // Audio filters: audio thread only.
  AVFilterGraph* agraph_ = nullptr;
  AVFilterContext* asrc_ = nullptr;
  AVFilterContext* asink_ = nullptr;
  double agraphSpeed_ = 0;
  int agraphRate_ = 0, agraphFormat_ = -1, agraphChannels_ = 0;
  int64_t soundBaseUs_ = 0;    // media time of the first sample out of the chain
  int64_t soundFramesOut_ = 0;
  int64_t tempoLeadUs_ = 0;    // how far the tempo change's sound runs ahead of its count

  // Audio callback only.
  int readOffset_ = 0;  // sample frames of the current block already played
  int playedSerial_ = -1;    // the serial of the last sound played
  int64_t playedEndUs_ = 0;  // where that sound ended in the clip
  // The sound queues behind another clip's on its device and may play before
  // this engine takes over (then it does not follow a clock: it is the
  // clock). Set by Open; the control thread clears it at the take-over.
  std::atomic<bool> playingAhead_{false};
};

}  // namespace brivan::media
