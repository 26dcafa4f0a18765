// The events of a clip: knocks in the G samples, hard brakes and speeding in
// the GPS speed, each case a small clip of made-up records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telemetry/drive_fixes.h"
#include "telemetry/events.h"

namespace brivan::telemetry {
namespace {

constexpr int64_t kLengthUs = 60'000'000;  // 60 s, 600 samples, 60 fixes

// A parked clip: 60 fixes moving north at `kmh`, 600 samples resting at 1 G
// down with a little noise.
ClipTelemetry Clip(int kmh = 50) {
  ClipTelemetry t;
  for (int k = 0; k < 60; ++k) {
    TGPSDATA f;
    f.dwLat = 35.0 + k * 0.0001;
    f.dwLon = 139.0;
    f.usSpeed = kmh;
    f.byValid = 'A';
    f.sUTC = 45000.5 + k / 86400.0;
    t.gps.push_back(f);
    t.gpsDateUsable.push_back(true);
  }
  for (int i = 0; i < 600; ++i) t.samples.push_back({(i * 7) % 5 - 2, 16 + (i * 2) % 3 - 1, (i * 5) % 3 - 1});
  t.graph = t.samples;
  return t;
}

void Speeds(ClipTelemetry& t, int from, const std::vector<int>& kmh) {
  for (size_t i = 0; i < kmh.size(); ++i) t.gps[static_cast<size_t>(from) + i].usSpeed = kmh[i];
}

struct Case {
  std::string name;
  ClipTelemetry clip;
  EventRules rules;
  // kind, second (one decimal), size
  std::vector<std::tuple<EventKind, double, double>> want;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    Case c{"a single knock", Clip(), {}, {}};
    c.clip.samples[299] = {0, 16 + 40, 0};  // 2.5 G up at 29.9 s
    c.want = {{EventKind::kKnock, 29.9, 2.5}};
    cases.push_back(c);
  }
  {
    Case c{"two knocks half a second apart are one, at the larger", Clip(), {}, {}};
    c.clip.samples[200] = {24, 16, 0};       // 1.5 G at 20.0 s
    c.clip.samples[205] = {0, 16, -48};      // 3.0 G at 20.5 s
    c.want = {{EventKind::kKnock, 20.5, 3.0}};
    cases.push_back(c);
  }
  {
    Case c{"knocks two seconds apart are two", Clip(), {}, {}};
    c.clip.samples[100] = {32, 16, 0};
    c.clip.samples[120] = {0, 16, 32};
    c.want = {{EventKind::kKnock, 10.0, 2.0}, {EventKind::kKnock, 12.0, 2.0}};
    cases.push_back(c);
  }
  {
    Case c{"a knock at the first and the last sample", Clip(), {}, {}};
    c.clip.samples.front() = {0, 16 + 32, 0};
    c.clip.samples.back() = {0, 16 - 32, 0};
    c.want = {{EventKind::kKnock, 0.0, 2.0}, {EventKind::kKnock, 59.9, 2.0}};
    cases.push_back(c);
  }
  {
    Case c{"a noisy clip below the threshold has none", Clip(), {}, {}};
    for (size_t i = 0; i < c.clip.samples.size(); i += 3) c.clip.samples[i] = {8, 16 + 8, -6};  // 0.8 G off rest
    cases.push_back(c);
  }
  {
    Case c{"a lower knock threshold finds the bump", Clip(), {}, {}};
    c.clip.samples[50] = {0, 16 + 12, 0};  // 0.75 G
    c.rules.knockG = 0.5;
    c.want = {{EventKind::kKnock, 5.0, 0.75}};
    cases.push_back(c);
  }
  {
    Case c{"a stop from 80 km/h in 4 s", Clip(80), {}, {}};
    Speeds(c.clip, 20, {80, 60, 38, 20, 0});
    for (size_t k = 25; k < 60; ++k) c.clip.gps[k].usSpeed = 0;
    c.want = {{EventKind::kBrake, 20.0, 22.0}};
    cases.push_back(c);
  }
  {
    Case c{"a gentle stop has none", Clip(80), {}, {}};
    for (int k = 0; k <= 10; ++k) c.clip.gps[static_cast<size_t>(20 + k)].usSpeed = 80 - 8 * k;
    for (size_t k = 31; k < 60; ++k) c.clip.gps[k].usSpeed = 0;
    cases.push_back(c);
  }
  {
    Case c{"speeding for 2 s is none, for 4 s one", Clip(95), {}, {}};
    c.rules.speedKmh = 100;
    Speeds(c.clip, 10, {102, 104});
    Speeds(c.clip, 30, {104, 112, 109, 101});
    c.want = {{EventKind::kSpeeding, 30.0, 112.0}};
    cases.push_back(c);
  }
  {
    Case c{"speeding is off by default", Clip(150), {}, {}};
    cases.push_back(c);
  }
  {
    Case c{"an invalid fix in a fall makes no brake", Clip(80), {}, {}};
    Speeds(c.clip, 20, {80, 0});
    c.clip.gps[21].byValid = 'V';
    cases.push_back(c);
  }
  {
    Case c{"a fix with the read day's stand-in date makes no brake", Clip(80), {}, {}};
    Speeds(c.clip, 20, {80, 0, 80});
    c.clip.gpsDateUsable[21] = false;
    cases.push_back(c);
  }
  {
    Case c{"a clip without G data and steady speed has none", Clip(), {}, {}};
    c.clip.samples.clear();
    c.clip.graph.clear();
    cases.push_back(c);
  }
  return cases;
}

TEST(ClipEvents, FindsEachCaseOfTheTable) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<ClipEvent> got = FindClipEvents(c.clip, kLengthUs, c.rules);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, std::get<0>(c.want[i]));
      EXPECT_NEAR(static_cast<double>(got[i].us) / 1e6, std::get<1>(c.want[i]), 0.05);
      EXPECT_NEAR(got[i].size, std::get<2>(c.want[i]), 0.01);
    }
  }
}

// A fix the receiver put 1° off is dropped by the drive's rule; the speed it
// carries makes no brake, though the same record inside a clip read alone
// would.
TEST(ClipEvents, AFixTheDriveLeavesOutMakesNoBrake) {
  ClipTelemetry t = Clip(80);
  t.gps[30].dwLat += 1.0;
  t.gps[30].usSpeed = 0;
  ASSERT_EQ(FindClipEvents(t, kLengthUs, {}).size(), 1u);  // read alone: a fall from 80 to 0
  const std::vector<std::vector<bool>> mask = CountedFixMask({DriveClip{0, &t}});
  ASSERT_FALSE(mask[0][30]);
  EXPECT_TRUE(FindClipEvents(t, kLengthUs, {}, &mask[0]).empty());
}

// Each knock reports the fix of its second, for its speed and place.
TEST(ClipEvents, AKnockCarriesTheFixOfItsSecond) {
  ClipTelemetry t = Clip();
  t.samples[425] = {0, 16, 40};
  const std::vector<ClipEvent> got = FindClipEvents(t, kLengthUs, {});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].fix, 42);
  EXPECT_EQ(got[0].sample, 425);
}

}  // namespace
}  // namespace brivan::telemetry
