#!/usr/bin/env bash
# Remakes the screenshots in docs/screenshots/: in a phone-sized window
# (400x820) home.png, feeds-top100.png, feeds-local.png, feeds-browse.png,
# player.png, favourites.png, now-playing.png and settings.png; Home, Top 100,
# the player and Home with the now-playing bar also in a small phone's window
# (320x568) and a desktop window (1280x800), named with the size
# (home-320x568.png, player-1280x800.png...).
#   tools/screenshots.sh [output dir]
# - builds the app and the screenshot driver (tools/screenshots/) into
#   build-screenshots/ (Release, TALVEX_BUILD_TOOLS=ON; TALVEX_SCREENSHOT_BUILD_DIR
#   picks another) and makes the demo audio clips once, as tools/run.sh does;
# - starts talvex-directory --demo on a free loopback port with a fresh key
#   and database, a private X server (Xvfb) and session bus, a fresh data dir,
#   a position replayed from tests/fixtures/feeds/position.nmea (near the
#   Texas demo feeds) for the Local list, and a private PulseAudio server with
#   a null sink (tools/pulse-env.sh): a feed only starts where there is a
#   sound output;
# - runs the driver, which walks the screens and grabs the window; PNGs are
#   stripped of metadata when ImageMagick is there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source tools/lib/demo-directory.sh
source tools/lib/private-x.sh
source tools/pulse-env.sh
out=${1:-$root/docs/screenshots}
build=${TALVEX_SCREENSHOT_BUILD_DIR:-$root/build-screenshots}

bash tools/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=OFF -DTALVEX_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target screenshotdriver talvex-directory

audio_dir=${XDG_CACHE_HOME:-$HOME/.cache}/talvex/demo-audio
bash tools/make-demo-audio.sh data/demo/catalogue.json "$audio_dir"

work=$(mktemp -d)
xvfb_pid=
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  pulse_stop
  rm -rf "$work" "${PULSE_DIR:-}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_private_x screenshots.sh "$work"

mkdir -p "$work/config" "$work/share" "$work/cache" "$work/talvex"
chmod 700 "$work/talvex"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/share XDG_CACHE_HOME=$work/cache
# Also gives the session its private runtime folder (XDG_RUNTIME_DIR).
pulse_start >"$work/pulse.log" 2>&1

# The key reaches the server and the app through their environments only.
start_demo_directory screenshots.sh "$build" "$root" "$work" "$audio_dir"

mkdir -p "$out"
status=0
TALVEX_DATA_DIR=$work/talvex TALVEX_CONFIG=$work/talvex/none.conf \
  TALVEX_API_BASE_URL=http://127.0.0.1:$port/API/ \
  TALVEX_NMEA_SOURCE=$root/tests/fixtures/feeds/position.nmea QT_MEDIA_BACKEND=gstreamer \
  timeout 300 dbus-run-session -- "$build/tools/screenshots/screenshotdriver" "$out" \
  >"$work/driver.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "screenshots.sh: the driver failed (status $status):" >&2
  tail -n 30 "$work/driver.log" >&2
  exit 1
fi

if command -v convert >/dev/null; then
  for png in "$out"/*.png; do
    convert "$png" -strip -define png:compression-level=9 "$png.tmp.png" && mv "$png.tmp.png" "$png"
  done
fi
grep '^screenshot ' "$work/driver.log" | sed "s|^screenshot |$out/|"
