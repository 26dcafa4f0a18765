// The per-second text and the words of the evidence package's report.
#include "export/evidence_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "catalogue/clip_scan.h"
#include "catalogue/trips.h"
#include "i18n/text_ids.h"
#include "telemetry/decode.h"
#include "telemetry/drive_fixes.h"
#include "telemetry/geo.h"
#include "telemetry/range_facts.h"

namespace brivan::exporting {

namespace {

// Values come in 1/16 G, and the sign is written apart from the magnitude, so zero reads "+0.00"
// and -24 reads "-1.50".
QString GText(int counts) {
  return QStringLiteral("%1%2").arg(counts < 0 ? "-" : "+").arg(std::abs(counts) / 16.0, 0, 'f', 2);
}

}  // namespace

// Only the part after the last '/' is parsed, so the folders a clip lies in never affect the time
// read from its name.
std::optional<QDateTime> CameraClockStart(const std::string& fileName) {
  int64_t secs = 0;
  if (!catalogue::ClipNameTime(QString::fromStdString(fileName).section(QLatin1Char('/'), -1), &secs))
    return std::nullopt;
  // The camera's clock has no zone: kept as it reads.
  return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

// The category comes from the text id the catalogue gives the bare file name, turned into the
// English folder word; any id outside the four gives "unknown".
QString ClipCategory(const std::string& fileName) {
  switch (catalogue::VideoTypeTextId(QString::fromStdString(fileName).section(QLatin1Char('/'), -1))) {
    case i18n::kTextNormal: return QStringLiteral("Normal");
    case i18n::kTextEmergency: return QStringLiteral("Emergency");
    case i18n::kTextManual: return QStringLiteral("Manual");
    case i18n::kTextParking: return QStringLiteral("Parking");
    default: return QStringLiteral("unknown");
  }
}

// The candidates are every whole hour from -12 to +14 plus the odd offsets below. The nearest by
// absolute distance wins, and min_element keeps the first on a tie, so a whole hour beats an odd
// offset at equal distance. For example, 32407 s picks 32400 (UTC+09:00) with a rest of 7, which
// is more than kClockToleranceS, so agrees is false.
ClockDifference CompareCameraClock(int64_t cameraMinusGpsS) {
  // The offsets of the world's zones that are not whole hours, in minutes.
  static constexpr int kOddMinutes[] = {-570, -210, 210, 270, 330, 345, 390, 525, 570, 630, 765, 825};
  ClockDifference d;
  d.differenceS = cameraMinusGpsS;
  std::vector<int64_t> zones;
  for (int h = -12; h <= 14; ++h) zones.push_back(int64_t{h} * 3600);
  for (const int m : kOddMinutes) zones.push_back(int64_t{m} * 60);
  d.zoneS = *std::min_element(zones.begin(), zones.end(), [&](int64_t a, int64_t b) {
    return std::llabs(cameraMinusGpsS - a) < std::llabs(cameraMinusGpsS - b);
  });
  const int64_t rest = cameraMinusGpsS - d.zoneS;
  d.agrees = std::llabs(rest) <= kClockToleranceS;
  // Hours and minutes come from the zone's absolute value, with the sign put in front: -570
  // minutes gives "UTC-09:30".
  const int64_t zoneMinutes = std::llabs(d.zoneS) / 60;
  const QString zone = QStringLiteral("UTC%1%2:%3")
                           .arg(d.zoneS < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                           .arg(zoneMinutes / 60, 2, 10, QLatin1Char('0'))
                           .arg(zoneMinutes % 60, 2, 10, QLatin1Char('0'));
  // A rest over an hour is too far from any zone to name one, so the whole difference is given
  // instead.
  if (std::llabs(rest) > 3600)
    d.zoneText = QStringLiteral("no time zone lies %1 from UTC").arg(DurationText(cameraMinusGpsS));
  else if (rest == 0)
    d.zoneText = QStringLiteral("the time zone %1").arg(zone);
  else
    d.zoneText = QStringLiteral("the time zone %1 and %2 s %3").arg(zone).arg(std::llabs(rest)).arg(rest > 0 ? "more" : "less");
  return d;
}

// The range is rounded outward: the start down to its second, the end up. The max makes an empty
// range still touch its start's second. For example, 1.5 s to 3.2 s gives [1, 4), and 2 s to 2 s
// gives [2, 3).
std::pair<size_t, size_t> RangeSeconds(int64_t fromUs, int64_t toUs) {
  return {static_cast<size_t>(fromUs / 1'000'000),
          static_cast<size_t>((std::max(toUs, fromUs + 1) + 999'999) / 1'000'000)};
}

// The camera keeps local time and names the clip after it, so the two clocks
// differ by the time zone, and by no more than a second or two besides. A
// larger difference means a renamed file or a clock set wrong.
ClockFacts CameraAgainstGps(const telemetry::ClipTelemetry& t, std::optional<QDateTime> cameraStart, int64_t fromUs,
                            int64_t toUs) {
  ClockFacts c;
  if (!cameraStart) {
    c.fact = QStringLiteral("not known: the file name carries no time");
    return c;
  }
  // The seconds are tried in order and the first fix with a usable GPS time decides. The loop also
  // stops at the last fix.
  const auto [first, end] = RangeSeconds(fromUs, toUs);
  for (size_t k = first; k < end && k < t.gps.size(); ++k) {
    const QString gps = GpsTimeText(t, static_cast<int>(k));
    if (gps.isEmpty()) continue;
    const QDateTime gpsTime = QDateTime::fromString(gps, Qt::ISODate);
    const int64_t atUs = static_cast<int64_t>(k) * 1'000'000;
    // The camera's clock has no zone: read as UTC, the difference is the zone plus any error.
    const ClockDifference d = CompareCameraClock(gpsTime.secsTo(cameraStart->addSecs(static_cast<qint64>(k))));
    c.fact = QStringLiteral("camera %1, GPS %2 at %3 into the clip: camera ahead by %4 (%5)")
                 .arg(ClockText(*cameraStart, atUs), gps, SecondsText(atUs), DurationText(d.differenceS), d.zoneText);
    if (!d.agrees)
      c.warning = QStringLiteral("Warning: the camera's clock, read from the file name, and the GPS time differ by "
                                 "%1, which no time zone explains (%2). The file may have been renamed, or the "
                                 "camera's clock was set wrong; the times burned into composite.mp4 and given above "
                                 "as the camera's come from the file name, the GPS time from the satellites.")
                      .arg(DurationText(d.differenceS), d.zoneText);
    return c;
  }
  c.fact = QStringLiteral("not compared: no GPS time in the range");
  return c;
}

// Hours are not wrapped, while minutes and seconds are two digits. For example, 93784 gives "+26 h
// 03 min 04 s" and -3 gives "-0 h 00 min 03 s".
QString DurationText(int64_t seconds) {
  const int64_t a = std::llabs(seconds);
  return QStringLiteral("%1%2 h %3 min %4 s")
      .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(a / 3600)
      .arg(a / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(a % 60, 2, 10, QLatin1Char('0'));
}

// Microseconds are shown as seconds rounded to the millisecond.
QString SecondsText(int64_t us) { return QStringLiteral("%1 s").arg(static_cast<double>(us) / 1e6, 0, 'f', 3); }

// The offset is cut to whole milliseconds before it is added. The start is zone-less UTC, so the
// camera's reading is printed as is.
QString ClockText(const QDateTime& start, int64_t us) {
  return start.addMSecs(us / 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The result is empty for a fix index outside the list, a fix whose date is marked unusable, or a
// time that does not decode.
QString GpsTimeText(const telemetry::ClipTelemetry& t, int fix) {
  if (fix < 0 || fix >= static_cast<int>(t.gps.size()) || !t.gpsDateUsable[static_cast<size_t>(fix)]) return {};
  telemetry::CivilDateTime c;
  if (!telemetry::DecodeDateTime(t.gps[static_cast<size_t>(fix)].sUTC, &c)) return {};
  return QStringLiteral("%1-%2-%3T%4:%5:%6Z")
      .arg(c.year, 4, 10, QLatin1Char('0'))
      .arg(c.month, 2, 10, QLatin1Char('0'))
      .arg(c.day, 2, 10, QLatin1Char('0'))
      .arg(c.hour, 2, 10, QLatin1Char('0'))
      .arg(c.minute, 2, 10, QLatin1Char('0'))
      .arg(c.second, 2, 10, QLatin1Char('0'));
}

QString PositionText(const telemetry::TGPSDATA& f) {
  return QStringLiteral("%1, %2").arg(f.dwLat, 0, 'f', 6).arg(f.dwLon, 0, 'f', 6);
}

// A partly covered second counts as a whole one: a 60.2 s clip gets 61 entries, and entry k uses
// fix k. The G line is always last, and OverlayBlocks relies on that when it replaces it.
std::vector<QStringList> SecondLines(const telemetry::ClipTelemetry& t, std::optional<QDateTime> cameraStart,
                                     int64_t lengthUs) {
  std::vector<QStringList> seconds;
  const int64_t count = (lengthUs + 999'999) / 1'000'000;
  for (int64_t k = 0; k < count; ++k) {
    QStringList lines;
    const auto fix = static_cast<size_t>(k);
    const bool hasFix = fix < t.gps.size();
    // Both clocks where both are known: the name's time alone can be a
    // renamed file's.
    const QString gps = GpsTimeText(t, static_cast<int>(k));
    // The GPS line splits the ISO time at the 'T' into "GPS 2024-05-31 12:34:05Z", keeping the Z.
    if (cameraStart) {
      lines << ClockText(*cameraStart, k * 1'000'000);
      if (!gps.isEmpty()) lines << QStringLiteral("GPS ") + gps.left(10) + QLatin1Char(' ') + gps.mid(11);
    } else {
      lines << (gps.isEmpty() ? QStringLiteral("time unknown") : gps);
    }
    lines << (hasFix ? QStringLiteral("Speed %1 km/h").arg(t.gps[fix].usSpeed) : QStringLiteral("Speed --"));
    if (hasFix && telemetry::HasPosition(t.gps[fix])) {
      lines << QStringLiteral("Lat %1").arg(t.gps[fix].dwLat, 0, 'f', 6)
            << QStringLiteral("Lon %1").arg(t.gps[fix].dwLon, 0, 'f', 6);
    } else {
      lines << QStringLiteral("Lat --") << QStringLiteral("Lon --");
    }
    // The sample nearest the second's start is used, or "G --" when SampleAt gives -1.
    const int64_t s = telemetry::SampleAt(k * 1'000'000, lengthUs, t.graph.size());
    if (s >= 0) {
      const telemetry::TGSensorData& g = t.graph[static_cast<size_t>(s)];
      lines << QStringLiteral("G x%1 y%2 z%3").arg(GText(g.x), GText(g.y), GText(g.z));
    } else {
      lines << QStringLiteral("G --");
    }
    seconds.push_back(lines);
  }
  return seconds;
}

namespace {

// The largest of a sample's three graph values, as the report's largest G.
int Largest(const telemetry::TGSensorData& g) { return std::max({std::abs(g.x), std::abs(g.y), std::abs(g.z)}); }

}  // namespace

// There are two passes. The first groups the samples into windows, each with its largest sample.
// The second cuts every second at the window starts inside it, so each block shows that second's
// lines with its window's G.
std::vector<TimedText> OverlayBlocks(const telemetry::ClipTelemetry& t, std::optional<QDateTime> cameraStart,
                                     int64_t lengthUs, int64_t pictureUs) {
  const std::vector<QStringList> seconds = SecondLines(t, cameraStart, lengthUs);
  const size_t n = t.graph.size();
  // Where the G line changes: at a sample, once at least a picture after the last change.
  std::vector<std::pair<int64_t, size_t>> windows;  // start, the largest sample from there
  for (size_t i = 0; i < n; ++i) {
    const int64_t us = telemetry::SampleUs(i, n, lengthUs);
    // A new window opens at a sample at least a picture (at least 1 µs) after the current window's
    // start. The first window opens at 0, so the clip's start is covered. With samples every 10 ms
    // and 33,333 µs pictures, windows open at 0, 40 and 80 ms.
    if (windows.empty() || us - windows.back().first >= std::max<int64_t>(pictureUs, 1)) {
      windows.push_back({windows.empty() ? 0 : us, i});
    } else if (Largest(t.graph[i]) > Largest(t.graph[windows.back().second])) {
      windows.back().second = i;
    }
  }
  std::vector<TimedText> blocks;
  size_t w = 0;
  // Both the seconds and the windows move forward in time, so w only advances and never resets. A
  // window that spans a second's start gives that second a block from its start. With no samples,
  // each second is one block with "G --".
  for (size_t k = 0; k < seconds.size(); ++k) {
    const int64_t secondStart = static_cast<int64_t>(k) * 1'000'000;
    const int64_t secondEnd = secondStart + 1'000'000;
    int64_t at = secondStart;
    while (at < secondEnd) {
      while (w + 1 < windows.size() && windows[w + 1].first <= at) ++w;
      const int64_t next = w + 1 < windows.size() ? std::min(windows[w + 1].first, secondEnd) : secondEnd;
      QStringList lines = seconds[k];
      if (!windows.empty()) {
        const telemetry::TGSensorData& g = t.graph[windows[w].second];
        lines.last() = QStringLiteral("G x%1 y%2 z%3").arg(GText(g.x), GText(g.y), GText(g.z));
      }
      blocks.push_back({at, next, lines});
      at = next;
    }
  }
  return blocks;
}

std::vector<telemetry::ClipEvent> EventsInRange(const telemetry::ClipTelemetry& t, int64_t lengthUs,
                                                const telemetry::EventRules& rules, int64_t fromUs, int64_t toUs) {
  // The clip is its own one-clip drive, so index 0 of the mask is its own.
  const std::vector<std::vector<bool>> counted = telemetry::CountedFixMask({telemetry::DriveClip{0, &t}});
  std::vector<telemetry::ClipEvent> events = telemetry::FindClipEvents(t, lengthUs, rules, &counted[0]);
  // An event counts as at least 1 µs long, so an event at exactly fromUs with no length is kept.
  // Only events wholly before fromUs or starting at or after toUs are dropped.
  std::erase_if(events, [&](const telemetry::ClipEvent& e) { return std::max(e.endUs, e.us + 1) <= fromUs || e.us >= toUs; });
  return events;
}

std::vector<QStringList> EventRows(const std::vector<telemetry::ClipEvent>& events, const telemetry::ClipTelemetry& t,
                                   std::optional<QDateTime> cameraStart) {
  std::vector<QStringList> rows;
  for (const telemetry::ClipEvent& e : events) {
    QString what, size;
    switch (e.kind) {
      case telemetry::EventKind::kKnock:
        what = QStringLiteral("Knock");
        size = QStringLiteral("%1 G").arg(e.size, 0, 'f', 2);
        break;
      case telemetry::EventKind::kBrake:
        what = QStringLiteral("Hard brake");
        size = QStringLiteral("-%1 km/h per second").arg(e.size, 0, 'f', 0);
        break;
      case telemetry::EventKind::kSpeeding:
        what = QStringLiteral("Speeding");
        size = QStringLiteral("up to %1 km/h for %2").arg(e.size, 0, 'f', 0).arg(SecondsText(e.endUs - e.us));
        break;
    }
    // The fix must be inside both lists and valid before its speed and position are shown.
    // Otherwise both columns read "none".
    const bool fix = e.fix >= 0 && static_cast<size_t>(e.fix) < t.gps.size() &&
                     static_cast<size_t>(e.fix) < t.gpsDateUsable.size() &&
                     telemetry::IsValidFix(t.gps[size_t(e.fix)], t.gpsDateUsable[size_t(e.fix)]);
    rows.push_back({SecondsText(e.us), cameraStart ? ClockText(*cameraStart, e.us) : QStringLiteral("unknown"), what,
                    size, fix ? QStringLiteral("%1 km/h").arg(t.gps[size_t(e.fix)].usSpeed) : QStringLiteral("none"),
                    fix ? PositionText(t.gps[size_t(e.fix)]) : QStringLiteral("none")});
  }
  return rows;
}

QString EventRulesText(const telemetry::EventRules& rules) {
  // The brake figure uses up to four significant digits, so 12 prints as "12". A speed limit of 0
  // or less means speeding was not looked for.
  return QStringLiteral("knock above %1 G from the clip's resting value, braking by %2 km/h or more a second, %3")
      .arg(rules.knockG, 0, 'f', 2)
      .arg(rules.brakeKmhPerS, 0, 'g', 4)
      .arg(rules.speedKmh > 0 ? QStringLiteral("speeding above %1 km/h for %2 s or more")
                                    .arg(rules.speedKmh)
                                    .arg(telemetry::kSpeedingSeconds)
                              : QStringLiteral("speeding not looked for"));
}

// Only knocks flash, at their start time, labelled with their size to two decimals.
std::vector<OverlayFlash> KnockFlashes(const std::vector<telemetry::ClipEvent>& events) {
  std::vector<OverlayFlash> flashes;
  for (const telemetry::ClipEvent& e : events)
    if (e.kind == telemetry::EventKind::kKnock)
      flashes.push_back({e.us, QStringLiteral("KNOCK %1 G").arg(e.size, 0, 'f', 2)});
  return flashes;
}

}  // namespace brivan::exporting
