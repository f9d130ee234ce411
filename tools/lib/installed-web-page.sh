#!/usr/bin/env bash
# Opens Settings > Privacy Policy in the installed /usr/bin/talvex the way a
# person would (keyboard, on a private X server, a fresh home folder, the
# installed directory with its demo audio) and checks that the app is still
# alive and that the page was painted: the page, served on loopback, is one
# colour that must then fill much of the screen. Run by tools/ci.d/package.sh
# while the package is installed.
#   tools/lib/installed-web-page.sh WORK_DIR
#   TALVEX_APP, TALVEX_DIRECTORY, TALVEX_DEMO_AUDIO: other programs and clips
#   to try (default: the installed ones)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=$1
app=${TALVEX_APP:-/usr/bin/talvex}
directory=${TALVEX_DIRECTORY:-/usr/bin/talvex-directory}
audio=${TALVEX_DEMO_AUDIO:-/usr/share/talvex/demo/audio}
source tools/lib/private-x.sh

fail() { echo "installed-web-page: $*" >&2; exit 1; }
for tool in Xvfb xdotool import convert dbus-run-session python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (run tools/install-deps.sh)"
done

xvfb_pid=
server_pid=
web_pid=
app_pid=
stop_all() {
  # The app and its session bus are a process group of their own.
  if [ -n "$app_pid" ]; then kill -- -"$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  for pid in "$web_pid" "$server_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  done
}
trap stop_all EXIT

home=$work/web-home
mkdir -p "$home/.config/talvex" "$work/site"
chmod 700 "$home/.config/talvex"
# The page: one colour from edge to edge.
printf '<!doctype html><title>Privacy</title><body style="margin:0;background:#0a7f3c;height:100vh"></body>\n' \
  >"$work/site/privacy"
/usr/bin/python3 - "$work/site" >"$work/web.log" 2>&1 <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print("port", server.server_address[1], flush=True)
server.serve_forever()
PY
web_pid=$!

key=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
TALVEX_API_KEY=$key "$directory" --db "$work/web-directory.db" --demo --listen 127.0.0.1:0 \
  --audio-dir "$audio" >"$work/web-directory.log" 2>&1 &
server_pid=$!
port= web_port=
for _ in $(seq 1 150); do
  port=$(sed -n 's/.*listening on .*(port \([0-9]*\)).*/\1/p' "$work/web-directory.log" | head -n1)
  web_port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$work/web.log" | head -n1)
  [ -n "$port" ] && [ -n "$web_port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/web-directory.log" >&2; fail "the installed directory stopped"; }
  sleep 0.1
done
[ -n "$port" ] && [ -n "$web_port" ] || fail "the directory or the page server did not start"
printf '[talvex]\napiBaseUrl=http://127.0.0.1:%s/API/\napiKey=%s\nprivacyPolicyUrl=http://127.0.0.1:%s/privacy\n' \
  "$port" "$key" "$web_port" >"$home/.config/talvex/talvex.conf"
chmod 600 "$home/.config/talvex/talvex.conf"

start_private_x installed-web-page "$work"
# Chromium refuses to run as root inside its sandbox; a person's session is
# not root, so only this check switches it off.
sandbox=()
if [ "$(id -u)" -eq 0 ]; then sandbox=(QTWEBENGINE_DISABLE_SANDBOX=1); fi
env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u TALVEX_API_KEY -u TALVEX_API_BASE_URL -u TALVEX_CONFIG \
  -u TALVEX_DATA_DIR HOME="$home" "${sandbox[@]}" \
  setsid dbus-run-session -- "$app" >"$work/app.log" 2>&1 &
app_pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Talvex$' | head -n1) \
  || { cat "$work/app.log" >&2; fail "no Talvex window within 30 s"; }
xdotool windowfocus --sync "$window"
sleep 1
# Settings, its first row (Privacy Policy), open.
xdotool key --window "$window" ctrl+4
sleep 1
xdotool key --window "$window" Home Return
# share COLOUR: the part of the screenshot in exactly that colour (0 to 1).
share() {
  convert "$work/web-page.png" -fill black +opaque "$1" -fill white -opaque "$1" \
    -colorspace gray -format '%[fx:mean]' info:
}
above() { awk -v s="$1" 'BEGIN { exit !(s > 0.05) }'; }
painted=
for _ in $(seq 1 30); do
  sleep 1
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; fail "talvex died after the privacy page was opened"; }
  import -window root "$work/web-page.png"
  green=$(share '#0a7f3c')
  if above "$green"; then painted=content; break; fi
done
if [ -z "$painted" ]; then
  # The page's own background (white) where the view is: the web view was
  # drawn, but not what the page drew (seen under Xvfb on the CI machine,
  # where the page's compositor gets no GPU command buffer).
  white=$(share '#ffffff')
  if above "$white" && grep -q 'GET /privacy' "$work/web.log"; then
    painted=background
    echo "installed-web-page: warning: the page area was painted, the page's content was not (white on $white of the screen)" >&2
  fi
fi
cp "$work/web-page.png" "${TALVEX_WEB_PAGE_SHOT:-/dev/null}" 2>/dev/null || true
[ -n "$painted" ] || { cat "$work/app.log" >&2; fail "the privacy page was not painted within 30 s"; }
grep -q "initialized from a plugin" "$work/app.log" && { cat "$work/app.log" >&2; fail "Qt WebEngine was initialised too late"; }
# Still alive a while after the page was shown.
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "talvex died"
echo "installed-web-page: the privacy page opened and painted ($painted)"
