#!/usr/bin/env bash
# Installs every Debian package that Tarvik's build, tests and tools need.
# Idempotent and quiet when everything is already there. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libasound2-dev alsa-utils
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl1-mesa-dev xvfb xauth fonts-dejavu-core
  lame twolame mpg123 sox id3v2 eyed3 time
  pulseaudio pulseaudio-utils libasound2-plugins
  xdotool imagemagick x11-utils xdg-utils desktop-file-utils libglib2.0-bin shared-mime-info
  dbus playerctl
  libtag1-dev
  lintian appstream fakeroot dpkg-dev file man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
