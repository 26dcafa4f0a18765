// The keys card (see keys_card.h).
#include "playback/keys_card.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>

namespace brivan::playback {

namespace {

// Bold labels are headings (14 px, warm yellow); the rest are 12 px white, and only the mouse
// sentences wrap.
QLabel* CardLabel(const QString& text, QWidget* parent, bool bold = false, bool wrap = false) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPixelSize(bold ? 14 : 12);
  f.setBold(bold);
  l->setFont(f);
  l->setWordWrap(wrap);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, bold ? QColor(255, 220, 120) : Qt::white);
  l->setPalette(pal);
  // Clicks go to the card, which closes.
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

}  // namespace

// Nearly opaque dark background (alpha 240) under a box frame; the card starts hidden, and
// SetTexts fills and places it but never shows it.
KeysCard::KeysCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("keysCard"));
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(20, 20, 20, 240));
  pal.setColor(QPalette::WindowText, QColor(120, 200, 255));
  setPalette(pal);
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(18, 14, 18, 14);
  grid_->setHorizontalSpacing(18);
  grid_->setVerticalSpacing(3);
  hide();
}

void KeysCard::SetTexts(const Texts& t) {
  // Deletes every earlier label and its layout item first, so a repeated call replaces the rows
  // instead of adding to them.
  while (QLayoutItem* item = grid_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  int row = 0;
  // Headings, mouse sentences and footer span both columns; each key pair puts the key in column 0
  // and its meaning in column 1, on the same row.
  grid_->addWidget(CardLabel(t.title, this, true), row++, 0, 1, 2);
  grid_->addWidget(CardLabel(t.keysHeading, this, true), row++, 0, 1, 2);
  for (const auto& [key, what] : t.keys) {
    grid_->addWidget(CardLabel(key, this), row, 0);
    grid_->addWidget(CardLabel(what, this), row++, 1);
  }
  grid_->addWidget(CardLabel(t.mouseHeading, this, true), row++, 0, 1, 2);
  for (const QString& line : t.mouse) grid_->addWidget(CardLabel(line, this, false, true), row++, 0, 1, 2);
  grid_->addWidget(CardLabel(t.footer, this), row++, 0, 1, 2);
  adjustSize();
  if (QWidget* p = parentWidget()) {
    // Centred and never larger than the parent: a 300×400 card over an 800×600 parent lands at
    // (250, 100); a 900-wide card is cut to 800 and placed at x 0.
    const QSize s = size().boundedTo(p->size());
    setGeometry((p->width() - s.width()) / 2, (p->height() - s.height()) / 2, s.width(), s.height());
  }
}

void KeysCard::mousePressEvent(QMouseEvent* event) {
  // The press is accepted so it goes no further; the card only emits closeRequested and leaves
  // closing to whoever is connected.
  event->accept();
  emit closeRequested();
}

}  // namespace brivan::playback
