// The main window as a window: moved by its title bar, resized by its
// border, maximised by its button, a double click on the title bar or the
// window manager; every part laid out for the present size
// (app/window_layout.h); the place, size and maximised state kept in the
// settings file; and the window's side of the enlarged view.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QTableView>
#include <QTimer>
#include <QWindow>

#include "app/frmMain.h"
#include "app/window_layout.h"
#include "i18n/text_ids.h"
#include "settings/ini_file.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/indicators.h"
#include "widgets/panels.h"

namespace brivan::app {

namespace {

constexpr Qt::WindowStates kNotNormal = Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
// A press this close to a corner along the border resizes both ways.
constexpr int kCornerGrip = 16;
constexpr const char* kWindowSection = "WINDOW";

}  // namespace

// ---- Layout ----

void TfrmMain::prLayWindow() {
  if (!client_ || !pnlTaskBar) return;
  if (IsMaxView()) {
    // The enlarged picture starts at the window's corner.
    client_->setGeometry(rect());
    prFitEnlargedPicture();
    return;
  }
  client_->setGeometry(rect().adjusted(kWindowBorder, kWindowBorder, -kWindowBorder, -kWindowBorder));
  const WindowLayout l = LayoutForClient(client_->size());

  pnlTaskBar->setGeometry(l.taskBar);
  lblDirFile->setMaximumWidth(l.dirFileMaxWidth);
  if (!lblDirFile->text().isEmpty()) lblDirFile->adjustSize();
  lblStatus->setMaximumWidth(l.status.width());
  lblStatus->setGeometry(l.status);
  prFitStatus();
  lblClock->setGeometry(l.clock);
  btnMaximize->setGeometry(l.maximize);
  btnMinimize->setGeometry(l.minimize);
  btnClose->setGeometry(l.close);

  pnlTop->setGeometry(l.top);
  btnSwitch->move(l.switchButton);
  btnMap->move(l.mapButton);

  pnlControl->setGeometry(l.control);
  Shader->setGeometry(l.shader);
  Panel7->setGeometry(l.seekStrip);
  trkBar->setGeometry(l.seekBar);
  btnTripBar->setGeometry(l.tripBarSwitch);
  pnlTimeStamp->setGeometry(l.timeStamp);
  pnlBox->setGeometry(l.box);
  // The sound group keeps its places relative to the box's right end.
  const std::pair<QWidget*, int> soundGroup[] = {
      {btnBright, 504}, {btnSound, 537}, {trkVolume, 570}, {prbLeft, 670}, {prbRight, 681}};
  for (const auto& [w, x] : soundGroup) w->move(x + l.soundShift, w->y());

  Panel9->setGeometry(l.listArea);
  grdFilesTV->setGeometry(l.list);
  if (grdTripsTV) grdTripsTV->setGeometry(l.list);

  prSettlePictures(l.front, l.rear, l.frontGroupX, l.rearGroupX);
  prPlaceAdjustmentPanel();
  prPlaceMessage();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  prLayWindow();
  if (!(windowState() & kNotNormal) && !IsMaxView()) normalPlaceTimer_->start();
}

void TfrmMain::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (!(windowState() & kNotNormal) && !IsMaxView()) normalPlaceTimer_->start();
}

void TfrmMain::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // A place that has not settled yet when the window is maximised is the
  // user's last one (the manager says the state before it moves the
  // window), unless it already is the maximised one.
  if ((windowState() & kNotNormal) && normalPlaceTimer_->isActive()) {
    normalPlaceTimer_->stop();
    const QScreen* now = screen();
    if (!IsMaxView() && (!now || geometry() != now->availableGeometry())) normalGeometry_ = geometry();
  }
  prShowMaximizeState();
}

void TfrmMain::prNoteNormalGeometry() {
  if ((windowState() & kNotNormal) || IsMaxView() || !isVisible()) return;
  normalGeometry_ = geometry();
}

bool TfrmMain::WindowKeptMaximized() const {
  return IsMaxView() ? maximizedBeforeEnlarged_ : bool(windowState() & Qt::WindowMaximized);
}

// ---- Title bar and border ----

void TfrmMain::prShowMaximizeState() {
  const bool maximized = windowState() & Qt::WindowMaximized;
  btnMaximize->setImageIndex(maximized ? widgets::glyph::kRestoreWindow : widgets::glyph::kMaximize);
  const int id = maximized ? i18n::kTextRestoreWindow : i18n::kTextMaximize;
  btnMaximize->setProperty("textId", id);
  btnMaximize->setHint(LanguageApplied() ? TextOf(id)
                                         : QString::fromLatin1(maximized ? "Restore size" : "Maximize"));
}

void TfrmMain::btnMaximizeClick() {
  if (windowState() & Qt::WindowMaximized)
    showNormal();
  else
    showMaximized();
}

void TfrmMain::prStartWindowMove() {
  taskBarPressed_ = false;
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  if (QWindow* w = windowHandle()) w->startSystemMove();
}

void TfrmMain::pnlTaskBarMouseDown(QMouseEvent* event) {
  // The move starts once the pointer leaves the press, so that the second
  // press of a double click still reaches the window.
  taskBarPressed_ = event->button() == Qt::LeftButton;
  taskBarPressAt_ = event->globalPosition().toPoint();
}

void TfrmMain::pnlTaskBarMouseMove(QMouseEvent* event) {
  if (!taskBarPressed_ || !(event->buttons() & Qt::LeftButton)) return;
  if ((event->globalPosition().toPoint() - taskBarPressAt_).manhattanLength() >= QApplication::startDragDistance())
    prStartWindowMove();
}

void TfrmMain::pnlTaskBarDblClick() {
  taskBarPressed_ = false;
  btnMaximizeClick();
}

Qt::Edges TfrmMain::prBorderEdgesAt(const QPoint& at) const {
  Qt::Edges edges;
  if ((windowState() & kNotNormal) || IsMaxView()) return edges;
  const bool left = at.x() < kWindowBorder, right = at.x() >= width() - kWindowBorder;
  const bool top = at.y() < kWindowBorder, bottom = at.y() >= height() - kWindowBorder;
  if (!left && !right && !top && !bottom) return edges;
  if (left || (at.x() < kCornerGrip && (top || bottom))) edges |= Qt::LeftEdge;
  if (right || (at.x() >= width() - kCornerGrip && (top || bottom))) edges |= Qt::RightEdge;
  if (top || (at.y() < kCornerGrip && (left || right))) edges |= Qt::TopEdge;
  if (bottom || (at.y() >= height() - kCornerGrip && (left || right))) edges |= Qt::BottomEdge;
  return edges;
}

void TfrmMain::mousePressEvent(QMouseEvent* event) {
  // Only presses on the border itself come here first; a control's press
  // that travels up lies inside the client area and has no edges.
  const Qt::Edges edges = prBorderEdgesAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && edges && windowHandle()) {
    windowHandle()->startSystemResize(edges);
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void TfrmMain::mouseMoveEvent(QMouseEvent* event) {
  const Qt::Edges edges = prBorderEdgesAt(event->position().toPoint());
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge), vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
    setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  } else if (horizontal) {
    setCursor(Qt::SizeHorCursor);
  } else if (vertical) {
    setCursor(Qt::SizeVerCursor);
  } else {
    unsetCursor();
  }
  QWidget::mouseMoveEvent(event);
}

// ---- The place kept in the settings ----

void TfrmMain::prRestoreWindowPlace() {
  settings::IniFile ini(SettingsPath().toStdString());
  const int width = ini.ReadInteger(kWindowSection, "WIDTH", 0), height = ini.ReadInteger(kWindowSection, "HEIGHT", 0);
  if (width > 0 && height > 0) {
    const QRect stored(ini.ReadInteger(kWindowSection, "LEFT", x()), ini.ReadInteger(kWindowSection, "TOP", y()),
                       width, height);
    // The screen that holds the stored window's middle, else the one it
    // overlaps most (a screen that is gone: the primary one).
    QScreen* target = QGuiApplication::screenAt(stored.center());
    if (!target) {
      int best = 0;
      for (QScreen* s : QGuiApplication::screens()) {
        const QRect common = s->availableGeometry().intersected(stored);
        if (common.width() * common.height() > best) {
          best = common.width() * common.height();
          target = s;
        }
      }
    }
    if (!target) target = QGuiApplication::primaryScreen();
    setGeometry(target ? FitOnScreen(stored, target->availableGeometry(), minimumSize()) : stored);
  }
  normalGeometry_ = geometry();
  if (ini.ReadInteger(kWindowSection, "MAXIMIZED", 0) != 0) setWindowState(windowState() | Qt::WindowMaximized);
  prShowMaximizeState();
}

void TfrmMain::prSaveWindowPlace() {
  if (normalPlaceTimer_->isActive()) {
    normalPlaceTimer_->stop();
    prNoteNormalGeometry();
  }
  const bool maximized = WindowKeptMaximized();
  const QRect place = normalGeometry_.isValid() ? normalGeometry_ : geometry();
  // Each write says its failure once, as every other setting does.
  WriteSettingInteger(kWindowSection, "LEFT", place.x()) && WriteSettingInteger(kWindowSection, "TOP", place.y()) &&
      WriteSettingInteger(kWindowSection, "WIDTH", place.width()) &&
      WriteSettingInteger(kWindowSection, "HEIGHT", place.height()) &&
      WriteSettingInteger(kWindowSection, "MAXIMIZED", maximized ? 1 : 0);
}

// ---- The enlarged view's window ----

void TfrmMain::prEnterEnlargedWindow() {
  // The other picture enlarged in its turn keeps the place to go back to.
  if (!enlargedWindow_) {
    enlargedWindow_ = true;
    maximizedBeforeEnlarged_ = windowState() & Qt::WindowMaximized;
    if (normalPlaceTimer_->isActive() && !(windowState() & kNotNormal)) normalGeometry_ = geometry();
    normalPlaceTimer_->stop();
  }
  // The picture takes the whole screen, however small.
  setMinimumSize(0, 0);
  setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
  // The maximised size may arrive later (the window manager decides); the
  // resize lays the picture out again then.
  client_->setGeometry(rect());
}

void TfrmMain::prLeaveEnlargedWindow() {
  enlargedWindow_ = false;
  setMinimumSize(kWindowMinWidth, kWindowMinHeight);
  if (!maximizedBeforeEnlarged_) {
    // Back where the window stood, not where the manager puts a window that
    // leaves the maximised state.
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    if (normalGeometry_.isValid()) setGeometry(normalGeometry_);
  }
  prLayWindow();
}

}  // namespace brivan::app
