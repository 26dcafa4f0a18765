// The map window: lives for the whole run, hidden until the user asks for the
// map.
#pragma once

#include <QWidget>

namespace brivan::display {

class TfrmMap : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmMap(QWidget* parent = nullptr);
};

}  // namespace brivan::display
