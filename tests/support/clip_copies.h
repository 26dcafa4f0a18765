// Copies of the sample card's clips that the window tests open: a clip whose
// camera stored no GPS and no G-sensor block (their tags renamed, the
// pictures and the sound untouched).
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

namespace brivan::testing {

// Writes `clip` to `copy` with the telemetry tags (the last of each, where
// the camera puts them) renamed; false when a tag is missing or a file fails.
inline bool CopyWithoutTelemetry(const QString& clip, const QString& copy) {
  QFile in(clip);
  if (!in.open(QIODevice::ReadOnly)) return false;
  QByteArray data = in.readAll();
  // The block tags become AVI filler chunks, the record tags a word no reader knows.
  for (const auto& [tag, neutral] : {std::pair{"gpsa", "JUNK"}, std::pair{"gsea", "JUNK"},
                                     std::pair{"gps0", "none"}, std::pair{"gsen", "none"}}) {
    const qsizetype at = data.lastIndexOf(tag);
    if (at < 0) return false;
    data.replace(at, 4, neutral);
  }
  QFile out(copy);
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(data) == data.size();
}

}  // namespace brivan::testing
