// The viewer's keys (see viewer_keys.h).
#include "playback/viewer_keys.h"

#include "i18n/text_ids.h"

namespace brivan::playback {

ViewerAction ViewerActionOf(int key, Qt::KeyboardModifiers modifiers, const QString& text, bool inClipList) {
  // The keypad flag is dropped so keypad keys act like the main ones.
  const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
  // Ctrl with the page keys steps between trips, as it steps between tabs
  // elsewhere; PageDown goes on in time, as it goes down the list.
  if (mods == Qt::ControlModifier && key == Qt::Key_PageDown) return ViewerAction::kNextTrip;
  if (mods == Qt::ControlModifier && key == Qt::Key_PageUp) return ViewerAction::kPreviousTrip;
  // Any other chord with Ctrl, Alt or Meta gives kNone; Shift alone passes on to the switch.
  if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return ViewerAction::kNone;
  const bool shift = mods & Qt::ShiftModifier;
  switch (key) {
    case Qt::Key_Left: return shift ? ViewerAction::kSeekBack1 : ViewerAction::kSeekBack5;
    case Qt::Key_Right: return shift ? ViewerAction::kSeekForward1 : ViewerAction::kSeekForward5;
    // In the clip list Up and Down stay with the list, so they seek only elsewhere.
    case Qt::Key_Up: return inClipList || shift ? ViewerAction::kNone : ViewerAction::kSeekForward60;
    case Qt::Key_Down: return inClipList || shift ? ViewerAction::kNone : ViewerAction::kSeekBack60;
    case Qt::Key_Home: return shift ? ViewerAction::kNone : ViewerAction::kStart;
    case Qt::Key_End: return shift ? ViewerAction::kNone : ViewerAction::kLastSecond;
    case Qt::Key_F1: return ViewerAction::kKeysCard;
    // M and S act by key code with or without Shift; Shift picks the previous event only for N.
    case Qt::Key_M: return ViewerAction::kMute;
    case Qt::Key_S: return ViewerAction::kSnapshot;
    case Qt::Key_N: return shift ? ViewerAction::kPreviousEvent : ViewerAction::kNextEvent;
    default: break;
  }
  // Keys not matched by code fall to the typed character, so "?" counts wherever the layout puts
  // it, e.g. Shift with the slash key.
  if (text == QLatin1String(".")) return ViewerAction::kStepForward;
  if (text == QLatin1String(",")) return ViewerAction::kStepBack;
  if (text == QLatin1String("[")) return ViewerAction::kMarkStart;
  if (text == QLatin1String("]")) return ViewerAction::kMarkEnd;
  if (text == QLatin1String("?")) return ViewerAction::kKeysCard;
  // Typed "m"/"M" and "s"/"S" are matched as text too, whatever key code produced them.
  if (text.compare(QLatin1String("m"), Qt::CaseInsensitive) == 0) return ViewerAction::kMute;
  if (text.compare(QLatin1String("s"), Qt::CaseInsensitive) == 0) return ViewerAction::kSnapshot;
  return ViewerAction::kNone;
}

// Left and Right move 5 s, with Shift 1 s, Up and Down 60 s; the sign gives the direction.
int64_t SeekDeltaUs(ViewerAction action) {
  switch (action) {
    case ViewerAction::kSeekBack5: return -5000000;
    case ViewerAction::kSeekForward5: return 5000000;
    case ViewerAction::kSeekBack1: return -1000000;
    case ViewerAction::kSeekForward1: return 1000000;
    case ViewerAction::kSeekForward60: return 60000000;
    case ViewerAction::kSeekBack60: return -60000000;
    default: return 0;
  }
}

bool Repeats(ViewerAction action) {
  // Steps and the six seeks repeat; Home, End, the marks, mute, snapshot and the rest act once per
  // press.
  return action == ViewerAction::kStepForward || action == ViewerAction::kStepBack || SeekDeltaUs(action) != 0;
}

RangeMarks OrderedMarks(const RangeMarks& marks) {
  RangeMarks m = marks;
  // Swaps only when both marks are set and out of order; equal marks and a single mark stay as
  // they are: start 9 s and end 4 s become 4 s to 9 s.
  if (m.startUs && m.endUs && *m.startUs > *m.endUs) std::swap(m.startUs, m.endUs);
  return m;
}

const std::vector<KeyRow>& KeyRows() {
  using namespace i18n;
  // Built once on the first call and shared by every caller; the row order is the card's order.
  static const std::vector<KeyRow> rows = {{"Space", kTextKeyPlayPause},
                                           {".  /  ,", kTextKeyStep},
                                           {"←  /  →", kTextKeySeek5},
                                           {"Shift + ←  /  →", kTextKeySeek1},
                                           {"↑  /  ↓", kTextKeySeek60},
                                           {"Home  /  End", kTextKeyStartEnd},
                                           {"Ctrl + PageDown  /  PageUp", kTextKeyTrips},
                                           {"N  /  Shift + N", kTextKeyEvents},
                                           {"[  /  ]", kTextKeyMarks},
                                           {"M", kTextKeyMute},
                                           {"S", kTextKeySnapshot},
                                           {"Enter", kTextKeyOpen},
                                           {"Esc", kTextKeyEsc},
                                           {"F1  /  ?", kTextKeyCard}};
  return rows;
}

const std::vector<int>& MouseTextIds() {
  using namespace i18n;
  // Likewise built once, in the card's order.
  static const std::vector<int> ids = {kTextMouseOpen,      kTextMouseSort,    kTextMouseSeek,    kTextMouseSeekTip,
                                       kTextMouseTripBar,   kTextMouseMagnifier, kTextMousePicture, kTextMouseDrag};
  return ids;
}

}  // namespace brivan::playback
