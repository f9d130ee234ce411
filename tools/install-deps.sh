#!/usr/bin/env bash
# Installs the Debian packages Talvex needs. Idempotent: packages already
# present are skipped, so a second run costs only a dpkg query.
#   tools/install-deps.sh        everything: build, run, test, benchmark, package
#   tools/install-deps.sh run    only what building and running the app and its
#                                directory need (tools/run.sh)
set -euo pipefail

# Build and run: compiler and libraries, the GStreamer elements the player
# uses, a virtual X server for machines without a screen, and what makes the
# demo feeds' audio (espeak-ng, sox, lame).
RUN_PACKAGES=(
  cmake g++ pkgconf ninja-build
  qt6-base-dev qt6-multimedia-dev qt6-positioning-dev libqt6positioning6-plugins
  qt6-httpserver-dev qt6-websockets-dev qt6-webengine-dev qt6-svg-dev libqt6svg6
  libmp3lame-dev libsqlite3-dev libpq-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-base gstreamer1.0-libav
  dbus dbus-x11 xvfb xauth ca-certificates
  lame sox espeak-ng python3
)
# Tests, benchmarks and the package checks: a private sound server and its
# tools, the directory's other back ends (PostgreSQL, haproxy, Icecast), the
# players the benchmarks compare with, the validators and the tools that
# drive and look at the installed app.
TEST_PACKAGES=(
  clang libbenchmark-dev gstreamer1.0-tools
  pulseaudio pulseaudio-utils mpg123 playerctl wrk mpv libx11-dev goodvibes
  icecast2 postgresql haproxy curl sqlite3
  desktop-file-utils appstream lintian dpkg-dev python3-jsonschema
  xdotool imagemagick systemd
)

case "${1:-all}" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  all) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: tools/install-deps.sh [run|all]" >&2; exit 2 ;;
esac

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
