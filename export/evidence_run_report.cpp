// What the report and the record of custody say of an evidence package's
// run: the files in the report's order, the facts of the clip and the range,
// the custody rows, and the notes on what the package lacks and why.
#include <QDateTime>
#include <algorithm>
#include <cstdlib>

#include "catalogue/clip_scan.h"
#include "export/evidence_run.h"
#include "i18n/text_ids.h"
#include "i18n/text_tables.h"
#include "media/range_copy.h"
#include "telemetry/geo.h"

namespace brivan::exporting::evidence_run {

namespace {

// The report's word for a category code the list gives a pair ("NORMAL":
// "Normal", the folder the camera writes it to).
QString CategoryName(const QString& code) {
  // Walks catalogue::kCategories in order and returns the folder of the first entry whose code
  // equals `code` exactly. The comparison is case-sensitive.
  for (const catalogue::Category& c : catalogue::kCategories)
    if (code == QLatin1String(c.code)) return QLatin1String(c.folder);
  // A code that no entry carries, an empty one included, reads as "unknown" rather than stopping
  // the report.
  return QStringLiteral("unknown");
}

// "H.265" for FFmpeg's codec name "hevc", ...
// Where the rear's recording began against the front's: "began 1.000 s after
// the front" (its position t - 1 s shows front t).
QString RearStartText(int64_t rearOffsetUs) {
  // Zero needs its own wording, because the sign test below would otherwise call it "before".
  if (rearOffsetUs == 0) return QStringLiteral("began with the front");
  // The size of the offset is printed in seconds to three decimals, and its sign picks the word.
  // For example, -1'500'000 µs gives "began 1.500 s after the front", and 250'000 µs gives "began
  // 0.250 s before the front".
  return QStringLiteral("began %1 s %2 the front")
      .arg(static_cast<double>(std::llabs(rearOffsetUs)) / 1e6, 0, 'f', 3)
      .arg(QLatin1String(rearOffsetUs < 0 ? "after" : "before"));
}

// Looks the stream up by its index among the probe's streams, and the first match wins. Only
// "hevc" and "h264" are renamed; any other codec name is passed through as the probe spells it.
QString CodecName(const media::TFFDecoder& probe, int stream) {
  for (const media::StreamInfo& s : probe.Streams())
    if (s.index == stream)
      return s.codec == "hevc" ? QStringLiteral("H.265") : s.codec == "h264" ? QStringLiteral("H.264")
                                                                           : QString::fromStdString(s.codec);
  // A stream index that the probe does not list gives "unknown".
  return QStringLiteral("unknown");
}

}  // namespace

// The stream copies the package holds: front.avi and rear.avi of this
// camera's clips, front.mp4 and rear.mp4 of a pair (a lone rear: rear.mp4).
QStringList PackageRun::CopyNames() const {
  QStringList names;
  // A clip of a single file uses fixed .avi names. A pair's names come from pairFiles_, so the
  // front entry is left out when its name is empty.
  if (!pair_) {
    names << QStringLiteral("front.avi");
    if (hasRear_) names << QStringLiteral("rear.avi");
  } else {
    if (!pairFiles_.frontCopy.isEmpty()) names << pairFiles_.frontCopy;
    // hasRear_ alone decides whether the rear copy is named here.
    if (hasRear_) names << pairFiles_.rearCopy;
  }
  return names;
}

// The files in the order the report lists them: the clip, the stream
// copies, the track files, the side-by-side video, the pictures.
std::vector<PackageFile> PackageRun::Listed(const std::vector<PackageFile>& copies,
                                            const std::vector<PackageFile>& video) const {
  // The stream copies lead, in the order the caller passes them.
  std::vector<PackageFile> all = copies;
  // The first pass over smallFiles_ takes every file that does not end in ".png" (the track
  // files), keeping their relative order. The suffix test is case-sensitive.
  for (const PackageFile& f : smallFiles_)
    if (!f.path.endsWith(QLatin1String(".png"))) all.push_back(f);
  // The side-by-side video sits between the track files and the pictures.
  all.insert(all.end(), video.begin(), video.end());
  // The second pass takes the .png files, so the pictures come last. The two tests are
  // complementary, so each file of smallFiles_ appears exactly once.
  for (const PackageFile& f : smallFiles_)
    if (f.path.endsWith(QLatin1String(".png"))) all.push_back(f);
  return all;
}

// The facts are pushed into a vector, so the order of the pushes below is the order of the
// report's facts. The seal facts follow the computed ones.
EvidenceReport PackageRun::ReportOf(const std::vector<PackageFile>& listed, const QStringList& copyStarts,
                                    const QString& toolVersion) const {
  using Fact = std::pair<QString, QString>;
  const fs::path& clip = request_.clip;
  // A negative request_.toUs means no end was asked for; the "Range asked for" fact then shows the
  // clip's length as the end.
  const int64_t askedToUs = request_.toUs;
  EvidenceReport r;
  // The title is the clip's file name without its folder.
  r.title = Q(clip.filename());
  // Open until SHA256SUMS is written: as wide as the hash, so writing it in moves nothing.
  r.facts.push_back(Fact{"Package hash (SHA-256 of SHA256SUMS)",
                         sumsSha256_.isEmpty() ? QString(64, QLatin1Char('0')) : QString::fromLatin1(sumsSha256_)});
  r.facts.push_back(Fact{"Clip", Q(clip.filename())});
  // The per-camera file lines exist only for a pair.
  if (pair_) {
    // Each camera's file by name and hash (open in the draft, as wide as a hash).
    auto hashOf = [&listed](const QString& relative) {
      for (const PackageFile& f : listed)
        if (f.path == relative) return QString::fromLatin1(f.sha256);
      return QString(64, QLatin1Char('0'));
    };
    // For a lone rear only the label changes. The hash is still looked up under
    // pairFiles_.frontOriginal.
    r.facts.push_back(Fact{request_.rearAlone ? "Rear file (a lone rear recording)" : "Front file",
                           Q(clip.filename()) + QLatin1String(", SHA-256 ") + hashOf(pairFiles_.frontOriginal)});
    // The rear line appears only when a rear original is named. It also carries the start offset
    // in RearStartText's words.
    if (!pairFiles_.rearOriginal.isEmpty())
      r.facts.push_back(Fact{"Rear file", Q(request_.rearClip.filename()) + QLatin1String(", SHA-256 ") +
                                              hashOf(pairFiles_.rearOriginal) +
                                              QLatin1String("; ") + RearStartText(request_.rearOffsetUs)});
  }
  // A pair whose request carries a category code uses that code's name from the list. Every other
  // case reads the category from the clip's file name through ClipCategory.
  r.facts.push_back(Fact{"Category", pair_ && !request_.category.isEmpty() ? CategoryName(request_.category)
                                                                             : ClipCategory(clip.filename().string())});
  // When askedToUs is negative, the end shown is lengthUs_ followed by "(whole clip)"; otherwise
  // it is the asked end.
  r.facts.push_back(Fact{"Range asked for", SecondsText(fromUs_) + QLatin1String(" to ") +
                                                (askedToUs < 0 ? SecondsText(lengthUs_) + QLatin1String(" (whole clip)")
                                                               : SecondsText(askedToUs))});
  // copyStarts holds one text per stream copy, joined with ", ". The composite's range uses
  // fromUs_ and toUs_, the range as copied, which is not necessarily the range as asked.
  r.facts.push_back(Fact{"Range copied", QStringLiteral("%1; composite.mp4 %2 to %3")
                                             .arg(copyStarts.join(QLatin1String(", ")), SecondsText(fromUs_),
                                                  SecondsText(toUs_))});
  // Without camera_ there is no clock to turn positions into times, so the fact says why.
  r.facts.push_back(Fact{"Camera clock (from the file name)",
                         camera_ ? ClockText(*camera_, fromUs_) + QLatin1String(" to ") + ClockText(*camera_, toUs_)
                                 : QStringLiteral("unknown: the file name carries no time")});
  // firstSecond is the whole second that holds fromUs_. lastSecond is the second that holds the
  // range's final microsecond, toUs_ - 1, kept from falling before fromUs_. For example, fromUs_
  // 2'500'000 and toUs_ 5'000'000 give seconds 2 and 4, since 4'999'999 / 1'000'000 is 4. An empty
  // range gives the same second twice.
  const int firstSecond = static_cast<int>(fromUs_ / 1'000'000);
  const int lastSecond = static_cast<int>(std::max<int64_t>(fromUs_, toUs_ - 1) / 1'000'000);
  const QString gpsFrom = GpsTimeText(t_, firstSecond), gpsTo = GpsTimeText(t_, lastSecond);
  // If either end has no GPS time, the whole fact reads "none recorded", even when the other end
  // has one.
  r.facts.push_back(Fact{"GPS time (UTC)", gpsFrom.isEmpty() || gpsTo.isEmpty()
                                               ? QStringLiteral("none recorded")
                                               : gpsFrom + QLatin1String(" to ") + gpsTo});
  r.facts.push_back(Fact{"Camera clock against GPS", clocks_.fact});
  // firstFix and lastFix are indices into t_.gps; a negative value means there is no fix.
  r.facts.push_back(Fact{"First position", facts_.firstFix >= 0 ? PositionText(t_.gps[size_t(facts_.firstFix)])
                                                                : QStringLiteral("none")});
  r.facts.push_back(Fact{"Last position", facts_.lastFix >= 0 ? PositionText(t_.gps[size_t(facts_.lastFix)])
                                                              : QStringLiteral("none")});
  // The distance is shown only when a first fix exists, printed in whole metres.
  r.facts.push_back(Fact{"Distance", facts_.firstFix >= 0 ? QStringLiteral("%1 m").arg(facts_.distanceM, 0, 'f', 0)
                                                          : QStringLiteral("none")});
  // A negative topSpeedKmh means no speed was found. topSpeedFix is printed as the second of the
  // highest speed.
  r.facts.push_back(Fact{"Highest speed", facts_.topSpeedKmh >= 0 ? QStringLiteral("%1 km/h at %2 s")
                                                                        .arg(facts_.topSpeedKmh)
                                                                        .arg(facts_.topSpeedFix)
                                                                  : QStringLiteral("none")});
  r.facts.push_back(Fact{"Largest G", knock_});
  r.events = EventRows(events_, t_, camera_);
  r.eventRules = EventRulesText(request_.eventRules);
  // The seal facts are appended after every computed fact, so they close the list.
  r.facts.insert(r.facts.end(), request_.sealFacts.begin(), request_.sealFacts.end());
  // The custody rows are built from Custody's facts for the same toolVersion.
  r.custody = CustodyRows(Custody(toolVersion));
  r.notes = ReportNotes();
  r.images = pictureNames_;
  // The file list is kept as passed in and is not re-sorted here.
  r.files = listed;
  return r;
}

// What the record of custody says of this run.
CustodyFacts PackageRun::Custody(const QString& toolVersion) const {
  CustodyFacts c;
  c.user = user_;
  c.host = host_;
  c.madeAt = madeAt_;
  c.program = request_.madeBy;
  // The FFmpeg libraries' version is read when this runs; toolVersion, the FFmpeg tool's version,
  // comes from the caller.
  c.ffmpegLibraries = QString::fromStdString(media::FFmpegLibrariesVersion());
  c.composite = request_.composite;
  c.ffmpegTool = toolVersion;
  c.clipPath = Q(request_.clip);
  c.original = originalRel_;
  // The clip's hash is taken from the first copied file; it is empty when nothing was copied.
  c.clipSha256 = copied_.empty() ? QByteArray() : copied_[0].sha256;
  c.foundOk = foundOk_;
  // The size and modification time are copied whatever foundOk_ says; foundOk_ travels with them.
  c.sizeBytes = found_.st_size;
  c.modified = found_.st_mtim;
  c.volume = volume_;
  c.fromUs = fromUs_;
  c.toUs = toUs_;
  c.wholeClip = wholeClip_;
  // The rear fields are filled only for a pair with a rear clip path; otherwise they keep
  // CustodyFacts' defaults.
  if (pair_ && !request_.rearClip.empty()) {
    c.rearPath = Q(request_.rearClip);
    c.rearOriginal = pairFiles_.rearOriginal;
    // The rear hash is the second original's; it is empty when fewer than two originals were kept.
    c.rearSha256 = originals_.size() > 1 ? originals_[1].sha256 : QByteArray();
    c.rearFoundOk = rearFoundOk_;
    c.rearSizeBytes = rearFound_.st_size;
    c.rearModified = rearFound_.st_mtim;
  }
  return c;
}

// What the package lacks, and why.
QStringList PackageRun::ReportNotes() const {
  QStringList notes;
  // Only one of the two telemetry notes is written: no telemetry at all, or telemetry whose GPS
  // block has no fix.
  if (!hasTelemetry_)
    notes << QStringLiteral("The clip carries no GPS or G-sensor data, so the package has no track files and "
                            "the map and graph are empty.");
  else if (t_.gps.empty())
    notes << QStringLiteral("The clip's GPS block holds no fix.");
  // The clock warning is passed on word for word.
  if (!clocks_.warning.isEmpty()) notes << clocks_.warning;
  // A clip without its blocks is cut only when something else is missing
  // too: without an index or a length. Telemetry alone is said above.
  catalogue::ClipTriage damage = triage_;
  // The working copy of the triage drops the no-telemetry reason, which the first note already
  // covers. triage_ itself keeps it.
  std::erase(damage.reasonTextIds, static_cast<int>(i18n::kTextTriageNoTelemetry));
  // The damage note is written only for a cut clip that has some other reason left. A clip with
  // bad telemetry gets the second note, worded from the full triage_. Both notes use the English
  // text table.
  if (triage_.state == catalogue::TriageState::kCut && !damage.reasonTextIds.empty())
    notes << QStringLiteral("The clip is damaged (%1): it plays up to %2, and the package holds what plays.")
                 .arg(catalogue::TriageReasonText(damage, i18n::BuildTable(QStringLiteral("ENG"))),
                      SecondsText(lengthUs_));
  else if (triage_.state == catalogue::TriageState::kBadTelemetry)
    notes << QStringLiteral("The clip's GPS and G-sensor data is damaged (%1): the track files, map and graph "
                            "hold only what could be read of it.")
                 .arg(catalogue::TriageReasonText(triage_, i18n::BuildTable(QStringLiteral("ENG"))));
  // The range note appears only when there is telemetry and the range is less than the whole clip.
  if (hasTelemetry_ && !wholeClip_) {
    // end is one past the range's last second, so end - 1 is the last second printed. For example,
    // first 2 and end 5 print "seconds 2 to 4".
    const auto [first, end] = RangeSeconds(fromUs_, toUs_);
    notes << QStringLiteral("The track files (track.gpx, track.kml, telemetry.csv, gsensor.csv) hold the range "
                            "only: the fixes of seconds %1 to %2 of the clip and the G samples of the same time, "
                            "numbered as in the whole clip.")
                 .arg(first)
                 .arg(end - 1);
  }
  // A single-file clip notes only a missing rear. A pair gets PairNote's lines instead.
  if (!pair_) {
    if (!hasRear_) notes << QStringLiteral("The clip has no rear picture, so there is no rear.avi.");
  } else {
    notes << PairNote();
  }
  if (!request_.composite) notes << QStringLiteral("Made without composite.mp4, as asked.");
  // An empty list of pictures is read as a build that draws nothing.
  if (pictureNames_.isEmpty()) notes << QStringLiteral("This build draws no map, graph or PDF.");
  return notes;
}

// What a pair's package holds of each camera, and why.
QStringList PackageRun::PairNote() const {
  // At most one rear note is chosen, tried in this order: lone rear, no rear file, unreadable
  // rear, rear outside the range. A readable rear inside the range adds none of them.
  QStringList notes;
  const QString rearName = Q(request_.rearClip.filename());
  if (request_.rearAlone)
    notes << QStringLiteral("A lone rear recording: the camera wrote no front file with it. rear.mp4 is the stream "
                            "copy of its pictures, and composite.mp4 shows them in the front's place.");
  else if (request_.rearClip.empty())
    notes << QStringLiteral("The camera wrote no rear file with this clip, so there is no rear.mp4.");
  else if (!rearReadable_)
    notes << QStringLiteral("The rear file %1 holds no picture that can be read, so there is no rear.mp4; it is kept "
                            "in original/ as found.")
                 .arg(rearName);
  else if (rearOutside_)
    notes << QStringLiteral("The rear file %1 holds nothing of the range, so there is no rear.mp4.").arg(rearName);
  // Every pair gets this note, with the front stream's codec.
  QString copies = QStringLiteral("The camera writes front and rear to files of their own: each is kept in original/ "
                                  "with its SHA-256, and the stream copies are MP4 files, the container the camera "
                                  "wrote, their pictures unchanged (%1).")
                       .arg(CodecName(probe_, frontStream_));
  // The rear sentence is added only when there is a rear copy that is not a lone rear. It gives
  // the start offset and the rear stream's codec.
  if (hasRear_ && !request_.rearAlone)
    copies += QStringLiteral(" The rear's recording %1, so rear.mp4 (%2) is taken from its own file at the range's "
                             "moments, and composite.mp4 shows both cameras on the same moment.")
                  .arg(RearStartText(request_.rearOffsetUs), CodecName(rearProbe_, rearStream_));
  notes << copies;
  return notes;
}

}  // namespace brivan::exporting::evidence_run
