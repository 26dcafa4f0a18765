// Answers the next modal message box that opens and remembers its text, so a
// test can run code that shows one.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

class ModalWatch {
 public:
  ModalWatch() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts_ << box->text();
        title_ = box->windowTitle();
        box->accept();
      }
    });
    timer_.start();
  }
  const QStringList& texts() const { return texts_; }
  const QString& title() const { return title_; }

 private:
  QTimer timer_;
  QStringList texts_;
  QString title_;
};
