// File names that are not valid UTF-8 go through QString and come back as
// the same bytes; valid names read as Qt reads them.
#include <gtest/gtest.h>

#include "platform/file_names.h"

namespace brivan::platform {
namespace {

TEST(FileNames, EveryNameComesBackAsItsBytes) {
  const struct {
    const char* what;
    QByteArray bytes;
    bool valid;  // valid UTF-8: the name Qt gives it
  } cases[] = {
      {"plain", "FILE240531_123400.AVI", true},
      {"UTF-8 é and a Hangul syllable", "caf\xc3\xa9 \xea\xb0\x80.AVI", true},
      {"a four-byte character whose low half is in the escape range", "\xf0\x90\x82\x80.AVI", true},
      {"U+FFFD written out", "\xef\xbf\xbd.AVI", true},
      {"Latin-1 é", "caf\xe9.AVI", false},
      {"a multibyte character cut short", "\xe3\x81.AVI", false},
      {"a stray continuation byte", "a\x80z", false},
      {"an overlong slash", "\xc0\xaf", false},
      {"a surrogate written as UTF-8", "\xed\xa0\x80", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
      {"every high byte alone", "\xff\xfe\x80\xc1 ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = FileNameFromBytes(c.bytes);
    EXPECT_EQ(FileNameBytes(name), c.bytes);
    EXPECT_EQ(HasRawBytes(name), !c.valid);
    if (c.valid) {
      EXPECT_EQ(name, QString::fromUtf8(c.bytes));
    }
    // A folder and a name joined as strings are the joined bytes.
    EXPECT_EQ(FileNameBytes(FileNameFromBytes(QByteArray("/media/card/")) + name), "/media/card/" + c.bytes);
  }
  // The readable part of a broken name reads as text.
  EXPECT_TRUE(FileNameFromBytes(QByteArray("caf\xe9.AVI")).startsWith("caf"));
  EXPECT_TRUE(FileNameFromBytes(QByteArray("caf\xe9.AVI")).endsWith(".AVI"));
}

}  // namespace
}  // namespace brivan::platform
