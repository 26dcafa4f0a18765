// player_bench: the two players as the window runs them, on the full-size
// sample clips, beside two mpv processes doing the same in the same run.
//   xvfb-run -a player_bench [--card DIR] [--seconds N] [--seeks N] [--opens N]
//                            [--sync-only | --window-only | --seek-only]
//   --seek-only: the exact seeks alone, with the CPU each costs (a figure
//   that a busy machine changes less than the time).
// Figures: open to the first picture of both players, exact seek to a random
// position (both pictures shown), a frame step forward and back (mpv's
// frame-step and frame-back-step; also 40 back in a row), a snapshot of both
// pictures as full-size PNG (mpv's screenshot-to-file), CPU per second of real-time playback into
// panels of the window's sizes, front/rear step at 1.0x and 2.0x, sound
// against the front picture, resident memory (playing, and paused with the
// pictures kept for steps back).
// This file reads the command line, finds (or makes) the clip and starts the
// mode asked for: the window's own playback (player_bench_window.cpp), the
// sync figures alone (player_bench_sync.cpp), or the whole run and its seeks
// alone (player_bench_full.cpp).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "display/map_graphics.h"
#include "bench/mpv_pair.h"
#include "bench/player_bench.h"
#include "media/ff_player.h"

using namespace bench::player;

int main(int argc, char** argv) {
  Options options;
  options.card = BRIVAN_BENCH_CARD_DIR;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--window-only") options.windowOnly = true;
    if (a == "--sync-only") options.syncOnly = true;
    if (a == "--seek-only") options.seekOnly = true;
  }
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--card") options.card = argv[++i];
    else if (a == "--seconds") options.seconds = std::atoi(argv[++i]);
    else if (a == "--seeks") options.seeks = std::atoi(argv[++i]);
    else if (a == "--opens") options.opens = std::atoi(argv[++i]);
  }
  const std::string& card = options.card;
  std::string clip = FindFullClip(card);
  if (clip.empty()) {
    std::printf("player_bench: writing the full-size sample card in %s (takes a while)\n", card.c_str());
    const std::string cmd = std::string(BRIVAN_CLI) + " make-card --full " + card;
    if (std::system(cmd.c_str()) != 0 || (clip = FindFullClip(card)).empty()) {
      std::fprintf(stderr, "player_bench: no full-size two-channel clip in %s\n", card.c_str());
      return 1;
    }
  }
  brivan::display::ChooseSoftwareGraphics();  // as the program draws
  QApplication app(argc, argv);
  if (options.windowOnly) {
    const WindowFigures only = PlayInWindow(clip, options.seconds);
    Row("CPU per second of playback in the window", only.cpu, 0, "s/s", "");
    return only.played ? 0 : 1;
  }
  const bool mpv = bench::HaveMpv();
  std::printf("clip: %s\n", clip.c_str());
  if (!mpv) std::printf("mpv not found (apt-get install mpv): its column stays empty\n");
  {
    brivan::media::TFFPlayer probe;
    if (!probe.InitSDL()) probe.InitSDL();
  }

  Window w;
  auto stallWatch = std::make_unique<bench::StallWatch>();
  if (options.syncOnly) return SyncOnly(w, clip, options.seconds, *stallWatch);
  return FullRun(w, clip, options, mpv, std::move(stallWatch));
}
