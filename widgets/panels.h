// Panels: the plain panel (colour, caption, bevel, mouse events the window
// reacts to) and the gradient panel that shades from one colour to another.
#pragma once

#include <QColor>
#include <QFrame>
#include <QWidget>

namespace brivan::widgets {

class Panel : public QFrame {
  Q_OBJECT

 public:
  explicit Panel(QWidget* parent = nullptr);

  void setColor(const QColor& color);
  QColor color() const { return color_; }
  void setCaption(const QString& caption);
  QString caption() const { return caption_; }
  // A lowered inner bevel, as the picture adjustment panel has.
  void setLoweredBevel(bool on);

 signals:
  void mouseDown(QMouseEvent* event);
  void mouseMoved(QMouseEvent* event);
  void doubleClicked(QMouseEvent* event);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  QColor color_{Qt::transparent};
  QString caption_;
  bool lowered_ = false;
};

class GradientPanel : public QWidget {
  Q_OBJECT

 public:
  GradientPanel(const QColor& from, const QColor& to, QWidget* parent = nullptr);
  QColor colorFrom() const { return from_; }
  QColor colorTo() const { return to_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor from_, to_;
};

}  // namespace brivan::widgets
