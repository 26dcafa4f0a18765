#!/usr/bin/env bash
# Builds the Debian package from a configured build folder, has lintian and
# appstreamcli judge it, unpacks it into a temporary root and checks what a
# user would get: the program folder under /opt/brivan, the absolute links
# /usr/bin/brivan and /usr/bin/brivan-cli, the menu entry and icons, the
# manual pages, the copyright file and changelog, the AppStream metadata, the
# dependencies, Leaflet inside; then runs the unpacked program under Xvfb:
# brivan-cli (--version, and probe and scan --check through its FFmpeg helper
# on a clip of the sample card), and the window started and closed with its
# own close button, as root with a fresh home, after which the program folder
# must be exactly as unpacked.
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
user_home=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$root" "$runtime" "$user_home"
}
trap cleanup EXIT
dpkg -x "$deb" "$root"

# Debian's own judges: lintian may warn, never err.
if command -v lintian >/dev/null; then
  lintian_rc=0
  lintian_out=$(lintian --allow-root "$deb" 2>&1) || lintian_rc=$?
  [ -z "$lintian_out" ] || echo "$lintian_out" >&2
  # 1 means tags at the failing level; anything above, that lintian itself failed.
  [ "$lintian_rc" -le 1 ] || say_fail "lintian could not judge $deb (exit $lintian_rc)"
  grep -q '^E: ' <<<"$lintian_out" && say_fail "lintian reports errors"
else
  say_fail "lintian is not installed (scripts/install-deps.sh)"
fi
metainfo=usr/share/metainfo/org.brivan.brivan.metainfo.xml
appstreamcli validate --no-net "$root/$metainfo" >&2 || say_fail "appstreamcli validate rejects $metainfo"
# The metadata and the menu entry it launches, together.
appstreamcli validate-tree --no-net "$root" >&2 || say_fail "appstreamcli validate-tree rejects the unpacked package"

for f in opt/brivan/Brivan opt/brivan/Stelkin opt/brivan/brivan-cli opt/brivan/brivan-cli-ffmpeg opt/brivan/map.html opt/brivan/gmap_ufo.png \
         opt/brivan/leaflet/leaflet.js opt/brivan/leaflet/leaflet.css opt/brivan/installed-copy \
         usr/share/applications/brivan.desktop usr/share/icons/hicolor/scalable/apps/brivan.svg \
         usr/share/doc/brivan/copyright usr/share/doc/brivan/changelog.gz \
         usr/share/man/man1/brivan.1.gz usr/share/man/man1/brivan-cli.1.gz \
         usr/share/lintian/overrides/brivan "$metainfo"; do
  [ -f "$root/$f" ] || say_fail "missing $f"
done
# The program writes nothing beside itself once installed: no env/ to hold settings.
[ -e "$root/opt/brivan/env" ] && say_fail "the package still ships opt/brivan/env"
for size in 16 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/brivan.png"
  [ -f "$png" ] || { say_fail "missing ${size}x${size} icon"; continue; }
  file "$png" | grep -q "${size} x ${size}" || say_fail "the ${size}x${size} icon is $(file -b "$png")"
done
# Absolute links, as Debian wants between top-level folders; in the unpacked
# root the programs are reached through the same paths under $root.
[ "$(readlink "$root/usr/bin/brivan")" = "/opt/brivan/Stelkin" ] ||
  say_fail "usr/bin/brivan is not the absolute link /opt/brivan/Stelkin: $(readlink "$root/usr/bin/brivan")"
[ "$(readlink "$root/usr/bin/brivan-cli")" = "/opt/brivan/brivan-cli" ] ||
  say_fail "usr/bin/brivan-cli is not the absolute link /opt/brivan/brivan-cli: $(readlink "$root/usr/bin/brivan-cli")"
brivan="$root$(readlink "$root/usr/bin/brivan")"
brivan_cli="$root$(readlink "$root/usr/bin/brivan-cli")"
[ -x "$brivan" ] || say_fail "usr/bin/brivan leads nowhere"
[ -x "$brivan_cli" ] || say_fail "usr/bin/brivan-cli leads nowhere"
# Nothing of the build or the tests goes along.
extra=$(cd "$root" && find . -type f | grep -Ev '^\./(opt/brivan/(Brivan|Stelkin|brivan-cli|brivan-cli-ffmpeg|map\.html|gmap_ufo\.png|installed-copy|leaflet/.*)|usr/share/(applications/brivan\.desktop|icons/hicolor/.*/apps/brivan\.(png|svg)|doc/brivan/(copyright|changelog\.gz)|man/man1/brivan(-cli)?\.1\.gz|metainfo/org\.brivan\.brivan\.metainfo\.xml|lintian/overrides/brivan))$' || true)
[ -z "$extra" ] || say_fail "unexpected files: $extra"
grep -q 'https\?://[^"'"'"']*leaflet' "$root/opt/brivan/map.html" && say_fail "map.html loads Leaflet from the network"

# The manual pages read with man, made from the programs' own --help.
for page in brivan brivan-cli; do
  text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>&1) || say_fail "man -l cannot show $page(1): $text"
  [[ "$text" == *"--version"* ]] || say_fail "$page(1) lacks the options of its --help"
done
man -l "$root/usr/share/man/man1/brivan-cli.1.gz" 2>/dev/null | grep -q 'brivan-cli repair' ||
  say_fail "brivan-cli(1) lacks its commands' own help"

# The copyright file (DEP-5) names this program's licence and quotes Leaflet's.
copyright="$root/usr/share/doc/brivan/copyright"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  say_fail "the copyright file is not machine-readable"
grep -q '^Files: opt/brivan/leaflet/\*' "$copyright" && grep -q '^ Redistribution and use in source and binary forms' "$copyright" ||
  say_fail "the copyright file lacks Leaflet's licence"
zcat "$root/usr/share/doc/brivan/changelog.gz" | head -1 | grep -q "^brivan ($version) " ||
  say_fail "the changelog does not start with version $version"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ "$maintainer" == *@*.* && "$maintainer" != *localhost* ]] || say_fail "the maintainer's address is '$maintainer'"

depends=$(dpkg-deb -f "$deb" Depends)
for d in ffmpeg libavformat libavcodec libqt6webenginewidgets6 libqt6widgets6 libsdl2 qt6-qpa-plugins; do
  [[ "$depends" == *"$d"* ]] || say_fail "Depends lacks $d: $depends"
done

desktop="$root/usr/share/applications/brivan.desktop"
desktop-file-validate "$desktop" || say_fail "desktop-file-validate"
grep -qx 'Exec=brivan %F' "$desktop" || say_fail "the menu entry does not pass files with %F"
grep -q '^MimeType=.*video/x-msvideo;' "$desktop" && grep -q '^MimeType=.*video/quicktime;' "$desktop" ||
  say_fail "the menu entry lacks the AVI or MOV type"

# What is in the program folder now: every later run must leave it so.
listing() { (cd "$root/opt/brivan" && find . -printf '%p %y %s %T@\n' | sort); }
before=$(listing)
# A user of the installed program, with a home of its own and no XDG overrides.
export HOME=$user_home
unset XDG_CONFIG_HOME XDG_CACHE_HOME

cli_version=$("$brivan_cli" --version 2>&1) || say_fail "brivan-cli --version failed"
[[ "$cli_version" == *"$version"* ]] || say_fail "brivan-cli --version says '$cli_version'"
# The commands that need the FFmpeg libraries run through the helper beside the tools.
clip=$(ls "$build"/testcard/Normal/*.AVI 2>/dev/null | head -1)
if [ -n "$clip" ]; then
  probe=$("$brivan_cli" probe "$clip" 2>&1) || say_fail "brivan-cli probe failed: $probe"
  [[ "$probe" == *"video streams: 2"* ]] || say_fail "brivan-cli probe says '$probe'"
  scan=$("$brivan_cli" scan --check "$(dirname "$clip")" 2>&1) || say_fail "brivan-cli scan --check failed: $scan"
  [[ "$scan" == *$'\tok'* ]] || say_fail "brivan-cli scan --check says '$scan'"
else
  say_fail "no sample card in $build/testcard to try brivan-cli probe on"
fi

# The window: started through the launcher /usr/bin/brivan leads to, shown,
# closed by its close button.
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
export SDL_AUDIODRIVER=dummy
start_window() {
  "$brivan" >"$runtime/out.log" 2>&1 &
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
  [ -f "$user_home/.config/brivan/conf.ini" ] || say_fail "no settings were written to ~/.config/brivan/conf.ini"
  [ -d "$user_home/.cache/brivan/temp" ] || say_fail "no temporary folder in ~/.cache/brivan/temp"
}
if [ -n "${DISPLAY:-}" ]; then
  start_window
else
  echo "package: no display; run under xvfb-run to start the window" >&2
  fail=1
fi

# Root can write /opt/brivan; an installed copy still must not.
[ "$(id -u)" -eq 0 ] || echo "package: not run as root; the program folder's check is weaker" >&2
after=$(listing)
[ "$before" = "$after" ] || say_fail "the program wrote into its folder: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | tr '\n' ' ')"

[ $fail -eq 0 ] && echo "package: $deb checked (lintian without errors, metainfo, man pages, copyright and changelog, unpacked, menu entry, dependencies, brivan-cli $version with probe and scan --check, window opened and closed as $(id -un) leaving the program folder untouched)"
exit $fail
