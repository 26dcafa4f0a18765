// Which action a key press asks for, the seeks they make, the range marks,
// the PNG file the snapshot writes, and the README's key table against the
// keys card's.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include "i18n/text_tables.h"
#include "playback/snapshot.h"
#include "playback/viewer_keys.h"

using namespace brivan::playback;

// Each row gives a key code, its modifiers, the text the key typed and whether the list holds the
// focus, and names the one action ViewerActionOf must return. Rows sharing a key differ only in
// modifiers or focus, so Up is kSeekForward60 outside the list but kNone inside it.
TEST(ViewerKeys, KeysAskForTheirActions) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    // True when the key reaches the viewer while the list has the focus: Up, Down and a bare
    // PageDown then give kNone, while Comma, Home, Ctrl+PageDown and N keep their actions.
    bool inList;
    ViewerAction action;
  };
  const Case cases[] = {
      {Qt::Key_Period, Qt::NoModifier, ".", false, ViewerAction::kStepForward},
      {Qt::Key_Comma, Qt::NoModifier, ",", true, ViewerAction::kStepBack},
      {Qt::Key_Left, Qt::KeypadModifier, "", false, ViewerAction::kSeekBack5},
      {Qt::Key_Right, Qt::ShiftModifier, "", false, ViewerAction::kSeekForward1},
      {Qt::Key_Up, Qt::NoModifier, "", false, ViewerAction::kSeekForward60},
      {Qt::Key_Down, Qt::NoModifier, "", false, ViewerAction::kSeekBack60},
      {Qt::Key_Up, Qt::NoModifier, "", true, ViewerAction::kNone},  // the list moves its selection
      {Qt::Key_Down, Qt::NoModifier, "", true, ViewerAction::kNone},
      {Qt::Key_Home, Qt::NoModifier, "", true, ViewerAction::kStart},
      {Qt::Key_End, Qt::NoModifier, "", false, ViewerAction::kLastSecond},
      {Qt::Key_BracketLeft, Qt::NoModifier, "[", false, ViewerAction::kMarkStart},
      {Qt::Key_BracketRight, Qt::NoModifier, "]", false, ViewerAction::kMarkEnd},
      {Qt::Key_M, Qt::NoModifier, "m", false, ViewerAction::kMute},
      {Qt::Key_S, Qt::ShiftModifier, "S", false, ViewerAction::kSnapshot},
      {Qt::Key_S, Qt::ControlModifier, "", false, ViewerAction::kNone},
      {Qt::Key_F1, Qt::NoModifier, "", false, ViewerAction::kKeysCard},
      {Qt::Key_Question, Qt::ShiftModifier, "?", false, ViewerAction::kKeysCard},
      {Qt::Key_Slash, Qt::ShiftModifier, "?", false, ViewerAction::kKeysCard},  // "?" on the slash key
      {Qt::Key_Escape, Qt::NoModifier, "\x1b", false, ViewerAction::kNone},
      {Qt::Key_Space, Qt::NoModifier, " ", false, ViewerAction::kNone},
      {Qt::Key_Left, Qt::AltModifier, "", false, ViewerAction::kNone},
      // The trips: Ctrl with the page keys, in the list too; the page keys
      // alone and with another modifier are the list's.
      {Qt::Key_PageDown, Qt::ControlModifier, "", true, ViewerAction::kNextTrip},
      {Qt::Key_PageUp, Qt::ControlModifier | Qt::KeypadModifier, "", false, ViewerAction::kPreviousTrip},
      {Qt::Key_PageDown, Qt::NoModifier, "", true, ViewerAction::kNone},
      {Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier, "", false, ViewerAction::kNone},
      // The events: N and Shift+N, in the list too; Ctrl+N is not theirs.
      {Qt::Key_N, Qt::NoModifier, "n", true, ViewerAction::kNextEvent},
      {Qt::Key_N, Qt::ShiftModifier, "N", false, ViewerAction::kPreviousEvent},
      {Qt::Key_N, Qt::ControlModifier, "", false, ViewerAction::kNone},
  };
  // A failure prints only the key code; several rows share a key, so the row is told apart by its
  // modifiers and focus.
  for (const Case& c : cases)
    EXPECT_EQ(ViewerActionOf(c.key, c.mods, QString::fromLatin1(c.text), c.inList), c.action) << c.key;
  // Seek deltas are signed microseconds: back 60 s is -60 * 1000000, and forward 1 s is +1000000.
  EXPECT_EQ(SeekDeltaUs(ViewerAction::kSeekBack60), -60000000);
  EXPECT_EQ(SeekDeltaUs(ViewerAction::kSeekForward1), 1000000);
  // Repeats decides whether a held key's auto-repeat fires the action again: stepping does, while
  // a snapshot and the trip and event jumps do not.
  EXPECT_TRUE(Repeats(ViewerAction::kStepBack));
  EXPECT_FALSE(Repeats(ViewerAction::kSnapshot));
  EXPECT_FALSE(Repeats(ViewerAction::kNextTrip));  // a held key does not race through the card
  EXPECT_FALSE(Repeats(ViewerAction::kNextEvent));
}

TEST(ViewerKeys, RangeMarksRunForward) {
  // Start 9 s and end 2 s, in microseconds: the end was marked before the start, so OrderedMarks
  // must swap them.
  RangeMarks m{"clip", 9000000, 2000000};
  const RangeMarks o = OrderedMarks(m);
  EXPECT_EQ(*o.startUs, 2000000);
  EXPECT_EQ(*o.endUs, 9000000);
  EXPECT_FALSE(OrderedMarks(RangeMarks{"clip", 1, {}}).Complete());
}

TEST(Snapshot, PngHoldsThePixelsAndTheTextsLatinOrNot) {
  QTemporaryDir dir;
  const int w = 301, h = 7;  // rows whose length is no multiple of anything
  // Tightly packed RGB, 3 bytes a pixel: 301 * 3 = 903 bytes a row, an odd count, so no row after
  // the first starts on a 2- or 4-byte boundary.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3 * h);
  // A pattern that changes at every byte and shifts every 900 bytes, cut to 8 bits, so a swapped
  // channel or a shifted row shows in the comparison.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 900);
  // One value holds characters outside Latin-1 and one does not; both must come back unchanged
  // through QImage::text.
  const PngTexts texts = {{"Clip", QString::fromUtf8("/media/カード/FILE240531_123404.AVI")}, {"Speed", "57 km/h"}};
  QString error;
  const QString path = dir.path() + "/a.png";
  ASSERT_TRUE(WritePng(path, rgb.data(), w, h, texts, &error)) << error.toStdString();
  // Converted to RGB888 so each scanline holds the same packed bytes as the input; QImage pads
  // scanlines to 32 bits, which is why rows are compared one by one over w * 3 bytes.
  const QImage img = QImage(path).convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(img.size(), QSize(w, h));
  for (int y = 0; y < h; ++y)
    ASSERT_EQ(0, memcmp(img.constScanLine(y), rgb.data() + static_cast<size_t>(y) * w * 3, static_cast<size_t>(w) * 3)) << y;
  EXPECT_EQ(img.text("Clip"), QString::fromUtf8("/media/カード/FILE240531_123404.AVI"));
  EXPECT_EQ(img.text("Speed"), "57 km/h");
  // A folder that is not there: a reason, and no file.
  EXPECT_FALSE(WritePng(dir.path() + "/none/b.png", rgb.data(), w, h, texts, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(ViewerKeys, TheReadmesKeyTableIsTheKeysCardInEnglish) {
  QFile readme(BRIVAN_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(readme.readAll());
  const qsizetype from = text.indexOf("## Keys\n"), to = text.indexOf("\n## ", from + 1);
  ASSERT_GE(from, 0);
  QStringList rows, mouse;
  // Table rows begin with "| " and the header row is skipped; bullet lines, without their "- ",
  // are the mouse texts.
  for (const QString& line : text.mid(from, to - from).split('\n')) {
    if (line.startsWith("| ") && !line.startsWith("| key |")) rows << line;
    if (line.startsWith("- ")) mouse << line.mid(2);
  }
  // Looks up the English text by id; an unknown id gives an empty string, so that row then simply
  // mismatches.
  const auto english = [](int id) {
    for (const brivan::i18n::TextRow& r : brivan::i18n::TextRows())
      if (r.id == id) return QString::fromUtf8(r.eng);
    return QString();
  };
  QStringList wantRows, wantMouse;
  // Rows are rebuilt in KeyRows order as "| keys | text |"; the lists compare in order, so the
  // README must list the keys in the card's order.
  for (const KeyRow& row : KeyRows()) wantRows << "| " + QString::fromUtf8(row.keys) + " | " + english(row.textId) + " |";
  for (const int id : MouseTextIds()) wantMouse << english(id);
  EXPECT_EQ(rows, wantRows);
  EXPECT_EQ(mouse, wantMouse);
}
