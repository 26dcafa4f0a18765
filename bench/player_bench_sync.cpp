// player_bench --sync-only, and the sync figures of the whole run: how far
// apart the front and rear pictures were on their panels, and the sound
// against the front picture, beside the stalls of the machine itself.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "bench/player_bench.h"

using namespace brivan::media;

namespace bench::player {

namespace {

// The pts on screen at `wall` (last handed over at or before it), -1: none.
int64_t OnScreen(const std::vector<TimingSink::Entry>& log, double wall, double* since = nullptr) {
  auto it = std::upper_bound(log.begin(), log.end(), wall, [](double w, const TimingSink::Entry& e) {
    return w < e.wall;
  });
  if (it == log.begin()) return -1;
  --it;
  if (since) *since = it->wall;
  return it->pts;
}

}  // namespace

StepFigures Step(Window& w, double speed, double latencySec, const std::vector<StallWatch::Stall>& stalls) {
  StepFigures s;
  const auto f = w.frontSink->Log(), r = w.rearSink->Log();
  if (f.size() < 2 || r.size() < 2) return s;
  const double from = std::max(f.front().wall, r.front().wall) + 0.1;
  const double to = std::min(f.back().wall, r.back().wall);
  std::tie(s.stalls, s.longestStallMs) = StallWatch::Count(stalls, from, to);
  int looks = 0, over = 0;
  for (double t = from; t < to; t += 0.005) {
    const double apart = std::abs(OnScreen(f, t) - OnScreen(r, t)) / 1000.0;
    if (apart > s.maxApartMs) {
      s.maxApartMs = apart;
      s.maxApartAtSec = t - from;
    }
    if (!StallWatch::Near(stalls, t)) s.maxApartAwayMs = std::max(s.maxApartAwayMs, apart);
    ++looks;
    over += apart > 33.4;
  }
  s.overFramePct = looks ? 100.0 * over / looks : 0;
  // Sound: a block is heard `latency` after its hook call; the front picture
  // then on screen has moved on by the time since it was shown (at most one
  // frame).
  // Blocks of one device callback come within a fraction of a millisecond of
  // each other; each is heard after those before it in the same callback.
  std::vector<double> offs;
  double worst = -1;
  const size_t n = w.soundCount.load();
  double groupWall = -1, offsetSec = 0;
  for (size_t i = 0; i < n; ++i) {
    if (w.sound[i].wall - groupWall > 0.002) {
      groupWall = w.sound[i].wall;
      offsetSec = 0;
    }
    const double heard = groupWall + latencySec + offsetSec;
    offsetSec += static_cast<double>(w.sound[i].frames) / w.sound[i].rate;
    if (heard < from || heard > to) continue;
    double shownAt = 0;
    const int64_t pv = OnScreen(f, heard, &shownAt);
    if (pv < 0) continue;
    const double pictureTime = pv / 1e6 + std::min((heard - shownAt) * speed, 1 / 30.0);
    offs.push_back(std::abs(w.sound[i].pts / 1e6 - pictureTime) * 1000);
    if (!StallWatch::Near(stalls, heard)) s.soundMaxAwayMs = std::max(s.soundMaxAwayMs, offs.back());
    if (offs.back() > worst) {
      worst = offs.back();
      s.soundMaxAtSec = heard - from;
      char text[512];
      int used = std::snprintf(text, sizeof text, "sound %.3f s heard; pictures (time @ ms from then):",
                               w.sound[i].pts / 1e6);
      const auto at = std::upper_bound(f.begin(), f.end(), heard,
                                       [](double x, const TimingSink::Entry& e) { return x < e.wall; });
      for (auto e = at - std::min<ptrdiff_t>(at - f.begin(), 3); e != f.end() && e < at + 2; ++e)
        used += std::snprintf(text + used, sizeof text - used, " %.3f@%+.0f", e->pts / 1e6, (e->wall - heard) * 1000);
      s.soundMaxWhere = text;
    }
  }
  if (!offs.empty()) {
    std::sort(offs.begin(), offs.end());
    s.soundMaxMs = offs.back();
    s.soundP99Ms = offs[offs.size() * 99 / 100];
  }
  return s;
}

// One playback's figures; waitedMsPerSec < 0: not measured.
void SyncRows(const char* label, const StepFigures& s, double waitedMsPerSec) {
  std::printf("%s\n", label);
  Row("  front/rear apart at most", s.maxApartMs, 0, "ms", "<= 33 ms");
  Row("    at second of playback", s.maxApartAtSec, 0, "s", "");
  Row("    away from the machine's stalls", s.maxApartAwayMs, 0, "ms", "<= 33 ms");
  Row("    looks more than a frame apart", s.overFramePct, 0, "%", "");
  Row("  sound against front picture, max", s.soundMaxMs, 0, "ms", "<= 45 ms");
  Row("    at second of playback", s.soundMaxAtSec, 0, "s", "");
  Row("    away from the machine's stalls", s.soundMaxAwayMs, 0, "ms", "<= 45 ms");
  Row("    99th percentile", s.soundP99Ms, 0, "ms", "");
  if (!s.soundMaxWhere.empty()) std::printf("    %s\n", s.soundMaxWhere.c_str());
  std::printf("  stalls of the machine (a process beside this one woke from 2 ms of sleep %.0f ms late or more): %d, "
              "longest %.0f ms\n",
              StallWatch::kLateSec * 1000, s.stalls, s.longestStallMs);
  if (waitedMsPerSec >= 0)
    std::printf("  its threads waited for a CPU (summed): %.0f ms per second of playback\n", waitedMsPerSec);
}

// The machine's stalls with nothing playing: the ones the figures above
// leave out come as often without the program.
void MachineAlone(StallWatch& watch, double seconds) {
  const double from = NowSec();
  RunFor(seconds, [] {});
  const auto [n, longest] = StallWatch::Count(watch.Stalls(), from, NowSec());
  std::printf("the machine with nothing playing for %.0f s: %d stalls (a process woke from 2 ms of sleep %.0f ms late "
              "or more), longest %.0f ms\n",
              seconds, n, StallWatch::kLateSec * 1000, longest);
}

// --sync-only: the two players at 1.0x and 2.0x from the start, and at 2.0x
// after a seek while playing (measured from a second after it), with the
// rear player on its own wall clock and then following the front player's
// clock, in the same run: twice each, in turns, so that a change of the
// machine's load falls on both.
int SyncOnly(Window& w, const std::string& clip, int seconds, StallWatch& stalls) {
  MachineAlone(stalls, seconds / 2.0);
  for (const bool shared : {false, true, false, true}) {
    w.playRear.FollowClockOf(shared ? &w.playFront : nullptr);
    w.Open(clip);
    const double latency = w.playFront.AudioOutputLatencyUs() / 1e6;
    w.SeekBoth(0);
    w.Play(1.0);
    auto delays = RunDelays();
    RunFor(seconds, [] {});
    const double waitedOne = WaitedMsPerSecond(delays, RunDelays(), seconds);
    const StepFigures one = Step(w, 1.0, latency, stalls.Stalls());
    w.playFront.Pause();
    w.playRear.Pause();
    w.SeekBoth(0);
    w.Play(2.0);
    delays = RunDelays();
    RunFor(seconds / 2.0, [] {});
    const double waitedTwo = WaitedMsPerSecond(delays, RunDelays(), seconds / 2.0);
    const StepFigures two = Step(w, 2.0, latency, stalls.Stalls());
    // A click on the bar while playing: each player seeks on its own threads,
    // the rear's smaller pictures sooner than the front's.
    w.playFront.Seek(5000000, sfNone, false);
    w.playRear.Seek(5000000, sfNone, false);
    RunFor(1.0, [] {});
    w.frontSink->Reset();
    w.rearSink->Reset();
    w.soundCount = 0;
    delays = RunDelays();
    RunFor(seconds / 2.0, [] {});
    const double waitedAfter = WaitedMsPerSecond(delays, RunDelays(), seconds / 2.0);
    const StepFigures after = Step(w, 2.0, latency, stalls.Stalls());
    w.playFront.Pause();
    w.playRear.Pause();
    const char* how = shared ? "rear following the front player's clock" : "rear on its own wall clock";
    std::printf("\n== %s ==\n", how);
    SyncRows("1.0x from the start", one, waitedOne);
    SyncRows("2.0x from the start", two, waitedTwo);
    SyncRows("2.0x from a second after a seek while playing", after, waitedAfter);
    std::printf("load average: %s\n", LoadAverage().c_str());
  }
  std::printf("sound output: %s\n", w.playFront.AudioActive() ? "a device" : "silent driver (timed by the clock)");
  w.playFront.Stop(true);
  w.playRear.Stop(true);
  return 0;
}

}  // namespace bench::player
