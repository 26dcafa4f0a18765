// Styled standard controls: the office radio button and the dark track bar.
#pragma once

#include <QRadioButton>
#include <QSlider>

namespace brivan::widgets {

class OfficeRadioButton : public QRadioButton {
  Q_OBJECT
 public:
  explicit OfficeRadioButton(QWidget* parent = nullptr);
};

// The track bar of the speed, volume and picture adjustment controls.
class TrackBar : public QSlider {
  Q_OBJECT
 public:
  explicit TrackBar(QWidget* parent = nullptr);
};

}  // namespace brivan::widgets
