// The text tables: every id in every language, and the lookup rules.
#include <gtest/gtest.h>

#include "i18n/text_tables.h"

using namespace brivan::i18n;

// Each of the three codes must give exactly kTextCount lines, with line i keyed 101 + i. So the
// ids run gap-free and in order, and none has an empty text.
TEST(TextTables, EveryLanguageHasEveryIdInOrder) {
  for (const char* code : {"ENG", "JAP", "KOR"}) {
    const QStringList table = BuildTable(code);
    ASSERT_EQ(table.size(), kTextCount) << code;
    for (int i = 0; i < kTextCount; ++i) {
      EXPECT_TRUE(table[i].startsWith(QString::number(101 + i) + "=")) << code << " " << table[i].toStdString();
      EXPECT_FALSE(ValueOf(table, 101 + i).isEmpty()) << code << " " << 101 + i;
    }
  }
  // Codes are matched exactly: lowercase "eng" and an empty code give an empty table rather than a
  // fallback.
  EXPECT_TRUE(BuildTable("eng").isEmpty());
  EXPECT_TRUE(BuildTable("").isEmpty());
}

TEST(TextTables, KnownTextsAndSharedWords) {
  struct Case {
    const char* code;
    int id;
    const char* text;
  } cases[] = {
      {"ENG", 160, "Selected file does not exists."},
      {"ENG", 130, "Emergency"},
      {"ENG", 129, "Event"},
      {"JAP", 139, "日本語"},
      {"KOR", 144, "한국어"},
      {"KOR", 158, "확 인"},
      {"JAP", 143, "保存が完了しました！"},
      {"KOR", 162, "저장에 실패했습니다 !"},
      {"ENG", kTextTriageNoTelemetry, "The GPS and G-sensor data is missing and cannot be recovered."},
      {"ENG", kTextTripColumn, "Trip"},
      {"JAP", kTextTripColumn, "走行"},
      {"KOR", kTextTripColumn, "주행"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueOf(BuildTable(c.code), c.id), QString::fromUtf8(c.text)) << c.id;
  const QStringList jap = BuildTable("JAP");
  // In Japanese these ids share one word, so a change to one text must be made to its twin too.
  EXPECT_EQ(ValueOf(jap, 132), ValueOf(jap, 133));
  EXPECT_EQ(ValueOf(jap, 120), ValueOf(jap, 137));
}

TEST(TextTables, LookupTakesTheFirstLineAndTheTextAfterTheFirstEqualsSign) {
  // "1010=" must not match id 101, so the whole key before '=' is compared, not a prefix. Of the
  // two 101 lines, the first wins. Its value keeps later '=' signs, giving "a=b".
  const QStringList table = {"1010=wrong name", "101=a=b", "101=second", "x=y"};
  EXPECT_EQ(ValueOf(table, 101), "a=b");
  // An id with no line gives an empty string, not an error.
  EXPECT_EQ(ValueOf(table, 102), "");
  EXPECT_EQ(GridHeaders("KOR").at(2), QString::fromUtf8("파일일시"));
  // An unknown language code gives no grid headers at all.
  EXPECT_TRUE(GridHeaders("XYZ").isEmpty());
}
