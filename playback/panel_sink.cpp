// Drawing a player's pictures into its panel (see panel_sink.h).
#include "playback/panel_sink.h"

#include <cmath>

#include <QEvent>
#include <QMetaObject>
#include <QPainter>

#include "media/picture.h"

namespace brivan::playback {

PanelVideoSink::PanelVideoSink(QWidget* panel) : panel_(panel) {
  if (panel) {
    panel->installEventFilter(this);
    // The sink paints every pixel of the panel (picture and bars): Qt need not
    // paint what lies beneath first.
    wasOpaque_ = panel->testAttribute(Qt::WA_OpaquePaintEvent);
    panel->setAttribute(Qt::WA_OpaquePaintEvent);
    TakeSize();
  }
}

PanelVideoSink::~PanelVideoSink() {
  if (panel_) {
    panel_->removeEventFilter(this);
    panel_->setAttribute(Qt::WA_OpaquePaintEvent, wasOpaque_);
    panel_->update();
  }
}

void PanelVideoSink::TakeSize() {
  const qreal dpr = panel_->devicePixelRatioF();
  areaW_ = static_cast<int>(panel_->width() * dpr);
  areaH_ = static_cast<int>(panel_->height() * dpr);
}

void PanelVideoSink::TargetSize(int& width, int& height) {
  width = areaW_.load();
  height = areaH_.load();
}

bool PanelVideoSink::BeginFrame(int width, int height, media::PictureBuffer& out) {
  {
    std::lock_guard lock(mu_);
    filling_ = std::move(spare_);
  }
  if (filling_.width() != width || filling_.height() != height || filling_.format() != QImage::Format_RGB32)
    filling_ = QImage(width, height, QImage::Format_RGB32);
  if (filling_.isNull()) return false;
  out.data = filling_.bits();
  out.stride = static_cast<int>(filling_.bytesPerLine());
  out.width = width;
  out.height = height;
  return true;
}

void PanelVideoSink::EndFrame(int64_t ptsUs) {
  if (filling_.isNull()) return;
  {
    std::lock_guard lock(mu_);
    QImage superseded = std::move(ready_);  // finished but never shown
    ready_ = std::move(filling_);
    if (!superseded.isNull()) spare_ = std::move(superseded);
    fresh_ = true;
    cleared_ = false;
  }
  readyPts_ = ptsUs;
  RequestPaint();
}

void PanelVideoSink::Clear() {
  {
    std::lock_guard lock(mu_);
    ready_ = QImage();
    fresh_ = true;
    cleared_ = true;
  }
  readyPts_ = -1;
  RequestPaint();
}

void PanelVideoSink::SetResizeNotifier(void (*notify)(void*), void* context) {
  std::lock_guard lock(mu_);
  notify_ = notify;
  notifyContext_ = context;
}

void PanelVideoSink::RequestPaint() {
  if (paintPending_.exchange(true)) return;  // one repaint request at a time
  QMetaObject::invokeMethod(
      this,
      [this] {
        paintPending_ = false;
        if (panel_) panel_->update();
      },
      Qt::QueuedConnection);
}

bool PanelVideoSink::eventFilter(QObject* watched, QEvent* event) {
  if (watched != panel_) return false;
  if (event->type() == QEvent::Resize) {
    TakeSize();
    std::lock_guard lock(mu_);
    if (notify_) notify_(notifyContext_);  // draw the shown picture again at the new size
    return false;
  }
  if (event->type() != QEvent::Paint) return false;
  bool cleared;
  {
    std::lock_guard lock(mu_);
    if (fresh_) {
      QImage old = std::move(showing_);
      showing_ = std::move(ready_);
      if (spare_.isNull()) spare_ = std::move(old);
      fresh_ = false;
    }
    cleared = cleared_;
  }
  if (cleared || showing_.isNull()) {
    showing_ = QImage();
    QPainter p(panel_);
    p.fillRect(panel_->rect(), Qt::black);
    return true;
  }
  QPainter p(panel_);
  const qreal dpr = panel_->devicePixelRatioF();
  int w = 0, h = 0;
  // Fitted to the panel as it is now; until the engine has drawn the picture
  // again after a resize, the old one is scaled to fit.
  const int areaW = static_cast<int>(panel_->width() * dpr), areaH = static_cast<int>(panel_->height() * dpr);
  media::FitPicture(showing_.width(), showing_.height(), 1, 1, areaW, areaH, &w, &h);
  // A picture the engine made for this area is drawn pixel for pixel: it is
  // a pixel or two short of the fit where the engine kept its sizes even, and
  // scaling it by those pixels would cost a smoothed pass over the whole
  // picture at every frame (and soften it).
  if (showing_.width() <= areaW && showing_.height() <= areaH && w - showing_.width() <= 2 &&
      h - showing_.height() <= 2) {
    w = showing_.width();
    h = showing_.height();
  }
  // On whole pixels: a picture at half a pixel would leave a column between
  // it and the bars that nothing paints (the panel is opaque), where a card
  // closed over it stays on screen.
  const QPointF topLeft(std::floor((panel_->width() - w / dpr) / 2.0), std::floor((panel_->height() - h / dpr) / 2.0));
  const QRectF target(topLeft, QSizeF(w / dpr, h / dpr));
  const QRegion bars = QRegion(panel_->rect()) - QRegion(target.toAlignedRect());
  for (const QRect& r : bars) p.fillRect(r, Qt::black);
  if (w == showing_.width() && h == showing_.height()) {
    // The picture is in device pixels: on a scaled screen it covers w / dpr
    // of the panel, pixel for pixel.
    showing_.setDevicePixelRatio(dpr);
    p.drawImage(target.topLeft(), showing_);
  } else {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, showing_);
  }
  return true;
}

}  // namespace brivan::playback
