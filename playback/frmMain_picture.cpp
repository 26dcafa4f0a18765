// The window side of the picture adjustments and views: brightness,
// saturation and hue of both pictures, mirroring and upside-down per picture,
// the magnifier that follows the pointer, one picture enlarged to the
// maximised window, and the front and rear pictures swapped. Each picture
// has one state of its adjustments; every change of it goes to the picture's
// player as one filter text, which the player shows at once (paused too).
// The views only move, size, show and hide the panels.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/frmMain.h"
#include "media/ff_player.h"
#include "playback/camera_pair.h"
#include "playback/picture_adjustments.h"
#include "playback/picture_filters.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/panels.h"

namespace brivan::app {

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
  adjustFront_ = std::make_unique<playback::PictureAdjustments>();
  adjustRear_ = std::make_unique<playback::PictureAdjustments>();
  // The mirror and upside-down buttons stay pressed while their tool is on.
  for (GlowButton* b : {btnFlipFrontHorrizon, btnFlipRearHorrizon, btnFlipVerticalFront, btnFlipVerticalRear})
    b->setCheckable(true);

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

// ---- One state per picture ----

playback::PictureAdjustments& TfrmMain::prAdjustments(playback::Camera camera) {
  return camera == playback::Camera::kRear ? *adjustRear_ : *adjustFront_;
}

const playback::PictureAdjustments& TfrmMain::AdjustmentsOf(playback::Camera camera) const {
  return camera == playback::Camera::kRear ? *adjustRear_ : *adjustFront_;
}

void TfrmMain::prApplyAdjustments(playback::Camera camera) {
  const playback::PictureAdjustments& a = prAdjustments(camera);
  // The whole state in one text: a tool never replaces another's work, and
  // one turned off leaves nothing behind.
  cameras->Player(camera)->SetVideoFilters(Q(playback::FilterText(a)));
  const bool rear = camera == playback::Camera::kRear;
  (rear ? btnFlipRearHorrizon : btnFlipFrontHorrizon)->setChecked(a.mirror);
  (rear ? btnFlipVerticalRear : btnFlipVerticalFront)->setChecked(a.upsideDown);
  (rear ? btnZoomRear : btnZoomFront)->setImageIndex(a.magnifier ? glyph::kZoomOn : glyph::kZoom);
}

void TfrmMain::prResetPictures() {
  {
    // The sliders go back without a report each; the pictures change once.
    const QSignalBlocker b(trkBright), s(trkSat), h(trkHue);
    trkBright->setValue(0);
    trkSat->setValue(10);
    trkHue->setValue(0);
  }
  for (const playback::Camera camera : {playback::Camera::kFront, playback::Camera::kRear}) {
    prAdjustments(camera) = playback::PictureAdjustments{};
    prApplyAdjustments(camera);
  }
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
  // One set of sliders for both pictures.
  for (const playback::Camera camera : {playback::Camera::kFront, playback::Camera::kRear}) {
    playback::PictureAdjustments& a = prAdjustments(camera);
    a.brightness = playback::BrightnessOfPosition(trkBright->value());
    a.saturation = playback::SaturationOfPosition(trkSat->value());
    a.hue = playback::HueOfPosition(trkHue->value());
    prApplyAdjustments(camera);
  }
}

void TfrmMain::btnResetClick() {
  // Each slider that actually moves applies the colours once.
  trkBright->setValue(0);
  trkSat->setValue(10);
  trkHue->setValue(0);
}

// ---- Mirroring and upside-down ----

void TfrmMain::prToggleMirror(playback::Camera camera) {
  prAdjustments(camera).mirror = !prAdjustments(camera).mirror;
  prApplyAdjustments(camera);
}

void TfrmMain::prToggleUpsideDown(playback::Camera camera) {
  prAdjustments(camera).upsideDown = !prAdjustments(camera).upsideDown;
  prApplyAdjustments(camera);
}

void TfrmMain::btnFlipFrontHorrizonClick() { prToggleMirror(playback::Camera::kFront); }
void TfrmMain::btnFlipRearHorrizonClick() { prToggleMirror(playback::Camera::kRear); }
void TfrmMain::btnFlipVerticalFrontClick() { prToggleUpsideDown(playback::Camera::kFront); }
void TfrmMain::btnFlipVerticalRearClick() { prToggleUpsideDown(playback::Camera::kRear); }

// ---- Magnifier ----

namespace {

const playback::Magnifier& MagnifierOf(playback::Camera camera) {
  return camera == playback::Camera::kRear ? playback::kRearMagnifier : playback::kFrontMagnifier;
}

}  // namespace

void TfrmMain::prZoomClick(playback::Camera camera) {
  playback::PictureAdjustments& a = prAdjustments(camera);
  a.magnifier = !a.magnifier;
  // The part is chosen anew by the pointer each time it is switched on.
  a.crop.reset();
  prApplyAdjustments(camera);
  if (a.magnifier) {
    // Brings the pointer from the button to about the middle of the picture.
    const playback::Magnifier& m = MagnifierOf(camera);
    QCursor::setPos(QCursor::pos() + QPoint(m.jumpX, m.jumpY));
  }
}

void TfrmMain::prZoomMove(playback::Camera camera, const QMouseEvent* event) {
  playback::PictureAdjustments& a = prAdjustments(camera);
  if (!a.magnifier) return;
  const QPoint at = event->position().toPoint();
  a.crop = playback::CropCornerAt(at.x(), at.y(), MagnifierOf(camera));
  prApplyAdjustments(camera);
}

void TfrmMain::prZoomMouseDown(playback::Camera camera, const QMouseEvent* event) {
  playback::PictureAdjustments& a = prAdjustments(camera);
  if (event->button() != Qt::RightButton || !a.magnifier) return;
  a.magnifier = false;
  a.crop.reset();
  prApplyAdjustments(camera);
}

void TfrmMain::btnZoomFrontClick() { prZoomClick(playback::Camera::kFront); }
void TfrmMain::btnZoomRearClick() { prZoomClick(playback::Camera::kRear); }
void TfrmMain::pnlFrontMouseMove(QMouseEvent* event) { prZoomMove(playback::Camera::kFront, event); }
void TfrmMain::pnlRearMouseMove(QMouseEvent* event) { prZoomMove(playback::Camera::kRear, event); }
void TfrmMain::pnlFrontMouseDown(QMouseEvent* event) { prZoomMouseDown(playback::Camera::kFront, event); }
void TfrmMain::pnlRearMouseDown(QMouseEvent* event) { prZoomMouseDown(playback::Camera::kRear, event); }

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
