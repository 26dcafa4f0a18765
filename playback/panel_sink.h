// The widget side of a player's picture: draws the engine's pictures into a
// panel (any QWidget), centred with black bars, following the panel when it
// is resized or moved. The window keeps one per picture panel and hands it to
// the player that draws there; the player knows only media::VideoSink.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "media/video_sink.h"

namespace brivan::playback {

// Lives on the main thread; the engine's presenting thread fills its buffers.
// Three pictures rotate: the one being filled (presenting thread), the newest
// finished one, and the one on screen (main thread), so neither side waits
// for the other beyond swapping two handles.
class PanelVideoSink : public QObject, public media::VideoSink {
 public:
  explicit PanelVideoSink(QWidget* panel);
  ~PanelVideoSink() override;

  QWidget* Panel() const { return panel_; }

  void TargetSize(int& width, int& height) override;
  bool BeginFrame(int width, int height, media::PictureBuffer& out) override;
  void EndFrame(int64_t ptsUs) override;
  void Clear() override;
  void SetResizeNotifier(void (*notify)(void* context), void* context) override;

  // Presentation time of the picture last handed to the panel (-1: none).
  int64_t ShownPtsUs() const { return readyPts_.load(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RequestPaint();
  void TakeSize();

  QPointer<QWidget> panel_;                 // main thread
  bool wasOpaque_ = false;                  // main thread
  std::atomic<int> areaW_{0}, areaH_{0};    // written on the main thread
  std::atomic<bool> paintPending_{false};
  std::atomic<int64_t> readyPts_{-1};

  std::mutex mu_;           // guards the fields up to notify_
  QImage ready_;            // newest finished picture
  QImage spare_;            // free buffer
  bool fresh_ = false;      // ready_ not yet on screen
  bool cleared_ = true;     // nothing to draw
  void (*notify_)(void*) = nullptr;
  void* notifyContext_ = nullptr;

  QImage filling_;          // presenting thread, between BeginFrame and EndFrame
  QImage showing_;          // main thread
};

}  // namespace brivan::playback
