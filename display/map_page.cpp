// Building the map page from its template.
#include "display/map_page.h"

#include <QDir>
#include <QFile>
#include <QStringConverter>
#include <QStringDecoder>
#include <QUrl>

namespace brivan::display {

QString MarkerAddress(const QString& exeFolder) {
  const QString path = QDir::fromNativeSeparators(exeFolder) + QStringLiteral("gmap_ufo.png");
  // Percent-encoded, and a quote in a folder name cannot end the string.
  QString url = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
  url.replace(QLatin1Char('\''), QLatin1String("%27"));
  return QLatin1Char('\'') + url + QLatin1Char('\'');
}

QString BuildMapPage(const QString& templateText, const QString& mapKey, const QString& exeFolder) {
  // The key sits inside a quoted script string; a hand-edited key with a quote
  // or a line break must not break the page.
  QString key;
  for (const QChar c : mapKey) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('\'') || c == QLatin1Char('"'))
      key += QLatin1Char('\\') + QString(c);
    else if (c == QLatin1Char('<'))
      key += QLatin1String("\\x3c");
    else if (c.unicode() >= 0x20)
      key += c;
  }
  QString page = templateText;
  page.replace(QLatin1String("$MAPKEY$"), key);
  page.replace(QLatin1String("$MARKER$"), MarkerAddress(exeFolder));
  return page;
}

std::optional<QString> ReadPageTemplate(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error)
      *error = QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  const auto encoding = QStringConverter::encodingForData(bytes);
  QStringDecoder decode(encoding.value_or(QStringConverter::Utf8));
  QString text = decode(bytes);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QStringList lines = text.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  QString joined;
  for (const QString& line : lines) joined += line + QLatin1String("\r\n");
  return joined;
}

}  // namespace brivan::display
