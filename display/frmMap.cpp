// The map window. The page and its controls come with the map itself.
#include "display/frmMap.h"

namespace brivan::display {

TfrmMap::TfrmMap(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmMap");
  resize(640, 480);
}

}  // namespace brivan::display
