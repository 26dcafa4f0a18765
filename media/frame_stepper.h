// The frame-step machinery of one engine, in one object: the pictures kept
// for steps (the step cache), the state of the steps under way, and the
// earlier-pictures thread, which reads with a reader and a decoder of its own
// the group of pictures before those kept, so that a step back over a
// keyframe finds its picture waiting. The engine's control thread drives the
// steps (engine_step.cpp); a seek lets everything of the old position go in
// one call (OnSeek).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/picture_buffers.h"
#include "media/step_cache.h"

extern "C" {
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
}

namespace brivan::media {

class FrameStepper {
 public:
  // What the stepper asks of its engine, from any of its threads.
  struct Host {
    std::function<void(uint64_t id)> done;  // a step's waiter is told it is over
    std::function<void()> wake;             // the control thread looks again (earlier pictures came)
    std::function<int()> videoIndex;        // the picture stream played now (-1: none)
  };

  // `buffers`: the memory the engine's video decoders decode into; it
  // outlives the stepper.
  FrameStepper(PictureBuffers& buffers, Host host);
  ~FrameStepper();  // RequestAbort and Join
  FrameStepper(const FrameStepper&) = delete;
  FrameStepper& operator=(const FrameStepper&) = delete;

  // Main thread, once the clip is open and before any engine thread starts:
  // where the earlier pictures are read from.
  void SetSource(std::string file, int64_t startUs, bool ownIndex);
  // Any thread: the earlier-pictures thread ends soon. Does not wait.
  void RequestAbort();
  // After RequestAbort, once the control thread has ended (it starts the
  // earlier-pictures thread): waits for that thread and lets every kept
  // picture go.
  void Join();

  // Thread-safe: the video thread adds an exact seek's pictures before its
  // target, the earlier-pictures thread the group before them, the control
  // thread the pictures it shows while paused.
  StepCache& Cache() { return cache_; }
  const StepCache& Cache() const { return cache_; }
  // A decoded picture to keep in the step cache: a new reference to the
  // decoder's picture when it lies in the engine's picture buffers, else a
  // copy. Null when nothing is kept (playing). Any engine thread.
  AVFrame* KeepPicture(const AVFrame* frame);
  // How many pictures one run of decoding may hold before it reaches the
  // cache: no more than the cache keeps, or a group of 1080p pictures would
  // cost its whole size for a moment before most are let go.
  size_t RunLimit() const;

  // ---- control thread ----

  // A seek: the pictures kept belong to the old position (let go, those of
  // serials before `serial`), and so do the steps asked before it, either
  // way (their waiters are told). The look at a picture starts again.
  void OnSeek(int serial, double now);
  // The step under way is over (shown, or dropped): its waiter is told.
  void FinishStep();
  // A step back waiting for earlier pictures is given up (its waiter is told).
  void DropPendingBack();
  // Asks the earlier-pictures thread for the pictures before the picture on
  // screen at `shownUs` when the cache holds fewer than a group of them
  // (none before the clip's first picture; nothing asked twice).
  void WantEarlier(int64_t shownUs);
  // Whether the pictures before `beforeUs` are asked or being read now.
  bool EarlierComing(int64_t beforeUs);

  // The steps under way: the control thread's (engine_step.cpp and the
  // control loop read and write them).
  int stepsPending = 0;         // forward steps still to show
  uint64_t stepIdInFlight = 0;  // the step under way, told when it is over (0: none)
  bool steppedAhead = false;    // forward steps since the sound last followed the picture
  int pendingBackSteps = 0;     // a step back waiting for earlier pictures
  uint64_t pendingBackId = 0;   // its id
  double lookingSince = 0;      // when the last step, seek or pause happened
  bool steppedBack = false;     // a step back since then
  // The last picture shown from the decoder's queue, its serial and length:
  // the next one from the queue joins its run in the cache when nothing lies
  // between, and a step forward beyond the pictures kept seeks when the
  // decoder is ahead of the picture on screen.
  int64_t pipelineHeadUs = INT64_MIN;
  int pipelineHeadSerial = -1;
  int64_t pipelineHeadDurUs = 0;
  // Steps back that had to seek (the pictures were not kept): written by the
  // control thread, read by any.
  std::atomic<uint64_t> stepBackSeeks{0};

 private:
  struct EarlierJob {
    int serial = -1;       // -1: none
    int64_t beforeUs = 0;  // the pictures before this one are wanted
    int64_t centreUs = 0;  // the picture on screen when asked
    bool operator==(const EarlierJob& o) const { return serial == o.serial && beforeUs == o.beforeUs; }
  };
  // earlier-pictures thread
  void EarlierLoop();
  bool DecodeEarlier(const EarlierJob& job, AVPacket* pkt, AVFrame* frame, std::vector<CachedPicture>* run);
  bool EarlierCancelled(const EarlierJob& job);

  // Fixed once set (SetSource before the threads start).
  PictureBuffers& buffers_;
  const Host host_;
  std::string file_;
  int64_t startUs_ = 0;
  bool ownIndex_ = false;  // the file carries its packets' index (its keyframes are told)

  // Two groups of pictures at most, and no more than 32 MB: ten 1080p
  // pictures, or twenty-three 720p ones. Both players keep theirs while
  // paused, beside the clip opened ahead; a step back past them decodes the
  // group before in the background while the user looks.
  static constexpr size_t kKeptBytes = size_t{32} << 20;
  StepCache cache_{60, kKeptBytes};  // thread-safe
  std::atomic<bool> abort_{false};

  // Requests for the earlier-pictures thread: guarded by earlierMu_. The
  // thread is started by the control thread on the first request.
  std::mutex earlierMu_;
  std::condition_variable earlierCv_;
  EarlierJob earlierWanted_;         // guarded by earlierMu_
  EarlierJob earlierRunning_;        // guarded by earlierMu_
  EarlierJob earlierNothingBefore_;  // guarded by earlierMu_: a job that found no picture
  std::thread earlierThread_;        // the control thread starts it, Join ends it
  AVFormatContext* earlierIc_ = nullptr;  // earlier-pictures thread
  AVCodecContext* earlierCtx_ = nullptr;  // earlier-pictures thread
  int earlierCtxIndex_ = -1;              // earlier-pictures thread: the stream earlierCtx_ decodes
  bool earlierBroken_ = false;            // earlier-pictures thread: the second reader cannot open
};

}  // namespace brivan::media
