// The glow button: a flat dark button that lights up under the mouse, shows a
// picture from one of the two image lists and, optionally, a caption. Its hint
// is the tool tip.
#pragma once

#include <QAbstractButton>
#include <QColor>

#include "widgets/glyphs.h"

class QMenu;

namespace brivan::widgets {

class GlowButton : public QAbstractButton {
  Q_OBJECT
  Q_PROPERTY(int imageIndex READ imageIndex WRITE setImageIndex)

 public:
  explicit GlowButton(QWidget* parent = nullptr);

  int imageIndex() const { return imageIndex_; }
  void setImageIndex(int index);
  void setImageList(ImageList list) { list_ = list; update(); }
  ImageList imageList() const { return list_; }

  QString hint() const { return toolTip(); }
  void setHint(const QString& hint) { setToolTip(hint); }

  void setFaceColors(const QColor& face, const QColor& text);
  // A drop-down button opens this menu below itself when clicked.
  void setDropDownMenu(QMenu* menu);
  QMenu* dropDownMenu() const { return menu_; }

  QSize sizeHint() const override { return {29, 29}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void ShowMenu();

  int imageIndex_ = -1;
  ImageList list_ = ImageList::kFirst;
  QColor face_{40, 40, 40};
  QColor text_{Qt::white};
  bool hover_ = false;
  QMenu* menu_ = nullptr;
};

}  // namespace brivan::widgets
