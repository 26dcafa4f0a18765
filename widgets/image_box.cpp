// The image control and the standard message box.
#include "widgets/image_box.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace brivan::widgets {

ImageBox::ImageBox(QWidget* parent) : QWidget(parent) {}

void ImageBox::setCanvas(const QImage& image) {
  canvas_ = image;
  update();
}

void ImageBox::paintEvent(QPaintEvent*) {
  if (canvas_.isNull()) return;
  QPainter p(this);
  if (stretch_)
    p.drawImage(rect(), canvas_);
  else
    p.drawImage(QPoint(0, 0), canvas_);
}

void ImageBox::mousePressEvent(QMouseEvent* e) {
  emit mouseDown(e);
  QWidget::mousePressEvent(e);
}

namespace {

QPointer<QWidget>& MessageParent() {
  static QPointer<QWidget> parent;
  return parent;
}

// The texts of the boxes open now (main thread).
QStringList& OpenTexts() {
  static QStringList texts;
  return texts;
}

// Raises the box again whenever the window it blocks is shown, raised or
// activated: without a window manager nothing else keeps a dialog above its
// window, and a box under its window takes every click the window gets.
class KeepAbove : public QObject {
 public:
  KeepAbove(QWidget* box, QWidget* window) : QObject(box), box_(box) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::ZOrderChange:
      case QEvent::WindowActivate:
      case QEvent::WindowStateChange:
        // After the window's own raise has gone to the display.
        QTimer::singleShot(0, box_, [box = box_] {
          if (box && box->isVisible()) {
            box->raise();
            box->activateWindow();
          }
        });
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QPointer<QWidget> box_;
};

}  // namespace

void SetMessageParent(QWidget* window) { MessageParent() = window; }

int OpenMessageCount() { return static_cast<int>(OpenTexts().size()); }

void ShowMessage(const QString& text, MessageRepeat repeat) {
  // Said already, and the box is still open.
  if (repeat == MessageRepeat::OncePerCause && OpenTexts().contains(text)) return;
  QWidget* parent = QApplication::activeModalWidget();
  if (!parent) parent = QApplication::activeWindow();
  if (!parent || !parent->isVisible()) parent = MessageParent();
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
  if (parent) new KeepAbove(&box, parent->window());
  OpenTexts().append(text);
  // Raised and given the keys once it is on screen.
  QTimer::singleShot(0, &box, [&box] {
    box.raise();
    box.activateWindow();
  });
  box.exec();
  OpenTexts().removeOne(text);
}

}  // namespace brivan::widgets
