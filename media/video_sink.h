// Where a player's pictures go: the interface the engine draws through, so that
// the engine needs no widget (the window's panel sink, playback/panel_sink.h,
// draws into a Qt widget; tests and benchmarks use their own sinks, or none).
#pragma once

#include <cstdint>

namespace brivan::media {

// A 32-bit picture (QImage::Format_RGB32 layout: 0xffRRGGBB per pixel) that
// the engine fills.
struct PictureBuffer {
  uint8_t* data = nullptr;
  int stride = 0;  // bytes per row
  int width = 0;
  int height = 0;
};

// All calls but the constructor and destructor come from the player's
// presenting thread, never from the Qt main thread, and never while the
// sink's own main-thread code waits on that thread.
class VideoSink {
 public:
  virtual ~VideoSink() = default;

  // The area the picture is fitted into (the panel's size in device pixels).
  // 0 x 0: nothing is drawn and no picture is converted.
  virtual void TargetSize(int& width, int& height) = 0;

  // A buffer of exactly width x height for the next picture, or false to skip
  // it. The picture fills the buffer; the sink centres it in its area (black
  // bars keep the aspect ratio).
  virtual bool BeginFrame(int width, int height, PictureBuffer& out) = 0;
  // The picture of `ptsUs` is the one on screen from now on. Called for every
  // picture shown; when BeginFrame gave a buffer, it now holds the picture.
  virtual void EndFrame(int64_t ptsUs) = 0;

  // No picture any more: the area shows black.
  virtual void Clear() = 0;

  // The engine asks to be told when the area changes size, so that a paused
  // picture is drawn again at the new size. Called once, before any frame.
  virtual void SetResizeNotifier(void (*notify)(void* context), void* context) {
    (void)notify;
    (void)context;
  }
};

// Draws nothing: players without a screen, and headless runs.
class NullVideoSink : public VideoSink {
 public:
  void TargetSize(int& width, int& height) override { width = height = 0; }
  bool BeginFrame(int, int, PictureBuffer&) override { return false; }
  void EndFrame(int64_t) override {}
  void Clear() override {}
};

}  // namespace brivan::media
