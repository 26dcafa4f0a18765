#!/usr/bin/env bash
# Builds Brivan (Release) when needed and starts it through its launcher.
#   ./run.sh [SOURCE]   SOURCE: a clip file or a card folder; without it the
#                       bundled sample card is opened (made first if missing).
set -euo pipefail
cd "$(dirname "$0")"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "        Run it from a desktop session, or under a virtual one: xvfb-run -a ./run.sh" >&2
  exit 1
fi

scripts/install-deps.sh
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build -j"$(nproc)" --target Brivan Stelkin brivan-cli

if [ $# -eq 0 ]; then
  card=build/Brivan/SampleCard
  build/Brivan/brivan-cli make-card "$card"
  set -- "$card"
fi
source_path=$(realpath -- "$1")
shift
exec build/Brivan/Stelkin "$source_path" "$@"
