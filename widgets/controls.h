// Styled standard controls: the office radio button and the dark track bar,
// and a slider's style option.
#pragma once

#include <QRadioButton>
#include <QSlider>
#include <QStyleOptionSlider>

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

// A slider's groove and thumb as its style lays them out (the option the
// style's subControlRect and pixel-to-value arithmetic take).
inline QStyleOptionSlider SliderOptionOf(const QSlider* bar) {
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.orientation = bar->orientation();
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = bar->sliderPosition();
  opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  opt.upsideDown = bar->invertedAppearance();
  opt.subControls = QStyle::SC_All;
  return opt;
}

}  // namespace brivan::widgets
