// The seek bar: a slider that also paints marks along its groove, at shares
// of the bar's length (the starts of a trip's clips, the stretches no clip
// covers, the knocks, hard brakes and speeding stretches). The marks are data the window hands over; the bar only draws them
// where the thumb's centre would stand for that share.
#pragma once

#include <QColor>
#include <QSlider>
#include <QString>
#include <utility>
#include <vector>

namespace brivan::widgets {

struct SeekBarMarks {
  std::vector<double> ticks;                    // shares 0..1 of the bar
  std::vector<std::pair<double, double>> gaps;  // from, to: shares 0..1

  bool operator==(const SeekBarMarks&) const = default;
};

// An event on the bar: a knock (the larger the knock, the larger its mark), a
// hard brake, or a speeding stretch (its mark at the start, a band along it).
enum class SeekBarEventKind { kKnock, kBrake, kSpeeding };

struct SeekBarEvent {
  SeekBarEventKind kind = SeekBarEventKind::kKnock;
  double share = 0;     // where it happens, 0..1 of the bar
  double endShare = 0;  // a speeding stretch's end; `share` for the others
  double size = 0;      // a knock's G
  QString tip;          // what the mouse over its mark shows

  bool operator==(const SeekBarEvent&) const = default;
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

  // Replaces the event marks; none leaves the bar without them.
  void SetEvents(std::vector<SeekBarEvent> events);
  const std::vector<SeekBarEvent>& Events() const { return events_; }
  // The event whose mark stands at pixel column `x` (the nearest within a
  // few pixels), or -1.
  int EventAt(int x) const;
  // The colour of each kind's mark, and a knock mark's half width in pixels.
  static QColor EventColor(SeekBarEventKind kind);
  static int KnockRadius(double g);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SeekBarMarks marks_;
  std::vector<SeekBarEvent> events_;
};

}  // namespace brivan::widgets
