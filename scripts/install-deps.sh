#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the program need.
# Safe to run again: it asks apt only for what is missing.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  qt6-webengine-dev
  libavformat-dev libavcodec-dev libavutil-dev libavfilter-dev libswscale-dev libswresample-dev
  libsdl2-dev ffmpeg zlib1g-dev
  libssl-dev
  libgtest-dev googletest
  clang libclang-rt-14-dev
  xvfb xauth
  openssl python3  # the tests' own time-stamping authority (openssl ts -reply behind tests/tools/tsa_server.py)
  dpkg-dev file desktop-file-utils xdotool
  lintian help2man appstream man-db  # the package's manual pages and its checks
  openbox wmctrl x11-utils  # the window tests under a real window manager
  mpv
  gpsbabel  # reads back the trip GPX the tests write
  libimage-exiftool-perl  # the timed GPS of MP4 and MOV clips, read by one exiftool kept running
  fonts-noto-cjk fonts-dejavu-core fonts-liberation2
  poppler-utils  # pdftoppm, pdftotext, pdfinfo: the evidence report's PDF as a reader shows it
  tesseract-ocr tesseract-ocr-eng  # reads the text the evidence composite draws on its pictures

)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# npm installs the map page's Leaflet at build time. It is checked as a command:
# a nodejs package from elsewhere may carry npm without Debian's npm package.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run this script as root (or install them with apt-get) first." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
