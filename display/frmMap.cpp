// The map window. The page and its controls come with the map itself.
#include "display/frmMap.h"

#include <QAbstractButton>
#include <QLabel>

namespace brivan::display {

TfrmMap::TfrmMap(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmMap");
  resize(640, 480);
}

void TfrmMap::prApplyLang() {
  if (!textOf) return;
  for (QObject* o : findChildren<QObject*>()) {
    const int id = o->property("textId").toInt();
    if (id <= 100) continue;
    const std::optional<QString> text = textOf(id);
    if (!text) return;
    if (auto* label = qobject_cast<QLabel*>(o))
      label->setText(*text);
    else if (auto* button = qobject_cast<QAbstractButton*>(o))
      button->setText(*text);
  }
}

}  // namespace brivan::display
