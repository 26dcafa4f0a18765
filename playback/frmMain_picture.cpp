// The window side of the picture adjustments and views: brightness,
// saturation and hue of both pictures, mirroring and upside-down per picture,
// the magnifier that follows the pointer, one picture enlarged to the
// maximised window, and the front and rear pictures swapped. Every picture
// change goes through a player's filter text, a filter command or its
// vertical flip; the views only move, size, show and hide the panels.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/frmMain.h"
#include "media/ff_player.h"
#include "playback/camera_pair.h"
#include "playback/picture_filters.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/panels.h"

namespace brivan::app {

using media::TFFPlayer;
namespace glyph = widgets::glyph;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kBelowEnlarged = 50;  // the enlarged picture leaves this much of the window's height

// Closes a panel that pops up over the window: Esc closes it (and does
// nothing else then), and so does a press anywhere outside the panel and its
// own button, which toggles the panel itself. The press still reaches what
// was pressed.
class PopupCloser : public QObject {
 public:
  PopupCloser(QWidget* panel, QWidget* button) : QObject(panel), panel_(panel), button_(button) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!panel_->isVisible() || !watched->isWidgetType()) return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      panel_->hide();
      return true;
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
      // By place, not by receiver: a press on a label in the panel travels
      // on to the panel's parents.
      const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      if (!Contains(panel_, at) && !Contains(button_, at)) panel_->hide();
    }
    return false;
  }

 private:
  static bool Contains(const QWidget* w, const QPoint& global) {
    return w->isVisible() && w->rect().contains(w->mapFromGlobal(global));
  }
  QWidget* panel_;
  QWidget* button_;
};

}  // namespace

void TfrmMain::prConnectPicture() {
  // Saturation starts at its neutral value, as the reset button leaves it: at
  // 0 every colour change would grey the pictures.
  trkSat->setValue(10);
  SendFilterCommand = [](TFFPlayer* player, const QString& target, const QString& cmd, const QString& arg) {
    player->SendVideoFilterCommand(target, cmd, arg, 0);
  };

  connect(btnBright, &QAbstractButton::clicked, this, &TfrmMain::btnBrightClick);
  // The adjustment panel pops up centred over its button, standing on the
  // control area's upper edge over the left picture, so that it leaves its
  // button and the sound button free.
  pnlBright->setParent(clientArea());
  pnlBright->hide();
  prPlaceAdjustmentPanel();
  qApp->installEventFilter(new PopupCloser(pnlBright, btnBright));
  connect(trkBright, &QSlider::valueChanged, this, [this] { trkBrightChange(); });
  connect(trkSat, &QSlider::valueChanged, this, [this] { trkSatChange(); });
  connect(trkHue, &QSlider::valueChanged, this, [this] { trkHueChange(); });
  connect(btnReset, &QAbstractButton::clicked, this, &TfrmMain::btnResetClick);
  connect(btnFlipFrontHorrizon, &QAbstractButton::clicked, this, &TfrmMain::btnFlipFrontHorrizonClick);
  connect(btnFlipRearHorrizon, &QAbstractButton::clicked, this, &TfrmMain::btnFlipRearHorrizonClick);
  connect(btnFlipVerticalFront, &QAbstractButton::clicked, this, &TfrmMain::btnFlipVerticalFrontClick);
  connect(btnFlipVerticalRear, &QAbstractButton::clicked, this, &TfrmMain::btnFlipVerticalRearClick);
  connect(btnZoomFront, &QAbstractButton::clicked, this, &TfrmMain::btnZoomFrontClick);
  connect(btnZoomRear, &QAbstractButton::clicked, this, &TfrmMain::btnZoomRearClick);
  connect(pnlFront, &Panel::mouseMoved, this, &TfrmMain::pnlFrontMouseMove);
  connect(pnlRear, &Panel::mouseMoved, this, &TfrmMain::pnlRearMouseMove);
  connect(pnlFront, &Panel::mouseDown, this, &TfrmMain::pnlFrontMouseDown);
  connect(pnlRear, &Panel::mouseDown, this, &TfrmMain::pnlRearMouseDown);
  connect(pnlFront, &Panel::doubleClicked, this, [this] { pnlFrontDblClick(); });
  connect(pnlRear, &Panel::doubleClicked, this, [this] { pnlFrontDblClick(); });
  connect(btnMaxFront, &QAbstractButton::clicked, this, &TfrmMain::btnMaxFrontClick);
  connect(btnMaxRear, &QAbstractButton::clicked, this, &TfrmMain::btnMaxRearClick);
  connect(btnSwitch, &QAbstractButton::clicked, this, &TfrmMain::btnSwitchClick);
}

void TfrmMain::prSettlePictures(const QRect& front, const QRect& rear, int frontGroupX, int rearGroupX) {
  FFrontRect = front;
  FRearRect = rear;
  frontGroupX_ = frontGroupX;
  rearGroupX_ = rearGroupX;
  prLayPictures();
}

void TfrmMain::prPlaceAdjustmentPanel() {
  const QPoint button = btnBright->mapTo(clientArea(), btnBright->rect().center());
  pnlBright->move(button.x() - pnlBright->width() / 2, pnlControl->y() - pnlBright->height());
}

void TfrmMain::prEnableRearButtons(bool enabled) { pnlButtonRear->setEnabled(enabled); }

void TfrmMain::prForgetSwap() {
  if (!gblSwitch) return;
  gblSwitch = false;
  prLayPictures();
}

void TfrmMain::prLayPictures() {
  // Each button group stands over its own picture.
  pnlButtonFront->move(gblSwitch ? rearGroupX_ : frontGroupX_, pnlButtonFront->y());
  pnlButtonRear->move(gblSwitch ? frontGroupX_ : rearGroupX_, pnlButtonRear->y());
  // The enlarged picture keeps the window; leaving it lays the pictures out.
  if (gblMaxView) return;
  pnlFront->setGeometry(gblSwitch ? FRearRect : FFrontRect);
  pnlRear->setGeometry(gblSwitch ? FFrontRect : FRearRect);
}

// ---- Brightness, saturation, hue ----

void TfrmMain::btnBrightClick() {
  pnlBright->setVisible(!pnlBright->isVisible());
  pnlBright->raise();
}

void TfrmMain::trkBrightChange() { prApplyColorFilter(); }
void TfrmMain::trkSatChange() { prApplyColorFilter(); }
void TfrmMain::trkHueChange() { prApplyColorFilter(); }

void TfrmMain::prApplyColorFilter() {
  FBrightness = playback::BrightnessOfPosition(trkBright->value());
  FSaturation = playback::SaturationOfPosition(trkSat->value());
  FHue = playback::HueOfPosition(trkHue->value());
  // A changed text rebuilds the chain at the next picture; the text carries
  // all three values so the rebuilt filter shows what the sliders show. The
  // commands change a running hue filter at once when only they changed.
  const QString text = Q(playback::ColorFilterText(FBrightness, FSaturation, FHue));
  cameras->SetVideoFilters(text);
  const QString saturation = Q(playback::FilterNumber(FSaturation));
  SendFilterCommand(cameras->Front(), "hue", "s", saturation);
  SendFilterCommand(cameras->Rear(), "hue", "s", saturation);
  const QString hue = Q(playback::FilterNumber(FHue));
  SendFilterCommand(cameras->Front(), "hue", "H", hue);
  SendFilterCommand(cameras->Rear(), "hue", "H", hue);
}

void TfrmMain::btnResetClick() {
  // Each slider that actually moves applies the colours once.
  trkBright->setValue(0);
  trkSat->setValue(10);
  trkHue->setValue(0);
}

// ---- Mirroring and upside-down ----

namespace {

// The mirror flag is the button's own state: another feature replacing the
// text leaves it set, and the next click then only removes the text.
void ToggleMirror(TFFPlayer* player, bool& flag) {
  if (flag) {
    player->SetVideoFilters(QString());
    flag = false;
  } else {
    player->SetVideoFilters("hflip");
    flag = true;
  }
}

void ToggleFlip(TFFPlayer* player) { player->SetVerticalFlip(!player->VerticalFlip()); }

}  // namespace

void TfrmMain::btnFlipFrontHorrizonClick() { ToggleMirror(cameras->Player(playback::Camera::kFront), gblFlipFront); }
void TfrmMain::btnFlipRearHorrizonClick() { ToggleMirror(cameras->Player(playback::Camera::kRear), gblFlipRear); }
void TfrmMain::btnFlipVerticalFrontClick() { ToggleFlip(cameras->Player(playback::Camera::kFront)); }
void TfrmMain::btnFlipVerticalRearClick() { ToggleFlip(cameras->Player(playback::Camera::kRear)); }

// ---- Magnifier ----

namespace {

// `on` is the magnifier's state; the button shows it.
void ZoomClick(GlowButton* button, bool& on, TFFPlayer* player, const playback::Magnifier& m) {
  on = !on;
  button->setImageIndex(on ? glyph::kZoomOn : glyph::kZoom);
  if (on)
    // Brings the pointer from the button to about the middle of the picture.
    QCursor::setPos(QCursor::pos() + QPoint(m.jumpX, m.jumpY));
  else
    player->SetVideoFilters(QString());
}

void ZoomMove(bool on, TFFPlayer* player, const playback::Magnifier& m, const QMouseEvent* event) {
  if (!on) return;
  const QPoint at = event->position().toPoint();
  player->SetVideoFilters(Q(playback::CropText(at.x(), at.y(), m)));
}

void ZoomMouseDown(GlowButton* button, bool& on, TFFPlayer* player, const QMouseEvent* event) {
  if (event->button() != Qt::RightButton || !on) return;
  player->SetVideoFilters(QString());
  on = false;
  button->setImageIndex(glyph::kZoom);
}

}  // namespace

void TfrmMain::btnZoomFrontClick() { ZoomClick(btnZoomFront, magnifierFront_, cameras->Player(playback::Camera::kFront), playback::kFrontMagnifier); }
void TfrmMain::btnZoomRearClick() { ZoomClick(btnZoomRear, magnifierRear_, cameras->Player(playback::Camera::kRear), playback::kRearMagnifier); }
void TfrmMain::pnlFrontMouseMove(QMouseEvent* event) {
  ZoomMove(magnifierFront_, cameras->Player(playback::Camera::kFront), playback::kFrontMagnifier, event);
}
void TfrmMain::pnlRearMouseMove(QMouseEvent* event) {
  ZoomMove(magnifierRear_, cameras->Player(playback::Camera::kRear), playback::kRearMagnifier, event);
}
void TfrmMain::pnlFrontMouseDown(QMouseEvent* event) { ZoomMouseDown(btnZoomFront, magnifierFront_, cameras->Player(playback::Camera::kFront), event); }
void TfrmMain::pnlRearMouseDown(QMouseEvent* event) { ZoomMouseDown(btnZoomRear, magnifierRear_, cameras->Player(playback::Camera::kRear), event); }

// ---- Enlarged view ----

void TfrmMain::btnMaxFrontClick() { prMaxView("0"); }
void TfrmMain::btnMaxRearClick() { prMaxView("2"); }

void TfrmMain::pnlFrontDblClick() {
  if (gblMaxView) prRestoreView();
}

void TfrmMain::prMaxView(const QString& AView) {
  Panel* chosen = AView == "0" ? pnlFront : pnlRear;
  Panel* other = chosen == pnlFront ? pnlRear : pnlFront;
  gblMaxView = true;
  pnlBright->hide();
  for (QWidget* w : {static_cast<QWidget*>(pnlTaskBar), static_cast<QWidget*>(pnlTop), static_cast<QWidget*>(other),
                     static_cast<QWidget*>(pnlBox), static_cast<QWidget*>(pnlControl), static_cast<QWidget*>(Panel9)})
    w->hide();
  pnlMaxView_ = chosen;
  // The window takes the screen, the client area the whole window; the
  // window's layout keeps the picture fitted as the maximised size arrives.
  prEnterEnlargedWindow();
  prFitEnlargedPicture();
  chosen->show();
  chosen->raise();
  chosen->repaint();
}

void TfrmMain::prFitEnlargedPicture() {
  if (!gblMaxView || !pnlMaxView_) return;
  pnlMaxView_->setGeometry(0, 0, width(), height() - kBelowEnlarged);
}

void TfrmMain::prRestoreView() {
  gblMaxView = false;
  pnlMaxView_ = nullptr;
  // The window goes back to its place, size and state, and lays the pictures out.
  prLeaveEnlargedWindow();
  for (QWidget* w : {static_cast<QWidget*>(pnlTaskBar), static_cast<QWidget*>(pnlTop), static_cast<QWidget*>(pnlFront),
                     static_cast<QWidget*>(pnlRear), static_cast<QWidget*>(pnlBox), static_cast<QWidget*>(pnlControl),
                     static_cast<QWidget*>(Panel9)})
    w->show();
  pnlFront->repaint();
  pnlRear->repaint();
}

// ---- Swap ----

void TfrmMain::btnSwitchClick() {
  gblSwitch = !gblSwitch;
  prLayPictures();
}

}  // namespace brivan::app
