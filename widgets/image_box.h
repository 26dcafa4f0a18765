// The image control: shows a picture or a drawing canvas of its own size and
// reports mouse presses (the logo drags the window).
#pragma once

#include <QImage>
#include <QWidget>

namespace brivan::widgets {

class ImageBox : public QWidget {
  Q_OBJECT

 public:
  explicit ImageBox(QWidget* parent = nullptr);

  // The canvas; draw into it, then call update().
  QImage& canvas() { return canvas_; }
  const QImage& canvas() const { return canvas_; }
  void setCanvas(const QImage& image);
  // Stretch the picture over the whole control.
  void setStretch(bool on) { stretch_ = on; update(); }

 signals:
  void mouseDown(QMouseEvent* event);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QImage canvas_;
  bool stretch_ = false;
};

// Shows text in the standard modal message box: the application's title, the
// text, one OK button. The box belongs to the window the user works in (the
// active one, else the message parent) and stays above it: whenever that
// window is shown or raised the box is raised after it, so that even without
// a window manager it never ends up behind the window it blocks. One box per
// cause: while a box with the same text is open, a second is not opened,
// unless `repeat` says each is its own (the ends of two jobs, which may say
// the same words at the same moment).
enum class MessageRepeat { OncePerCause, Each };
void ShowMessage(const QString& text, MessageRepeat repeat = MessageRepeat::OncePerCause);

// The window a box belongs to when no window is active (the main window);
// nullptr: none.
void SetMessageParent(QWidget* window);

// How many message boxes are open now.
int OpenMessageCount();

}  // namespace brivan::widgets
