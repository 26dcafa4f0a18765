// Styled standard controls: the office radio button and check box, the dark track bar,
// a slider's style option, and the size a label's text fits its place at.
#pragma once

#include <QFont>
#include <QCheckBox>
#include <QRadioButton>
#include <QSize>
#include <QString>
#include <QSlider>
#include <QStyleOptionSlider>

namespace brivan::widgets {

class OfficeRadioButton : public QRadioButton {
  Q_OBJECT
 public:
  explicit OfficeRadioButton(QWidget* parent = nullptr);
};

// A check box in the filter buttons' face: a switch beside them.
class OfficeCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit OfficeCheckBox(QWidget* parent = nullptr);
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

// The largest pixel size from `largestPx` down at which `text`, wrapped at
// word boundaries, fits `box` whole; `smallestPx` when none does. Notes in
// a fixed place are drawn this size so that no language's words are cut.
int FittingPixelSize(const QFont& base, const QSize& box, const QString& text, int largestPx, int smallestPx);

}  // namespace brivan::widgets
