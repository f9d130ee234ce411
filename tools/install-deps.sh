#!/usr/bin/env bash
# Installs every Debian package Talvex needs to build, run and test. Idempotent:
# packages already present are skipped, so a second run costs only a dpkg query.
set -euo pipefail

PACKAGES=(
  cmake g++ clang pkgconf ninja-build
  qt6-base-dev qt6-multimedia-dev qt6-positioning-dev libqt6positioning6-plugins
  qt6-httpserver-dev qt6-websockets-dev qt6-webengine-dev qt6-svg-dev libqt6svg6
  libmp3lame-dev libsqlite3-dev libbenchmark-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-base gstreamer1.0-libav gstreamer1.0-tools
  pulseaudio pulseaudio-utils dbus dbus-x11 xvfb xauth
  mpg123 lame sox espeak-ng playerctl ca-certificates python3 wrk mpv libx11-dev goodvibes
  icecast2 libpq-dev postgresql haproxy curl sqlite3
  desktop-file-utils appstream lintian dpkg-dev python3-jsonschema systemd
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
