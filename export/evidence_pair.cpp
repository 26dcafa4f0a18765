// Names and the rear's range for the evidence package of a front and rear pair.
#include "export/evidence_pair.h"

#include <QFile>
#include <algorithm>

namespace brivan::exporting {

namespace {

QString NameOf(const std::filesystem::path& p) {
  return QFile::decodeName(QByteArray::fromStdString(p.filename().string()));
}

}  // namespace

PairFiles PairFilesOf(const std::filesystem::path& front, const std::filesystem::path& rear, bool rearAlone) {
  PairFiles f;
  const QString frontName = NameOf(front);
  const QString rearName = rear.empty() ? QString() : NameOf(rear);
  // Front/ and Rear/ folders may hold one name twice.
  const bool sameName = !rearName.isEmpty() && rearName == frontName;
  f.frontOriginal = QLatin1String(sameName ? "original/front/" : "original/") + frontName;
  if (!rearName.isEmpty()) f.rearOriginal = QLatin1String(sameName ? "original/rear/" : "original/") + rearName;
  if (rearAlone) {
    f.rearCopy = QStringLiteral("rear.mp4");
  } else {
    f.frontCopy = QStringLiteral("front.mp4");
    if (!rearName.isEmpty()) f.rearCopy = QStringLiteral("rear.mp4");
  }
  return f;
}

bool RearRangeOf(int64_t fromUs, int64_t toUs, int64_t offsetUs, int64_t rearLengthUs, int64_t* rearFromUs,
                 int64_t* rearToUs) {
  const bool toEnd = toUs < 0;
  const int64_t from = std::max<int64_t>(0, fromUs + offsetUs);
  int64_t to = toEnd ? -1 : toUs + offsetUs;
  // A range that ends before the rear began (its end shifted below 0) holds none of it.
  if (!toEnd && to <= from) return false;
  if (rearLengthUs > 0) {
    if (from >= rearLengthUs) return false;
    if (toEnd || to > rearLengthUs) to = rearLengthUs;
  }
  *rearFromUs = from;
  *rearToUs = to;
  return true;
}

}  // namespace brivan::exporting
