// The main window's composition: every control at its place, with its name,
// its text id (property "textId") and its English text. The header says which
// handler file configures and writes each control from then on.
#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QPainter>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTableView>
#include <QTimer>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "i18n/text_ids.h"
#include "i18n/text_tables.h"
#include "widgets/colors.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"
#include "widgets/indicators.h"
#include "widgets/panels.h"
#include "widgets/seek_bar.h"

namespace brivan::app {

using namespace i18n;  // the text ids, kText...
using widgets::ImageList;
using widgets::TColor;
namespace glyph = widgets::glyph;

namespace {

// Names the widget, sets its geometry and returns it with its own type, so the Make helpers can
// hand back a QLabel or GlowButton without a cast. A negative width or height means "fit":
// adjustSize() sizes the widget to its contents and only the missing side is taken from it. For
// example, MakeLabel passes no size, so a label with the text "Speed" gets exactly the box that
// text needs.
template <class W>
W* Place(W* w, const char* name, int x, int y, int width = -1, int height = -1) {
  w->setObjectName(QString::fromLatin1(name));
  if (width < 0 || height < 0) {
    w->adjustSize();
    if (width < 0) width = w->width();
    if (height < 0) height = w->height();
  }
  w->setGeometry(x, y, width, height);
  return w;
}

// The Make helpers call this only for a non-zero id, so id 0 stands for "no translated text" and
// leaves the property unset.
void SetTextId(QObject* o, int id) { o->setProperty("textId", id); }

QFont PixelFont(int px, bool bold = false, const QString& = QString()) { return widgets::UiFont(px, bold); }

// Colours the text through the palette's WindowText role and sizes the label to its text, because
// no size reaches Place. A label that needs a fixed box, such as lblDirFile or lblStatus, is
// resized afterwards by the caller.
QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, const QString& text, int textId = 0,
                  const QColor& color = Qt::white, int px = 11) {
  auto* l = new QLabel(text, parent);
  l->setFont(PixelFont(px));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, color);
  l->setPalette(pal);
  if (textId) SetTextId(l, textId);
  return Place(l, name, x, y);
}

// Buttons default to 29 by 29 pixels. The hint passed here is the English tooltip, and a non-zero
// textId lets the language code find the button again.
GlowButton* MakeButton(QWidget* parent, const char* name, int x, int y, ImageList list, int image,
                       const QString& hint, int textId = 0, int w = 29, int h = 29) {
  auto* b = new GlowButton(parent);
  b->setImageList(list);
  b->setImageIndex(image);
  b->setHint(hint);
  if (textId) SetTextId(b, textId);
  return Place(b, name, x, y, w, h);
}

// The default colour is transparent, so a panel made without one only groups and positions its
// children.
Panel* MakePanel(QWidget* parent, const char* name, int x, int y, int w, int h, const QColor& color = Qt::transparent) {
  auto* p = new Panel(parent);
  p->setColor(color);
  return Place(p, name, x, y, w, h);
}

// Every radio button gets the same fixed 105 by 20 box and a bold 13 px font. Unlike the other
// helpers, this one always sets the text id.
OfficeRadioButton* MakeRadio(QWidget* parent, const char* name, int x, int y, const QString& text, int textId) {
  auto* r = new OfficeRadioButton(parent);
  r->setText(text);
  r->setFont(PixelFont(13, true, QStringLiteral("Tahoma")));
  SetTextId(r, textId);
  return Place(r, name, x, y, 105, 20);
}

TrackBar* MakeTrack(QWidget* parent, const char* name, int x, int y, int w, int h, int min, int max) {
  auto* t = new TrackBar(parent);
  t->setRange(min, max);
  return Place(t, name, x, y, w, h);
}

// The 130 by 24 image matches Panel2 and Image2 exactly. The ring comes from a gradient disc of
// radius 8 with a black disc of radius 3.5 drawn over the same centre. The name is drawn in the
// 104 px that remain to the right of x = 26.
QImage DrawLogo() {
  QImage img(130, 24, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 24);
  g.setColorAt(0, QColor(120, 200, 255));
  g.setColorAt(1, QColor(30, 110, 200));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(13, 12), 8, 8);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(13, 12), 3.5, 3.5);
  p.setPen(Qt::white);
  p.setFont(PixelFont(15, true));
  p.drawText(QRect(26, 0, 104, 24), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("BRIVAN"));
  return img;
}

}  // namespace

// Creates every control of the window with a parent, so Qt owns and deletes them all. The
// positions set here are only the first ones: prLayWindow later sets the geometry of most of these
// panels and controls again from LayoutForClient. client_ must already exist, because every
// top-level part hangs from it.
void TfrmMain::BuildControls() {
  QWidget* c = client_;

  // Title bar.
  pnlTaskBar = MakePanel(c, "pnlTaskBar", 0, 0, 1190, 30, TColor(widgets::kWindowGrey));
  Panel2 = MakePanel(pnlTaskBar, "Panel2", 0, 3, 130, 24, Qt::black);
  Image2 = Place(new ImageBox(Panel2), "Image2", 0, 0, 130, 24);
  // Stretching scales the drawn logo to the image box if the box's size ever differs from the 130
  // by 24 canvas.
  Image2->setCanvas(DrawLogo());
  Image2->setStretch(true);
  lblVersion = MakeLabel(pnlTaskBar, "lblVersion", 138, 10, QString());
  lblDirFile = MakeLabel(pnlTaskBar, "lblDirFile", 280, 7, QString(), 0, Qt::white, 13);
  // Sets a fixed box of 420 by 17. prLayWindow later replaces the maximum width with the layout's
  // value and refits the label only when it has text.
  lblDirFile->resize(420, 17);
  lblDirFile->setMaximumWidth(420);  // a long path ends before the note
  // Beside the path: what the automatic step passed over, and why; it ends
  // before the clock, wrapped over the bar's height (its size fitted to it).
  lblStatus = MakeLabel(pnlTaskBar, "lblStatus", 705, 1, QString(), 0, QColor(255, 200, 80));
  lblStatus->resize(236, 28);
  lblStatus->setMaximumWidth(236);
  // Word wrap lets a long note use two lines within the 28 px height instead of being cut off.
  lblStatus->setWordWrap(true);
  lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The time of day of the picture: camera clock over GPS time.
  lblClock = MakeLabel(pnlTaskBar, "lblClock", 946, 1, QString(), 0, QColor(255, 230, 150));
  // setGeometry replaces the size that MakeLabel fitted to the empty text. The clock spans x 946
  // to 1096 and ends 4 px before btnMaximize at 1100, so right alignment keeps the time beside the
  // buttons.
  lblClock->setGeometry(946, 1, 150, 28);
  lblClock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblTimeStamp = MakeLabel(pnlTaskBar, "lblTimeStamp", 990, 8, QString());
  // lblTimeStamp and lblDuration are created and named like the others but start hidden.
  lblTimeStamp->hide();
  lblDuration = MakeLabel(pnlTaskBar, "lblDuration", 1062, 8, QString());
  lblDuration->hide();
  // Maximise stands left of minimise, so that minimise and close keep the
  // places users know them at.
  btnMaximize = MakeButton(pnlTaskBar, "btnMaximize", 1100, -1, ImageList::kFirst, glyph::kMaximize, "Maximize",
                           kTextMaximize, 31, 29);
  // The buttons stand 29 px apart but are 31 px wide, so each overlaps the next by 2 px. With y =
  // -1 they cover the 30 px bar, and close ends at 1189, inside the bar's 1190.
  btnMinimize = MakeButton(pnlTaskBar, "btnMinimize", 1129, -1, ImageList::kFirst, glyph::kMinimize, "Minimize", 0, 31, 29);
  btnClose = MakeButton(pnlTaskBar, "btnClose", 1158, -1, ImageList::kFirst, glyph::kClose, "Close", 0, 31, 29);
  // The button faces use the same grey as pnlTaskBar, so the buttons blend into the title bar.
  for (GlowButton* b : {btnMaximize, btnMinimize, btnClose}) b->setFaceColors(TColor(widgets::kWindowGrey), Qt::white);

  // Telemetry bar and picture buttons.
  pnlTop = Place(new GradientPanel(Qt::black, TColor(widgets::kShaderGrey), c), "pnlTop", 0, 30, 1340, 41);
  Label7 = MakeLabel(pnlTop, "Label7", 8, 17, "Speed", kTextSpeed);
  lblKMH = Place(new LedLabel(pnlTop), "lblKMH", 61, 2, 58, 36);
  // The mask "000" gives the LED display three digit places.
  lblKMH->setMask("000");
  lblSpeedUnit = MakeLabel(pnlTop, "lblSpeedUnit", 125, 9, "km/h", 0, Qt::white, 13);
  Label8 = MakeLabel(pnlTop, "Label8", 188, 17, "This GPS Speed may be different from actual speed.",
                     kTextGpsSpeedNote);
  // Above the top bar in the client area, so that it stays in sight in the enlarged view too.
  lblMessage = MakeLabel(c, "lblMessage", 779, 32, QString());
  btnSwitch = MakeButton(pnlTop, "btnSwitch", 713, 6, ImageList::kFirst, glyph::kSwitch, "Switch front / Rear",
                         kTextSwitchFrontRear);
  btnMap = MakeButton(pnlTop, "btnMap", 746, 6, ImageList::kFirst, glyph::kMap, "View map", kTextViewMap);

  // Each row pairs the front and rear button of one action. It holds pointers to the member fields
  // so that the loop below can write both new buttons straight into them.
  struct PicButton {
    GlowButton** front;
    GlowButton** rear;
    const char* frontName;
    const char* rearName;
    int image;
    int frontId, rearId;
    const char* frontHint;
    const char* rearHint;
  };
  const PicButton picButtons[] = {
      {&btnImgSaveFront, &btnImgSaveRear, "btnImgSaveFront", "btnImgSaveRear", glyph::kStills, kTextExtractImages,
       kTextExtractImages, "Extract continous images from current movie",
       "Extract continous images from current movie"},
      {&btnSaveFront, &btnSaveRear, "btnSaveFront", "btnSaveRear", glyph::kSave, kTextSaveFront, kTextSaveRear,
       "Save front file", "Save rear file"},
      {&btnZoomFront, &btnZoomRear, "btnZoomFront", "btnZoomRear", glyph::kZoom, kTextEnlarge, kTextEnlarge,
       "Enlarge focused screen", "Enlarge focused screen"},
      {&btnFlipFrontHorrizon, &btnFlipRearHorrizon, "btnFlipFrontHorrizon", "btnFlipRearHorrizon",
       glyph::kFlipLeftRight, kTextFlipLeftRight, kTextFlipLeftRight, "Flip left/right", "Flip left/right"},
      {&btnFlipVerticalFront, &btnFlipVerticalRear, "btnFlipVerticalFront", "btnFlipVerticalRear", glyph::kFlipUpDown,
       kTextFlipUpDown, kTextFlipUpDown, "Flip up/down", "Flip up/down"},
      {&btnMaxFront, &btnMaxRear, "btnMaxFront", "btnMaxRear", glyph::kFullScreen, kTextFullScreen, kTextFullScreen,
       "Full screen", "Full screen"},
  };
  pnlButtonFront = MakePanel(pnlTop, "pnlButtonFront", 489, 3, 208, 36);
  pnlButtonRear = MakePanel(pnlTop, "pnlButtonRear", 976, 3, 210, 36);
  // Buttons are 29 px wide with a 4 px gap, so left steps by 33. The six rows land at x 8, 41, 74,
  // 107, 140 and 173, and the last button ends at 202, inside the 208 px front panel and the 210
  // px rear panel.
  int left = 8;
  for (const PicButton& b : picButtons) {
    *b.front = MakeButton(pnlButtonFront, b.frontName, left, 3, ImageList::kSecond, b.image, b.frontHint, b.frontId);
    *b.rear = MakeButton(pnlButtonRear, b.rearName, left, 3, ImageList::kSecond, b.image, b.rearHint, b.rearId);
    left += 33;
  }

  // The two pictures.
  pnlFront = MakePanel(c, "pnlFront", -1, 70, 700, 393, Qt::black);
  pnlRear = MakePanel(c, "pnlRear", 705, 70, 487, 273, Qt::black);
  // Only pnlRear is given the "tag" property, with the value 1; pnlFront has none.
  pnlRear->setProperty("tag", 1);
  for (Panel* p : {pnlFront, pnlRear}) {
    // Mouse tracking delivers move events over a picture even when no button is held down.
    p->setMouseTracking(true);
    p->setAttribute(Qt::WA_NativeWindow, false);
  }

  // Control area: seek bar, transport, G-sensor graph, picture adjustments.
  pnlControl = MakePanel(c, "pnlControl", 0, 463, 699, 144);
  Shader = Place(new GradientPanel(TColor(widgets::kShaderGrey), Qt::black, pnlControl), "Shader", -2, 6, 787, 144);
  Panel7 = MakePanel(Shader, "Panel7", 0, 0, 785, 22, TColor(widgets::kShaderGrey));
  // The seek strip is laid end to end: the seek bar covers x 0 to 593, the trip switch 593 to 615
  // and the time stamp 615 to 701.
  trkBar = Place(new widgets::SeekBar(Panel7), "trkBar", 0, 0, 593, 22);
  // Switches the seek bar between the clip and its whole trip.
  btnTripBar = MakeButton(Panel7, "btnTripBar", 593, 0, ImageList::kFirst, -1, "Seek bar over the whole trip",
                          kTextTripBarHint, 22, 22);
  // The button has image index -1 and shows an arrow character as its text instead. Making it
  // checkable lets it show which of the two seek modes is on.
  btnTripBar->setText(QString::fromUtf8("\u2194"));
  btnTripBar->setFont(PixelFont(13, true));
  btnTripBar->setCheckable(true);
  pnlTimeStamp = MakePanel(Panel7, "pnlTimeStamp", 615, 0, 86, 22, TColor(widgets::kShaderGrey));
  stxTimeStamp = MakeLabel(pnlTimeStamp, "stxTimeStamp", 0, 0, "00:00:00.000");
  stxTimeStamp->setGeometry(0, 0, 86, 22);
  stxTimeStamp->setAlignment(Qt::AlignCenter);
  // The label fills its own background with the shader grey. Without this, the black or
  // transparent parent would show behind the time.
  stxTimeStamp->setAutoFillBackground(true);
  {
    QPalette pal = stxTimeStamp->palette();
    pal.setColor(QPalette::Window, TColor(widgets::kShaderGrey));
    stxTimeStamp->setPalette(pal);
  }

  pnlBox = MakePanel(Shader, "pnlBox", 0, 23, 785, 41, Qt::black);
  btnPlayBackward = MakeButton(pnlBox, "btnPlayBackward", 20, 6, ImageList::kFirst, glyph::kPrevious,
                               "Play previous file", kTextPlayPrevious);
  btnPlay = MakeButton(pnlBox, "btnPlay", 64, 6, ImageList::kFirst, glyph::kPlay, "Play/Pause", kTextPlayPause);
  btnStop = MakeButton(pnlBox, "btnStop", 108, 6, ImageList::kFirst, glyph::kStop, "Stop", kTextStop);
  btnNextFrame = MakeButton(pnlBox, "btnNextFrame", 152, 6, ImageList::kFirst, glyph::kNext, "Play next file",
                            kTextPlayNext);
  // The transport buttons form one group: the last one pressed stays down.
  auto* transport = new QButtonGroup(this);
  for (GlowButton* b : {btnPlayBackward, btnPlay, btnStop, btnNextFrame}) {
    b->setCheckable(true);
    transport->addButton(b);
  }
  // The evidence menu's button; the speed caption sits after it, clear of it.
  btnConfig = MakeButton(pnlBox, "btnConfig", 187, 6, ImageList::kFirst, glyph::kEvidence,
                         "Evidence package and track", i18n::kTextEvidenceHint, 25, 29);
  Label9 = MakeLabel(pnlBox, "Label9", 214, 16, "Speed", kTextPlaySpeed);
  // A range of -3 to 3 gives seven positions with tick marks below. With a page step of 1, a click
  // beside the handle moves it by a single position.
  trkSpeed = MakeTrack(pnlBox, "trkSpeed", 263, 0, 77, 35, -3, 3);
  trkSpeed->setTickPosition(QSlider::TicksBelow);
  trkSpeed->setPageStep(1);
  lblSpeed = MakeLabel(pnlBox, "lblSpeed", 343, 16, QString::fromUtf8("1.0\u00d7"));
  // Like btnTripBar, this button uses image -1 and shows text; its drop-down menu is attached at
  // the end of BuildControls.
  btnLanguage = MakeButton(pnlBox, "btnLanguage", 382, 6, ImageList::kFirst, -1, "Language", kTextLanguage, 88, 29);
  btnLanguage->setText("Language");
  btnLanguage->setFont(PixelFont(11));
  // The x values 504, 537, 570, 670 and 681 for this group are repeated in prLayWindow's
  // soundGroup table, which adds l.soundShift to them. Moving a control here means changing that
  // table too.
  btnBright = MakeButton(pnlBox, "btnBright", 504, 9, ImageList::kFirst, glyph::kBright,
                         "Adjust Brightness, Saturation, Hue", kTextAdjustPicture, 25, 25);
  btnSound = MakeButton(pnlBox, "btnSound", 537, 6, ImageList::kFirst, glyph::kSound, "Sound On/Off", kTextSoundOnOff);
  // Volume runs from 0 to 128, and a page step moves it by 10.
  trkVolume = MakeTrack(pnlBox, "trkVolume", 570, 8, 94, 26, 0, 128);
  trkVolume->setPageStep(10);
  prbLeft = Place(new LevelBar(pnlBox), "prbLeft", 670, 7, 12, 27);
  // The two level bars stand side by side: the left covers x 670 to 682 and the right 681 to 693.
  prbRight = Place(new LevelBar(pnlBox), "prbRight", 681, 7, 12, 27);

  imgSensor = Place(new ImageBox(Shader), "imgSensor", 15, 69, 559, 65);
  {
    // A black canvas the same 559 by 65 size as imgSensor gives the sensor graph its blank surface
    // to start from.
    QImage graph(559, 65, QImage::Format_RGB32);
    graph.fill(Qt::black);
    imgSensor->setCanvas(graph);
  }
  // A 1 px wide aqua line at x 45, running from y 75 to 130. It lies inside the graph area, which
  // covers x 15 to 574 and y 69 to 134.
  shpLine = Place(new QFrame(Shader), "shpLine", 45, 75, 1, 55);
  shpLine->setAutoFillBackground(true);
  {
    QPalette pal = shpLine->palette();
    pal.setColor(QPalette::Window, QColor(0, 255, 255));  // aqua
    shpLine->setPalette(pal);
  }
  // Each axis uses one colour for both its caption and its value label, so a reading can be
  // matched to its caption by colour.
  const QColor lime(0, 255, 0), yellow(255, 255, 0), red(255, 0, 0);
  Label4 = MakeLabel(Shader, "Label4", 584, 70, "Left/Right :", kTextLeftRight, lime);
  Label6 = MakeLabel(Shader, "Label6", 580, 94, "Front/Rear :", kTextFrontRear, yellow);
  Label5 = MakeLabel(Shader, "Label5", 585, 118, "Up/Down :", kTextUpDown, red);
  lblLR = MakeLabel(Shader, "lblLR", 642, 70, "0.000", 0, lime);
  lblFR = MakeLabel(Shader, "lblFR", 642, 94, "0.000", 0, yellow);
  lblUD = MakeLabel(Shader, "lblUD", 642, 118, "0.000", 0, red);

  pnlBright = MakePanel(Shader, "pnlBright", 409, 45, 138, 95, Qt::black);
  pnlBright->setLoweredBevel(true);
  Label1 = MakeLabel(pnlBright, "Label1", 5, 7, "Bright", kTextBright);
  Label2 = MakeLabel(pnlBright, "Label2", 5, 29, "Sat.", kTextSat);
  Label3 = MakeLabel(pnlBright, "Label3", 5, 51, "Hue", kTextHue);
  // Brightness, saturation and hue each run from -100 to 100, all starting at 0.
  trkBright = MakeTrack(pnlBright, "trkBright", 44, 4, 90, 20, -100, 100);
  trkSat = MakeTrack(pnlBright, "trkSat", 44, 26, 90, 20, -100, 100);
  trkHue = MakeTrack(pnlBright, "trkHue", 44, 48, 90, 20, -100, 100);
  // The Reset button starts at x 44 and is 90 px wide, the same as the sliders above it, so it
  // lines up under them.
  btnReset = MakeButton(pnlBright, "btnReset", 44, 72, ImageList::kFirst, -1, "Reset", kTextReset, 90, 19);
  btnReset->setText("Reset");
  btnReset->setFont(PixelFont(11));
  // The adjustment panel starts hidden. prLayWindow places it through prPlaceAdjustmentPanel.
  pnlBright->hide();

  // Clip list area.
  Panel9 = MakePanel(c, "Panel9", 705, 346, 487, 261);
  btnOpenFolder = MakeButton(Panel9, "btnOpenFolder", 2, 2, ImageList::kFirst, -1, QString(), kTextSelectMedia,
                             130, 23);
  btnOpenFolder->setText("Select media");
  btnOpenFolder->setFont(PixelFont(12));
  // This button uses a light grey face with black text instead of the window grey used on the
  // title bar.
  btnOpenFolder->setFaceColors(QColor(205, 205, 205), Qt::black);
  pnlDriveLetter = MakePanel(Panel9, "pnlDriveLetter", 139, 11, 38, 27, Qt::black);
  chkAll = MakeRadio(Panel9, "chkAll", 182, 3, "All", kTextAll);
  chkNormal = MakeRadio(Panel9, "chkNormal", 271, 3, "Normal", kTextNormal);
  chkEvent = MakeRadio(Panel9, "chkEvent", 382, 3, "Event", kTextEmergency);
  chkManual = MakeRadio(Panel9, "chkManual", 271, 25, "Manual", kTextManual);
  chkParking = MakeRadio(Panel9, "chkParking", 382, 25, "Parking", kTextParking);
  chkTrips = MakeRadio(Panel9, "chkTrips", 182, 25, "Trips", kTextTripsView);
  // Under the media button: it narrows whichever category is listed.
  chkWithEvents = Place(new widgets::OfficeCheckBox(Panel9), "chkWithEvents", 2, 27, 135, 20);
  chkWithEvents->setText("With events");
  chkWithEvents->setFont(PixelFont(13, true, QStringLiteral("Tahoma")));
  SetTextId(chkWithEvents, kTextWithEvents);
  // "All" is the category checked when the window opens.
  chkAll->setChecked(true);

  // The model is parented to the window, not to the view, so it is not deleted with grdFilesTV.
  grdFilesModel = new catalogue::ClipListModel(this);
  grdFilesTV = Place(new QTableView(Panel9), "grdFilesTV", 0, 48, 485, 212);
  grdFilesTV->setModel(grdFilesModel);
  // The events' dot takes a column narrower than the style's least.
  grdFilesTV->horizontalHeader()->setMinimumSectionSize(catalogue::kColumnWidths[catalogue::kColEvents]);
  // Every one of the kColumnCount columns gets its width from kColumnWidths, so that table must
  // have an entry for each column.
  for (int i = 0; i < catalogue::kColumnCount; ++i) grdFilesTV->setColumnWidth(i, catalogue::kColumnWidths[i]);
  // The path column stays in the model but is never shown in the view.
  grdFilesTV->setColumnHidden(catalogue::kColPath, true);
  grdFilesTV->verticalHeader()->hide();
  grdFilesTV->verticalHeader()->setDefaultSectionSize(20);
  grdFilesTV->horizontalHeader()->setFixedHeight(22);
  grdFilesTV->horizontalHeader()->setSectionsClickable(true);
  grdFilesTV->horizontalHeader()->setSortIndicatorShown(true);
  // The header shows the date column sorted ascending at the start, and clicking a section is
  // enabled.
  grdFilesTV->horizontalHeader()->setSortIndicator(catalogue::kColDate, Qt::AscendingOrder);
  grdFilesTV->horizontalHeader()->setHighlightSections(false);
  grdFilesTV->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdFilesTV->setSelectionMode(QAbstractItemView::SingleSelection);
  grdFilesTV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdFilesTV->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grdFilesTV->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grdFilesTV->setMouseTracking(true);
  grdFilesTV->setWordWrap(false);
  grdFilesTV->setFont(PixelFont(12, false, QStringLiteral("Tahoma")));
  // %1 is the list background, %2 the grid and border colour used in two places, and %3 and %4 are
  // the ends of the selected row's vertical gradient. All four are filled in by arg() below.
  grdFilesTV->setStyleSheet(
      QStringLiteral("QTableView { background: %1; color: white; gridline-color: %2; border: none; }"
                     "QTableView::item:hover { background: #6a6a6a; }"
                     "QTableView::item:selected { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %3, stop:1 %4);"
                     " color: black; font: bold 11px; }"
                     "QHeaderView { background: black; }"
                     "QHeaderView::section { background: black; color: white; font: bold 11px; border: 1px solid %2; }")
          .arg(TColor(widgets::kListGrey).name(), TColor(widgets::kGridLineGrey).name(), TColor(10344697).name(),
               TColor(6210033).name()));

  // Non-visual parts.
  tmPlay = new QTimer(this);
  tmPlay->setObjectName("tmPlay");
  // As a single-shot timer, each start() fires one timeout, 500 ms later.
  tmPlay->setInterval(500);
  tmPlay->setSingleShot(true);

  AdvPopupMenu1 = new QMenu(this);
  AdvPopupMenu1->setObjectName("AdvPopupMenu1");
  // The action group is exclusive by default, so checking one language unchecks the other two.
  auto* group = new QActionGroup(AdvPopupMenu1);
  mnuJap = AdvPopupMenu1->addAction("Japanese");
  mnuEng = AdvPopupMenu1->addAction("English");
  mnuKor = AdvPopupMenu1->addAction("Korean");
  mnuJap->setObjectName("mnuJap");
  mnuEng->setObjectName("mnuEng");
  mnuKor->setObjectName("mnuKor");
  SetTextId(mnuJap, kTextJapanese);
  SetTextId(mnuKor, kTextKorean);
  for (QAction* a : {mnuJap, mnuEng, mnuKor}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  // Clicking btnLanguage opens this menu as its drop-down.
  btnLanguage->setDropDownMenu(AdvPopupMenu1);
}

}  // namespace brivan::app
