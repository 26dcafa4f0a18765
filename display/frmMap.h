// The map window: lives for the whole run, hidden until the user asks for the
// map.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace brivan::display {

class TfrmMap : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmMap(QWidget* parent = nullptr);

  // Relabels every label and button with a text id from the current language.
  void prApplyLang();
  // The text of an id in the current language; nothing when no language applies.
  std::function<std::optional<QString>(int)> textOf;
};

}  // namespace brivan::display
