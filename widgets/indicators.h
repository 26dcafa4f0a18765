// Read-outs: the LED number (lime seven-segment digits on black) and the level
// bar (a column of segments, green to red).
#pragma once

#include <QColor>
#include <QWidget>

namespace brivan::widgets {

class LedLabel : public QWidget {
  Q_OBJECT

 public:
  explicit LedLabel(QWidget* parent = nullptr);

  // The mask gives the digit count and the zero padding ("000").
  void setMask(const QString& mask);
  QString mask() const { return mask_; }
  void setValue(int value);
  int value() const { return value_; }
  // No number: every segment unlit until the next setValue.
  void clear();
  bool isBlank() const { return blank_; }
  // The digits as shown, e.g. "060"; empty while blank.
  QString text() const;
  void setDigitColor(const QColor& c) { digit_ = c; update(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString mask_ = "000";
  int value_ = 0;
  bool blank_ = false;
  QColor digit_{0, 255, 0};
};

class LevelBar : public QWidget {
  Q_OBJECT

 public:
  explicit LevelBar(QWidget* parent = nullptr);

  void setMaximum(int max) { max_ = qMax(1, max); update(); }
  int maximum() const { return max_; }
  void setPosition(int pos);
  int position() const { return pos_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int max_ = 100;
  int pos_ = 0;
};

}  // namespace brivan::widgets
