#!/usr/bin/env bash
# Remakes the first-run screenshots in docs/screenshots/ from the installed
# package, as a new user meets it: a fresh home folder, no configuration, a
# private X server, session bus and sound server (null sink).
#   first-run-welcome.png  the page a fresh install opens on
#   first-run-connect.png  "Connect to a directory" where nothing answers
#   first-run-home.png     after "Run a directory on this computer"
#   first-run-playing.png  after the first Top 100 feed's play button
#   tools/first-run-screenshots.sh [output dir]
#   TALVEX_APP: another talvex to run (default /usr/bin/talvex); from a build
#   tree, TALVEX_DEMO_AUDIO names the demo clips (tools/make-demo-audio.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source tools/lib/private-x.sh
source tools/pulse-env.sh
out=${1:-$root/docs/screenshots}
app=${TALVEX_APP:-/usr/bin/talvex}
[ -x "$app" ] || { echo "first-run-screenshots: $app is not installed" >&2; exit 1; }
for tool in xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "first-run-screenshots: $tool is missing (run tools/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
app_pid=
stop_app() {
  if [ -n "$app_pid" ]; then kill -- -"$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  app_pid=
}
cleanup() {
  stop_app
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  pulse_stop
  rm -rf "$work" "${PULSE_DIR:-}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_private_x first-run-screenshots "$work"
pulse_start >"$work/pulse.log" 2>&1
mkdir -p "$out" "$work/home"
if [ -n "${TALVEX_DEMO_AUDIO:-}" ]; then
  mkdir -p "$work/home/.cache/talvex"
  cp -r "$TALVEX_DEMO_AUDIO" "$work/home/.cache/talvex/demo-audio"
fi

start_app() {
  env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u TALVEX_API_KEY \
    -u TALVEX_API_BASE_URL -u TALVEX_CONFIG -u TALVEX_DATA_DIR HOME="$work/home" \
    setsid dbus-run-session -- "$app" >>"$work/app.log" 2>&1 &
  app_pid=$!
}
# window NAME: the id of the first visible window called NAME, within 30 s.
window() {
  timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -n1 \
    || { cat "$work/app.log" >&2; echo "first-run-screenshots: no window \"$1\"" >&2; exit 1; }
}
# click_at WINDOW X Y: a press and release at X,Y inside WINDOW.
click_at() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --sync $((X + $2)) $((Y + $3))
  sleep 0.3
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
}
shot() {
  sleep "${2:-1}"
  import -window "$3" "$out/$1.png"
  convert "$out/$1.png" -strip "$out/$1.png"
  echo "first-run-screenshots: $out/$1.png"
}

# Connect to a directory where nothing answers.
start_app
w=$(window '^Welcome to Talvex$')
xdotool windowfocus --sync "$w"
shot first-run-welcome 1 "$w"
xdotool key --window "$w" Tab space
sleep 0.5
xdotool type --window "$w" --delay 20 'http://127.0.0.1:9'
xdotool key --window "$w" Tab
xdotool type --window "$w" --delay 20 'a-key-from-the-operator'
xdotool key --window "$w" Return
shot first-run-connect 2 "$w"
stop_app

# Run a directory on this computer, then play the first Top 100 feed.
start_app
w=$(window '^Welcome to Talvex$')
xdotool windowfocus --sync "$w"
xdotool key --window "$w" Return
m=$(window '^Talvex$')
xdotool windowfocus --sync "$m"
shot first-run-home 3 "$m"
xdotool key --window "$m" ctrl+2
sleep 2
# Local asks once for location access, which this session has none of.
alert=$(xdotool search --onlyvisible --name 'Allow Location Access' | head -n1 || true)
if [ -n "$alert" ]; then
  xdotool windowfocus --sync "$alert"
  xdotool key Return
  sleep 1
  xdotool windowfocus --sync "$m"
fi
# Out of the search field, over to Top 100 (Right), and the second click: the
# first row's play button (its place in the phone-sized window).
xdotool key --window "$m" Tab Right
sleep 3
click_at "$m" 352 147
shot first-run-playing 5 "$m"
