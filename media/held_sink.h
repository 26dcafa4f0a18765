// A sink in front of a panel's sink that keeps the pictures of a clip opened
// ahead to itself: the engine decodes and converts the clip's first picture
// while another clip still plays on the panel, and Release() hands that
// picture to the panel in one copy the moment the clip takes over.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/video_sink.h"

namespace brivan::media {

class HeldVideoSink : public VideoSink {
 public:
  explicit HeldVideoSink(std::shared_ptr<VideoSink> target) : target_(std::move(target)) {}

  void TargetSize(int& width, int& height) override;
  bool BeginFrame(int width, int height, PictureBuffer& out) override;
  void EndFrame(int64_t ptsUs) override;
  void Clear() override;
  void SetResizeNotifier(void (*notify)(void* context), void* context) override;

  // Whether the first picture is held, ready to be shown.
  bool Holding() const { return heldPts_.load() != kNone; }
  // From now on every call goes to the target; the held picture is drawn
  // into it first. Main thread, while no other engine draws into the target
  // (the one it replaces has been aborted) and before this sink's engine
  // draws again (it is paused on the held picture, or its next picture waits
  // for mu_).
  void Release();

 private:
  static constexpr int64_t kNone = INT64_MIN;

  const std::shared_ptr<VideoSink> target_;
  std::mutex mu_;  // guards everything below but heldPts_; held by the presenting thread from BeginFrame to EndFrame
  bool released_ = false;
  std::vector<uint8_t> picture_;  // the newest held picture, 32-bit pixels
  int width_ = 0, height_ = 0;
  void (*notify_)(void*) = nullptr;
  void* notifyContext_ = nullptr;
  bool inFrame_ = false;  // presenting thread: between BeginFrame and EndFrame (mu_ held)
  std::atomic<int64_t> heldPts_{kNone};
};

}  // namespace brivan::media
