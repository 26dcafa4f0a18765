// The seek bar: a slider that also paints marks along its groove, at shares
// of the bar's length (the starts of a trip's clips, the stretches no clip
// covers). The marks are data the window hands over; the bar only draws them
// where the thumb's centre would stand for that share.
#pragma once

#include <QSlider>
#include <utility>
#include <vector>

namespace brivan::widgets {

struct SeekBarMarks {
  std::vector<double> ticks;                    // shares 0..1 of the bar
  std::vector<std::pair<double, double>> gaps;  // from, to: shares 0..1

  bool operator==(const SeekBarMarks&) const = default;
};

class SeekBar : public QSlider {
  Q_OBJECT

 public:
  explicit SeekBar(QWidget* parent = nullptr);

  // Replaces the marks; none leaves the plain bar.
  void SetMarks(SeekBarMarks marks);
  const SeekBarMarks& Marks() const { return marks_; }
  // The pixel column of a share of the bar: where the thumb's centre stands.
  int PixelOfShare(double share) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SeekBarMarks marks_;
};

}  // namespace brivan::widgets
