// The keys card: every key and mouse action of the main window, shown over
// the window in the current language. A click on it closes it (Esc too, which
// the window's key handling gives it).
#pragma once

#include <QFrame>
#include <QString>
#include <utility>
#include <vector>

class QGridLayout;

namespace brivan::playback {

class KeysCard : public QFrame {
  Q_OBJECT

 public:
  explicit KeysCard(QWidget* parent);

  struct Texts {
    QString title, keysHeading, mouseHeading, footer;
    std::vector<std::pair<QString, QString>> keys;  // key, what it does
    std::vector<QString> mouse;                     // one sentence each
  };
  // Fills the card and centres it over its parent.
  void SetTexts(const Texts& texts);

 signals:
  void closeRequested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QGridLayout* grid_ = nullptr;
};

}  // namespace brivan::playback
