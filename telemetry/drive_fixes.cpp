// Which fixes of a drive count (see drive_fixes.h).
#include "telemetry/drive_fixes.h"

#include <algorithm>

#include "telemetry/geo.h"

namespace brivan::telemetry {

namespace {

constexpr int64_t kUsPerSecond = 1000000;

}  // namespace

bool IsValidFix(const TGPSDATA& f, bool dateUsable) { return dateUsable && f.byValid != 'V' && HasPosition(f); }

bool TooFastStep(const CountedFix& a, const CountedFix& b) {
  const double seconds = static_cast<double>(b.us - a.us) / kUsPerSecond;
  return GreatCircleMetres(*a.fix, *b.fix) > kMaxCredibleKmh / 3.6 * seconds;
}

std::vector<CountedFix> CountedFixes(const std::vector<DriveClip>& clips) {
  std::vector<CountedFix> fixes;
  for (size_t c = 0; c < clips.size(); ++c) {
    if (!clips[c].gps) continue;
    const ClipTelemetry& t = *clips[c].gps;
    for (size_t k = 0; k < t.gps.size() && k < t.gpsDateUsable.size(); ++k)
      if (IsValidFix(t.gps[k], t.gpsDateUsable[k]))
        fixes.push_back({clips[c].startUs + static_cast<int64_t>(k) * kUsPerSecond, c, k, &t.gps[k]});
  }
  // Overlapping clips can hold the same second twice: the first clip's stays.
  std::stable_sort(fixes.begin(), fixes.end(), [](const CountedFix& a, const CountedFix& b) { return a.us < b.us; });
  fixes.erase(std::unique(fixes.begin(), fixes.end(), [](const CountedFix& a, const CountedFix& b) { return a.us == b.us; }),
              fixes.end());
  // Stretches the drive moves along at a car's speed, cut where a step is
  // faster than that. The shortest stretch cut off so is the bad one (one
  // fix far off cuts the drive in three: it is the one in the middle); it
  // goes, the stretches on either side may then join, and so on until every
  // stretch left is long.
  for (;;) {
    std::vector<size_t> runStart{0};
    for (size_t i = 1; i < fixes.size(); ++i)
      if (TooFastStep(fixes[i - 1], fixes[i])) runStart.push_back(i);
    if (fixes.empty() || runStart.size() == 1) break;  // no jump left
    runStart.push_back(fixes.size());
    size_t shortest = 0;
    for (size_t r = 1; r + 1 < runStart.size(); ++r)
      if (runStart[r + 1] - runStart[r] < runStart[shortest + 1] - runStart[shortest]) shortest = r;
    const size_t begin = runStart[shortest], end = runStart[shortest + 1];
    if (end - begin >= kMinCredibleRun) break;
    fixes.erase(fixes.begin() + static_cast<std::ptrdiff_t>(begin), fixes.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return fixes;
}

std::vector<std::vector<bool>> CountedFixMask(const std::vector<DriveClip>& clips) {
  std::vector<std::vector<bool>> mask(clips.size());
  for (size_t c = 0; c < clips.size(); ++c)
    if (clips[c].gps) mask[c].assign(clips[c].gps->gps.size(), false);
  for (const CountedFix& f : CountedFixes(clips)) mask[f.clip][f.index] = true;
  return mask;
}

double DriveDistanceMetres(const std::vector<CountedFix>& fixes) {
  double metres = 0;
  for (size_t i = 1; i < fixes.size(); ++i)
    if (!TooFastStep(fixes[i - 1], fixes[i])) metres += GreatCircleMetres(*fixes[i - 1].fix, *fixes[i].fix);
  return metres;
}

}  // namespace brivan::telemetry
