// The three text tables and the lookup by text id. Each table is a list of
// "id=text" lines; the value of id N is the text after the first equals sign
// of the first line whose name is N.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "i18n/text_ids.h"

namespace brivan::i18n {

inline constexpr int kFirstTextId = 101;
inline constexpr int kTextCount = 171;

struct TextRow {
  int id;
  const char* eng;
  const char* jap;
  const char* kor;
};

// Every id from 101 to 249 with its three texts, in increasing id order.
const std::array<TextRow, kTextCount>& TextRows();

// True for "ENG", "JAP" and "KOR".
bool IsLanguageCode(const QString& code);

// The "id=text" lines of one language, in increasing id order; empty for an
// unknown code.
QStringList BuildTable(const QString& code);

// The value of `id` in a table; empty when the id is missing.
QString ValueOf(const QStringList& table, int id);

// The clip list's fixed headers of columns 0 to 4 in a language ("No.", ...);
// empty for an unknown code.
QStringList GridHeaders(const QString& code);

}  // namespace brivan::i18n
