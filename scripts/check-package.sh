#!/usr/bin/env bash
# Builds the Debian package from a configured build folder, unpacks it into a
# temporary root and checks what a user would get: the program folder under
# /opt/brivan, the /usr/bin/brivan launcher, the menu entry and icons, the
# dependencies, Leaflet inside; then runs the unpacked program under Xvfb:
# brivan-cli from /usr/bin (--version, and probe and scan --check through its
# FFmpeg helper on a clip of the sample card), and the window started and
# closed with its own close button.
#   scripts/check-package.sh [BUILD_FOLDER]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
version=$(sed -n 's/^project(Brivan VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$build/brivan_${version}_$(dpkg --print-architecture).deb"

fail=0
say_fail() { echo "package: FAIL: $*" >&2; fail=1; }

rm -f "$deb"
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1) || [ ! -f "$deb" ]; then
  cat "$build/cpack.log" >&2
  echo "package: FAIL: $deb was not made" >&2
  exit 1
fi

root=$(mktemp -d)
runtime=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$root" "$runtime"
}
trap cleanup EXIT
dpkg -x "$deb" "$root"

for f in opt/brivan/Brivan opt/brivan/Stelkin opt/brivan/brivan-cli opt/brivan/brivan-cli-ffmpeg opt/brivan/map.html opt/brivan/gmap_ufo.png \
         opt/brivan/leaflet/leaflet.js opt/brivan/leaflet/leaflet.css usr/share/applications/brivan.desktop \
         usr/share/icons/hicolor/scalable/apps/brivan.svg; do
  [ -f "$root/$f" ] || say_fail "missing $f"
done
[ -d "$root/opt/brivan/env" ] || say_fail "missing opt/brivan/env/"
for size in 16 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/brivan.png"
  [ -f "$png" ] || { say_fail "missing ${size}x${size} icon"; continue; }
  file "$png" | grep -q "${size} x ${size}" || say_fail "the ${size}x${size} icon is $(file -b "$png")"
done
[ "$(readlink "$root/usr/bin/brivan")" = "../../opt/brivan/Stelkin" ] || say_fail "usr/bin/brivan is not a relative link to the launcher"
[ "$(readlink -f "$root/usr/bin/brivan")" = "$(readlink -f "$root/opt/brivan/Stelkin")" ] || say_fail "usr/bin/brivan leads nowhere"
[ "$(readlink -f "$root/usr/bin/brivan-cli")" = "$(readlink -f "$root/opt/brivan/brivan-cli")" ] ||
  say_fail "usr/bin/brivan-cli does not lead to the command-line tools"
# Nothing of the build or the tests goes along.
extra=$(cd "$root" && find . -type f | grep -Ev '^\./(opt/brivan/(Brivan|Stelkin|brivan-cli|brivan-cli-ffmpeg|map\.html|gmap_ufo\.png|leaflet/.*)|usr/share/(applications/brivan\.desktop|icons/hicolor/.*/apps/brivan\.(png|svg)))$' || true)
[ -z "$extra" ] || say_fail "unexpected files: $extra"
grep -q 'https\?://[^"'"'"']*leaflet' "$root/opt/brivan/map.html" && say_fail "map.html loads Leaflet from the network"

depends=$(dpkg-deb -f "$deb" Depends)
for d in ffmpeg libavformat libavcodec libqt6webenginewidgets6 libqt6widgets6 libsdl2 qt6-qpa-plugins; do
  [[ "$depends" == *"$d"* ]] || say_fail "Depends lacks $d: $depends"
done

desktop="$root/usr/share/applications/brivan.desktop"
desktop-file-validate "$desktop" || say_fail "desktop-file-validate"
grep -qx 'Exec=brivan %F' "$desktop" || say_fail "the menu entry does not pass files with %F"
grep -q '^MimeType=.*video/x-msvideo;' "$desktop" && grep -q '^MimeType=.*video/quicktime;' "$desktop" ||
  say_fail "the menu entry lacks the AVI or MOV type"

cli_version=$("$root/usr/bin/brivan-cli" --version 2>&1) || say_fail "brivan-cli --version failed"
[[ "$cli_version" == *"$version"* ]] || say_fail "brivan-cli --version says '$cli_version'"
# The commands that need the FFmpeg libraries run through the helper beside the tools.
clip=$(ls "$build"/testcard/Normal/*.AVI 2>/dev/null | head -1)
if [ -n "$clip" ]; then
  probe=$("$root/usr/bin/brivan-cli" probe "$clip" 2>&1) || say_fail "brivan-cli probe failed: $probe"
  [[ "$probe" == *"video streams: 2"* ]] || say_fail "brivan-cli probe says '$probe'"
  scan=$("$root/usr/bin/brivan-cli" scan --check "$(dirname "$clip")" 2>&1) || say_fail "brivan-cli scan --check failed: $scan"
  [[ "$scan" == *$'\tok'* ]] || say_fail "brivan-cli scan --check says '$scan'"
else
  say_fail "no sample card in $build/testcard to try brivan-cli probe on"
fi

# The window: started through /usr/bin/brivan, shown, closed by its close button.
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
export SDL_AUDIODRIVER=dummy
start_window() {
  "$root/usr/bin/brivan" >"$runtime/out.log" 2>&1 &
  app_pid=$!
  local win
  win=$(timeout 60 xdotool search --sync --onlyvisible --class Brivan 2>/dev/null | head -1) || true
  if [ -z "$win" ]; then
    say_fail "the unpacked program showed no window"; cat "$runtime/out.log" >&2; return
  fi
  # The close button sits at the right end of the window's own title bar.
  sleep 1
  xdotool mousemove --window "$win" 1173 14 click 1
  for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then
    say_fail "the window did not close"; return
  fi
  local code=0
  wait "$app_pid" || code=$?
  app_pid=
  [ "$code" -eq 0 ] || { say_fail "the program ended with $code"; cat "$runtime/out.log" >&2; }
  [ -f "$root/opt/brivan/env/conf.ini" ] || [ -f "$HOME/.config/brivan/conf.ini" ] || say_fail "no settings were written"
}
if [ -n "${DISPLAY:-}" ]; then
  start_window
else
  echo "package: no display; run under xvfb-run to start the window" >&2
  fail=1
fi

[ $fail -eq 0 ] && echo "package: $deb checked (unpacked, menu entry, dependencies, brivan-cli $version with probe and scan --check, window opened and closed)"
exit $fail
