// The viewer's keys, as a video player taught the user: which action a key
// press asks for, and the range marks they set. Plain functions, no widgets.
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <optional>
#include <vector>

namespace brivan::playback {

enum class ViewerAction {
  kNone,
  kStepForward,    // .
  kStepBack,       // ,
  kSeekBack5,      // Left
  kSeekForward5,   // Right
  kSeekBack1,      // Shift+Left
  kSeekForward1,   // Shift+Right
  kSeekForward60,  // Up, outside the clip list
  kSeekBack60,     // Down, outside the clip list
  kStart,          // Home
  kLastSecond,     // End
  kMarkStart,      // [
  kMarkEnd,        // ]
  kMute,           // m
  kSnapshot,       // s
  kKeysCard,       // F1 or ?
  kNextTrip,       // Ctrl+PageDown
  kPreviousTrip,   // Ctrl+PageUp
  kNextEvent,      // n
  kPreviousEvent,  // Shift+N
};

// The action of a key press; kNone for keys the viewer leaves alone (Esc,
// Space, Enter, the list's Up and Down, anything with Ctrl, Alt or Meta but
// Ctrl+PageDown and Ctrl+PageUp).
// `text` is the character the key typed, so that "?" and "[" work whatever
// the keyboard layout.
ViewerAction ViewerActionOf(int key, Qt::KeyboardModifiers modifiers, const QString& text, bool inClipList);

// The relative seek of an action in microseconds; 0 for the others.
int64_t SeekDeltaUs(ViewerAction action);

// Actions that a held key repeats (steps and seeks); the others act once.
bool Repeats(ViewerAction action);

// The range of a clip that [ and ] mark, in microseconds, start before end.
struct RangeMarks {
  QString clip;
  std::optional<int64_t> startUs, endUs;
  bool Complete() const { return startUs && endUs; }
};

// Every key of the main window and the text id of what it does, in the
// order the keys card lists them; the README's key table is this table in
// English (a test holds the two together).
struct KeyRow {
  const char* keys;  // as the card shows them, UTF-8
  int textId;
};
const std::vector<KeyRow>& KeyRows();
// What the mouse does, as text ids in the card's order.
const std::vector<int>& MouseTextIds();

// Marks as set in turn: a start after the end, or an end before the start,
// swaps the two so the range always runs forward.
RangeMarks OrderedMarks(const RangeMarks& marks);

}  // namespace brivan::playback
