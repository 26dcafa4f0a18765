// The record of custody in words and as JSON.
#include "export/evidence_custody.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace brivan::exporting {

namespace {

// Gives "not known" for an empty string, so the label and UUID rows never show a blank value.
QString OrUnknown(const std::string& s) { return s.empty() ? QStringLiteral("not known") : QString::fromStdString(s); }

// Converts a volume fact to a QString as UTF-8, with no substitution when it is empty.
QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

QString FileTimeText(const timespec& t) {
  // Whole seconds go through QDateTime in UTC, then the nanoseconds are padded to nine digits with
  // zeros: tv_nsec 5000 gives ".000005000Z", so the text sorts and reads at full precision.
  return QDateTime::fromSecsSinceEpoch(t.tv_sec, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
         QStringLiteral(".%1Z").arg(static_cast<qlonglong>(t.tv_nsec), 9, 10, QLatin1Char('0'));
}

// Rows come in a fixed order, and some appear only under a condition: the ffmpeg tool row only for
// a composite, the three rear rows only with a rear path, and the volume rows only when the volume
// was found.
std::vector<std::pair<QString, QString>> CustodyRows(const CustodyFacts& c) {
  std::vector<std::pair<QString, QString>> rows;
  // An empty host is named in words so the row never ends in "on ".
  rows.emplace_back(QStringLiteral("Made by"),
                    c.user + QLatin1String(" on ") + (c.host.isEmpty() ? QStringLiteral("an unnamed host") : c.host));
  rows.emplace_back(QStringLiteral("Made at (UTC)"), c.madeAt);
  rows.emplace_back(QStringLiteral("Program"), c.program);
  rows.emplace_back(QStringLiteral("FFmpeg libraries"), c.ffmpegLibraries);
  if (c.composite) rows.emplace_back(QStringLiteral("ffmpeg (composite.mp4)"), c.ffmpegTool);
  rows.emplace_back(QStringLiteral("Clip as found"), c.clipPath);
  // Without a successful read before the copy, the size shows as "not known" rather than as 0
  // bytes.
  rows.emplace_back(QStringLiteral("Clip size as found"), c.foundOk ? QStringLiteral("%1 bytes").arg(c.sizeBytes)
                                                                    : QStringLiteral("not known"));
  rows.emplace_back(QStringLiteral("Clip modified (UTC)"),
                    c.foundOk ? FileTimeText(c.modified) + QLatin1String("; the copy in original/ keeps it")
                              : QStringLiteral("not known"));
  if (!c.rearPath.isEmpty()) {
    rows.emplace_back(QStringLiteral("Rear file as found"), c.rearPath);
    rows.emplace_back(QStringLiteral("Rear file size as found"),
                      c.rearFoundOk ? QStringLiteral("%1 bytes").arg(c.rearSizeBytes) : QStringLiteral("not known"));
    rows.emplace_back(QStringLiteral("Rear file modified (UTC)"),
                      c.rearFoundOk ? FileTimeText(c.rearModified) + QLatin1String("; the copy in original/ keeps it")
                                    : QStringLiteral("not known"));
  }
  const platform::FileVolume& v = c.volume;
  // With no volume found, one row stands for the whole volume and the function returns early,
  // since the path, label, UUID and hardware all come from the volume.
  if (!v.found) {
    rows.emplace_back(QStringLiteral("Volume"), QStringLiteral("not known"));
    return rows;
  }
  rows.emplace_back(QStringLiteral("Path on the volume"), Text(v.pathOnVolume));
  rows.emplace_back(QStringLiteral("Volume"),
                    QStringLiteral("%1 (%2, %3)").arg(Text(v.mountPoint), Text(v.fsType), Text(v.source)));
  rows.emplace_back(QStringLiteral("Volume label"), OrUnknown(v.label));
  rows.emplace_back(QStringLiteral("Volume UUID"), OrUnknown(v.uuid));
  // Each hardware fact becomes a row of its own, labelled by its name, in the order the volume
  // lists them, duplicates included.
  for (const platform::DeviceFact& f : v.hardware) rows.emplace_back(Text(f.name), Text(f.value));
  return rows;
}

namespace {

// An original file's size and last change, as the file system told them.
void InsertFileFacts(QJsonObject* file, int64_t sizeBytes, const timespec& modified) {
  // The size is stored as a JSON number, and the time is stored both as readable UTC text and as
  // exact nanoseconds.
  file->insert(QStringLiteral("size_bytes"), static_cast<qint64>(sizeBytes));
  file->insert(QStringLiteral("modified_utc"), FileTimeText(modified));
  // As text: JSON readers take numbers as doubles, which hold no nanoseconds since 1970.
  file->insert(QStringLiteral("modified_unix_ns"),
               QString::number(static_cast<qint64>(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec));
}

}  // namespace

// Builds the made, clip, volume and range objects, and adds rear_file only when the facts name a
// rear file.
QByteArray CustodyJson(const CustodyFacts& c) {
  QJsonObject made{{QStringLiteral("user"), c.user},
                   {QStringLiteral("host"), c.host},
                   {QStringLiteral("at_utc"), c.madeAt},
                   {QStringLiteral("program"), c.program},
                   {QStringLiteral("ffmpeg_libraries"), c.ffmpegLibraries}};
  // The ffmpeg_tool key is present only when composite.mp4 was made.
  if (c.composite) made.insert(QStringLiteral("ffmpeg_tool"), c.ffmpegTool);
  QJsonObject clip{{QStringLiteral("path"), c.clipPath},
                   {QStringLiteral("original"), c.original},
                   {QStringLiteral("sha256"), QString::fromLatin1(c.clipSha256)}};
  // Unlike the rows, which say "not known", the JSON leaves out the size and time keys when they
  // were not read.
  if (c.foundOk) InsertFileFacts(&clip, c.sizeBytes, c.modified);
  QJsonObject rear;
  if (!c.rearPath.isEmpty()) {
    rear = QJsonObject{{QStringLiteral("path"), c.rearPath},
                       {QStringLiteral("original"), c.rearOriginal},
                       {QStringLiteral("sha256"), QString::fromLatin1(c.rearSha256)}};
    if (c.rearFoundOk) InsertFileFacts(&rear, c.rearSizeBytes, c.rearModified);
  }
  const platform::FileVolume& v = c.volume;
  // The found key is always present, so a reader can tell an unknown volume from one with empty
  // fields; when found, an empty label or UUID stays an empty string here.
  QJsonObject volume{{QStringLiteral("found"), v.found}};
  if (v.found) {
    volume.insert(QStringLiteral("mount_point"), Text(v.mountPoint));
    volume.insert(QStringLiteral("path_on_volume"), Text(v.pathOnVolume));
    volume.insert(QStringLiteral("filesystem"), Text(v.fsType));
    volume.insert(QStringLiteral("source"), Text(v.source));
    volume.insert(QStringLiteral("device"), Text(v.device));
    volume.insert(QStringLiteral("label"), Text(v.label));
    volume.insert(QStringLiteral("uuid"), Text(v.uuid));
    QJsonObject hardware;
    // Hardware names become object keys, so a repeated name keeps only its last value, whereas the
    // rows keep each one.
    for (const platform::DeviceFact& f : v.hardware) hardware.insert(Text(f.name), Text(f.value));
    volume.insert(QStringLiteral("hardware"), hardware);
  }
  const QJsonObject range{{QStringLiteral("from_us"), static_cast<qint64>(c.fromUs)},
                          {QStringLiteral("to_us"), static_cast<qint64>(c.toUs)},
                          {QStringLiteral("whole_clip"), c.wholeClip}};
  QJsonObject all{{QStringLiteral("made"), made},
                  {QStringLiteral("clip"), clip},
                  {QStringLiteral("volume"), volume},
                  {QStringLiteral("range"), range}};
  // The rear object stays empty without a rear path, so the key is absent rather than null.
  if (!rear.isEmpty()) all.insert(QStringLiteral("rear_file"), rear);
  return QJsonDocument(all).toJson(QJsonDocument::Indented);
}

}  // namespace brivan::exporting
