// Grouping a card of 10,000 one-minute AVI clips into trips beside the plain
// scan of the same card, done as `brivan-cli scan` does it (the listing, the
// list's rows, sorted and numbered). Grouping lists the card too, then reads
// each clip's name and the first 4 KiB of it, where the camera's AVI header
// stands. The bare directory listing is printed as well.
#include "trips_bench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/clip_list_model.h"
#include "catalogue/clip_scan.h"
#include "catalogue/trips.h"
#include "i18n/text_tables.h"

namespace {

using Bytes = std::string;

Bytes Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
Bytes Chunk(const char* id, const Bytes& data) {
  return std::string(id, 4) + Le32(static_cast<uint32_t>(data.size())) + data + (data.size() % 2 ? Bytes(1, '\0') : Bytes());
}
Bytes List(const char* type, const Bytes& children) { return Chunk("LIST", std::string(type, 4) + children); }

// The header of a one-minute camera clip laid out as FFmpeg's AVI writer lays
// it out: main header, then per stream its header, format and a 4 KiB
// reserve for the large-file index; the pictures themselves are left short.
Bytes OneMinuteClip() {
  auto strh = [](const char* type, uint32_t scale, uint32_t rate, uint32_t length) {
    return Chunk("strh", std::string(type, 4) + "H264" + Bytes(12, '\0') + Le32(scale) + Le32(rate) + Le32(0) +
                             Le32(length) + Bytes(20, '\0'));
  };
  auto strl = [&](const Bytes& header) { return List("strl", header + Chunk("strf", Bytes(40, '\1')) + Chunk("JUNK", Bytes(4120, '\0'))); };
  const Bytes hdrl = List("hdrl", Chunk("avih", Le32(33333) + Bytes(12, '\0') + Le32(1800) + Bytes(36, '\0')) +
                                      strl(strh("vids", 1, 30, 1800)) + strl(strh("auds", 2, 44100, 1323000)) +
                                      strl(strh("vids", 1, 30, 1800)));
  return Chunk("RIFF", "AVI " + hdrl + List("movi", Chunk("00dc", Bytes(2048, '\7'))) + Chunk("idx1", Bytes(16, '\0')));
}

// Drives of 30 one-minute clips two hours apart; every tenth clip is an event
// clip, and each drive ends in three parking clips.
int MakeCard(const QString& root, int clips) {
  const Bytes bytes = OneMinuteClip();
  int64_t t = 0;  // seconds since 2024-05-01 00:00 on the camera's clock
  for (int i = 0; i < clips; ++i) {
    const int inDrive = i % 33;
    if (i > 0 && inDrive == 0) t += 2 * 3600;
    const char* folder = inDrive >= 30 ? "Parking" : inDrive % 10 == 9 ? "Emergency" : "Normal";
    const char* prefix = inDrive >= 30 ? "PARK" : inDrive % 10 == 9 ? "EMER" : "FILE";
    const int day = 1 + static_cast<int>(t / 86400 % 28), month = 5 + static_cast<int>(t / (86400 * 28));
    char name[64];
    std::snprintf(name, sizeof name, "%s/%s%02d%02d%02d_%02d%02d%02d.AVI", folder, prefix, 24, month, day,
                  static_cast<int>(t / 3600 % 24), static_cast<int>(t / 60 % 60), static_cast<int>(t % 60));
    QDir().mkpath(root + folder);
    QFile f(root + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
      return -1;
    t += 60;
  }
  return clips;
}

double MedianMs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int TripsBench() {
  constexpr int kClips = 10000;
  QTemporaryDir card;
  const QString root = card.path() + "/";
  if (MakeCard(root, kClips) != kClips) {
    std::fprintf(stderr, "cannot write the card in %s\n", qPrintable(root));
    return 1;
  }
  namespace catalogue = brivan::catalogue;
  const QStringList table = brivan::i18n::BuildTable(QStringLiteral("ENG"));
  const catalogue::ListFormats formats = catalogue::SystemListFormats();
  auto typeText = [&table](int id) { return id ? brivan::i18n::ValueOf(table, id) : QString(); };
  std::vector<double> listing, scan, group;
  size_t listed = 0, trips = 0, grouped = 0;
  // One of each first, so the card is in the page cache for all three.
  for (int i = 0; i < 8; ++i) {
    QElapsedTimer t;
    t.start();
    listed = catalogue::ScanSubFolders(root).size();
    const double listMs = t.nsecsElapsed() / 1e6;
    t.restart();
    catalogue::ClipListModel list;
    list.SetRows(catalogue::MakeClipRows(catalogue::ScanSubFolders(root), formats, typeText));
    list.SortByDateAndNumber();
    const double scanMs = t.nsecsElapsed() / 1e6;
    t.restart();
    std::vector<catalogue::TripClip> clips;
    trips = catalogue::ScanTrips(catalogue::ScanSubFolders(root), 60, &clips).size();
    const double groupMs = t.nsecsElapsed() / 1e6;
    grouped = static_cast<size_t>(std::count_if(clips.begin(), clips.end(), [](const auto& c) { return c.trip > 0 && c.durationKnown; }));
    if (i == 0) continue;
    listing.push_back(listMs);
    scan.push_back(scanMs);
    group.push_back(groupMs);
  }
  const double l = MedianMs(listing), s = MedianMs(scan), g = MedianMs(group);
  std::printf("trips: clips listed %zu, grouped %zu into %zu trips\n", listed, grouped, trips);
  std::printf("list the card's folders:           %8.1f ms (median of %zu)\n", l, listing.size());
  std::printf("scan (list, rows, sort, number):   %8.1f ms (median of %zu)\n", s, scan.size());
  std::printf("group into trips (list, headers):  %8.1f ms (median of %zu)\n", g, group.size());
  std::printf("ratio (trips / scan):              %8.2f  (goal: at most 2)\n", g / s);
  std::printf("ratio (trips / listing alone):     %8.2f\n", g / l);
  std::fflush(stdout);  // the figures stand even if a later part of the run stops
  return grouped == kClips ? 0 : 1;
}
