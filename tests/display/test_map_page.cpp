// Filling the map page's placeholders and reading its template.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "display/map_page.h"

using namespace brivan::display;

TEST(MapPage, PlaceholdersAreFilledEverywhere) {
  const QString page = BuildMapPage(QStringLiteral("k='$MAPKEY$'; m=$MARKER$; again '$MAPKEY$' $MARKER$"),
                                    QStringLiteral("abc123"), QStringLiteral("/opt/brivan/"));
  EXPECT_EQ(page, "k='abc123'; m='file:///opt/brivan/gmap_ufo.png'; again 'abc123' "
                  "'file:///opt/brivan/gmap_ufo.png'");
}

// The key gets a backslash before its quote and backslash, "<" becomes \x3c so "</script>" cannot
// close the script, and the trailing newline does not reach the page; the folder is
// percent-encoded, so ' becomes %27 and a space %20.
TEST(MapPage, KeyAndFolderCannotBreakOutOfTheirStrings) {
  const QString page = BuildMapPage(QStringLiteral("'$MAPKEY$' $MARKER$"), QStringLiteral("a'b\\c</script>\n"),
                                    QStringLiteral("/home/o'neil/Brivan Player/"));
  EXPECT_EQ(page, "'a\\'b\\\\c\\x3c/script>' 'file:///home/o%27neil/Brivan%20Player/gmap_ufo.png'");
}

// The same text is written as plain UTF-8, as UTF-8 with a byte order mark and as UTF-16LE with a
// mark, and must read back identically from each.
TEST(MapPage, TemplateEncodingFollowsItsByteOrderMark) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString text = QStringLiteral("<p>地図 \u00e9</p>\n<script>$MARKER$</script>");
  const struct {
    const char* name;
    QByteArray bytes;
  } files[] = {
      {"plain.html", text.toUtf8()},
      {"utf8bom.html", "\xEF\xBB\xBF" + text.toUtf8()},
      {"utf16.html", QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(text)},
  };
  for (const auto& f : files) {
    QFile out(dir.filePath(f.name));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(f.bytes);
    out.close();
    QString error;
    // Lines come back joined by CRLF, with a final CRLF added although the written text ends
    // without a newline.
    EXPECT_EQ(ReadPageTemplate(out.fileName(), &error), text.split('\n').join("\r\n") + "\r\n") << f.name;
    EXPECT_TRUE(error.isEmpty());
  }

  QString error;
  // A missing template reads as nothing and leaves an error that names the path.
  EXPECT_FALSE(ReadPageTemplate(dir.filePath("map.html"), &error));
  EXPECT_TRUE(error.contains(dir.filePath("map.html"))) << error.toStdString();
}
