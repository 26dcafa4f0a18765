#!/usr/bin/env bash
# Takes the README's pictures: the main window playing a clip of the sample
# card, and the map window with the clip's track. Runs the built program from
# a copy of its folder under a virtual X server (Xvfb) and grabs the windows
# with ffmpeg's X11 capture, so it needs no desktop.
#   scripts/screenshots.sh [BUILD_FOLDER]     (default: build)
# Writes docs/main-window.png, docs/map.png and docs/evidence-report.png (the
# first page of an evidence package's report; needs pdftoppm from poppler-utils).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [ -z "${BRIVAN_SCREENSHOTS_INSIDE:-}" ]; then
  export BRIVAN_SCREENSHOTS_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

[ -x "$build/Brivan/Brivan" ] || { echo "screenshots: build the program first ($build/Brivan/Brivan)" >&2; exit 1; }
work=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A copy of the program folder, in English, with a lock of its own.
mkdir -p "$work/run" "$work/Brivan/env"
chmod 700 "$work/run"
cp -r "$build/Brivan/Brivan" "$build/Brivan/Stelkin" "$build/Brivan/brivan-cli" "$build/Brivan/map.html" \
  "$build/Brivan/gmap_ufo.png" "$build/Brivan/leaflet" "$work/Brivan/"
printf '[CONF]\nSPEED=0\n[LANG]\nDEFAULT=ENG\n[USER]\nVOLUME=64\n' >"$work/Brivan/env/conf.ini"
"$work/Brivan/brivan-cli" make-card "$work/card" >/dev/null

export XDG_RUNTIME_DIR=$work/run SDL_AUDIODRIVER=dummy
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
"$work/Brivan/Stelkin" "$work/card/Normal" >"$work/out.log" 2>&1 &
app_pid=$!

# Grabs a window's area of the screen into a PNG.
grab() {
  local win=$1 out=$2 x y w h
  eval "$(xdotool getwindowgeometry --shell "$win")"
  x=$X y=$Y w=$WIDTH h=$HEIGHT
  ffmpeg -v error -y -f x11grab -video_size "${w}x${h}" -i "${DISPLAY}+${x},${y}" -frames:v 1 \
    -pix_fmt rgb24 -compression_level 9 -pred mixed "$out"
}

win=$(timeout 60 xdotool search --sync --onlyvisible --class Brivan | head -1) || true
[ -n "$win" ] || { echo "screenshots: the window did not show" >&2; cat "$work/out.log" >&2; exit 1; }
sleep 3
# The play button: left 64 in the transport bar, 5 px of border around it all.
xdotool mousemove --window "$win" 81 517 click 1
sleep 4
xdotool mousemove 1279 799  # the pointer out of the picture
grab "$win" docs/main-window.png

# The map button in the top bar.
xdotool mousemove --window "$win" 765 55 click 1
map=$(timeout 30 xdotool search --sync --onlyvisible --name "Map view" | head -1) || true
[ -n "$map" ] || { echo "screenshots: the map did not show" >&2; exit 1; }
xdotool mousemove 1279 799
sleep 5
grab "$map" docs/map.png

xdotool mousemove --window "$win" 1173 14 click 1
wait "$app_pid" || true
app_pid=
# The evidence package of the first clip, its report's first page.
clip=$(ls "$work/card/Normal/"*.AVI | head -1)
"$work/Brivan/brivan-cli" evidence --no-composite "$clip" "$work/evidence" 2>/dev/null
pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$work/evidence/report.pdf" docs/evidence-report
ls -l docs/main-window.png docs/map.png docs/evidence-report.png
