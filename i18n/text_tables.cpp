// Building the text tables and looking texts up.
#include "i18n/text_tables.h"

namespace brivan::i18n {

bool IsLanguageCode(const QString& code) {
  return code == QLatin1String("ENG") || code == QLatin1String("JAP") || code == QLatin1String("KOR");
}

QStringList BuildTable(const QString& code) {
  QStringList table;
  if (!IsLanguageCode(code)) return table;
  table.reserve(kTextCount);
  for (const TextRow& row : TextRows()) {
    // The code is known to be one of the three here, so any code that is neither ENG nor JAP takes
    // the Korean text.
    const char* text = code == QLatin1String("ENG") ? row.eng : code == QLatin1String("JAP") ? row.jap : row.kor;
    table << QString::number(row.id) + QLatin1Char('=') + QString::fromUtf8(text);
  }
  return table;
}

QString ValueOf(const QStringList& table, int id) {
  const QString name = QString::number(id);
  for (const QString& line : table) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // The whole name before the first '=' must equal the id, so id 7 matches "7=x" but not "70=x".
    // The value is everything after that '=', so a text containing '=' comes back whole.
    if (eq >= 0 && QStringView(line).left(eq) == name) return line.mid(eq + 1);
  }
  // This is reached when the table is empty or has no line for the id.
  return QString();
}

QStringList GridHeaders(const QString& code) {
  if (code == QLatin1String("ENG")) return {"No.", "File Name", "Date Time", "Size", "Video Type"};
  if (code == QLatin1String("JAP"))
    return {"No.", QString::fromUtf8("ファイル名"), QString::fromUtf8("ファイル日付"), QString::fromUtf8("サイズ"),
            QString::fromUtf8("ビデオタイプ")};
  if (code == QLatin1String("KOR"))
    return {"No.", QString::fromUtf8("파일이름"), QString::fromUtf8("파일일시"), QString::fromUtf8("크기"),
            QString::fromUtf8("비디오타입")};
  return {};
}

}  // namespace brivan::i18n
