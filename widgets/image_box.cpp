// The image control and the standard message box.
#include "widgets/image_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>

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

void ShowMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

}  // namespace brivan::widgets
