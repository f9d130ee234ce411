#!/usr/bin/env bash
# Compatibility with a real streaming server: starts Icecast 2 on 127.0.0.1
# (generated config, random passwords, a free port), feeds three looping
# tones to three mounts — /talvex.mp3 (MP3, 440 Hz), /talvex.aac (AAC ADTS,
# 550 Hz) and /talvex.ogg (Ogg Vorbis, 660 Hz, short, so its loop starts a
# new chain as a title change does) — and has the app's real player play each
# (tests/e2e/tst_icecast, through the desktop's media controls), checking its
# tone at the PulseAudio null sink. Everything it starts is stopped at the
# end; the whole run is bounded to about two minutes.
#   TALVEX_BUILD_DIR: the build with tests/e2e/tst_icecast (default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${TALVEX_BUILD_DIR:-build}
bin=$build/tests/e2e/tst_icecast
fixtures=$root/tests/fixtures/e2e

fail() { echo "icecast: $*" >&2; exit 1; }

[ -x "$bin" ] || fail "$bin is not built"
for tool in icecast2 sox lame python3 playerctl parec dbus-run-session gst-launch-1.0; do
  command -v "$tool" >/dev/null || fail "$tool is missing (run tools/install-deps.sh)"
done

work=$(mktemp -d)
# Icecast refuses to run as root: as root it is started as nobody, so the
# log folder and the config (passwords, mode 600) belong to that user.
chmod 711 "$work"
mkdir "$work/log"
icecast_pid=
source_pids=()
started_pulse=
cleanup() {
  local status=$?
  set +e
  for pid in "${source_pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ -n "$icecast_pid" ]; then
    kill "$icecast_pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$icecast_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$icecast_pid" 2>/dev/null
    wait "$icecast_pid" 2>/dev/null
  fi
  [ -n "$started_pulse" ] && pulse_stop
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The sound server of tools/test-all.sh when there is one, else our own.
if [ -z "${PULSE_SERVER:-}" ]; then
  source tools/pulse-env.sh
  pulse_start
  started_pulse=1
fi

secret() { od -An -N12 -tx1 /dev/urandom | tr -d ' \n'; }
source_password=$(secret)
admin_password=$(secret)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

as_icecast=()
(umask 077
 sed -e "s|@PORT@|$port|" -e "s|@LOGDIR@|$work/log|" -e "s|@SOURCE_PASSWORD@|$source_password|" \
     -e "s|@ADMIN_PASSWORD@|$admin_password|" \
     "$fixtures/icecast.xml.in" >"$work/icecast.xml")
if [ "$(id -u)" -eq 0 ]; then
  group=$(id -gn nobody 2>/dev/null || echo nogroup)
  chown nobody:"$group" "$work/log" "$work/icecast.xml"
  as_icecast=(setpriv --reuid=nobody --regid="$group" --clear-groups --)
fi

# 5 s of 440 Hz, 128 kbps CBR without an Info frame: it loops cleanly.
sox -n -r 44100 -c 2 "$work/tone.wav" synth 5 sine 440 vol 0.5
lame --quiet -t -b 128 --cbr "$work/tone.wav" "$work/tone.mp3"
# AAC (ADTS, 96 kbps) and Ogg Vorbis (quality 0.3, 6 s) from GStreamer's
# own encoders.
gst-launch-1.0 -q audiotestsrc freq=550 volume=0.5 num-buffers=430 samplesperbuffer=1024 \
  ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! avenc_aac bitrate=96000 ! aacparse \
  ! audio/mpeg,stream-format=adts ! filesink location="$work/tone.aac" \
  || fail "could not encode AAC (gstreamer1.0-libav's avenc_aac)"
gst-launch-1.0 -q audiotestsrc freq=660 volume=0.5 num-buffers=260 samplesperbuffer=1024 \
  ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! vorbisenc quality=0.3 ! oggmux \
  ! filesink location="$work/tone.ogg" || fail "could not encode Ogg Vorbis"
# A file's bit rate in kbps over its length in seconds.
kbps() { echo $(( $(stat -c %s "$1") * 8 / $2 / 1000 )); }

"${as_icecast[@]}" icecast2 -c "$work/icecast.xml" >"$work/icecast.out" 2>&1 &
icecast_pid=$!

# Up when its status page answers (at most 10 s).
status_url=http://127.0.0.1:$port/status-json.xsl
probe() {
  python3 - "$1" "$2" <<'PY'
import sys, urllib.request
try:
    body = urllib.request.urlopen(sys.argv[1], timeout=1).read().decode("utf-8", "replace")
except Exception:
    sys.exit(1)
sys.exit(0 if sys.argv[2] in body else 1)
PY
}
up=
for _ in $(seq 1 100); do
  if ! kill -0 "$icecast_pid" 2>/dev/null; then
    echo "icecast: icecast2 exited at start:" >&2
    cat "$work/icecast.out" "$work/log/error.log" 2>/dev/null >&2
    icecast_pid=
    exit 1
  fi
  if probe "$status_url" '"icestats"'; then up=1; break; fi
  sleep 0.1
done
[ -n "$up" ] || fail "icecast2 did not answer on port $port in 10 s"

start_source() { # mount file kbps content-type
  ICECAST_SOURCE_PASSWORD=$source_password python3 "$fixtures/icecast-source.py" \
    127.0.0.1 "$port" "$1" "$2" "$3" "$4" >"$work/source-${1#/}.out" 2>&1 &
  source_pids+=($!)
  local pid=$!
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || { cat "$work/source-${1#/}.out" >&2; fail "the source client of $1 stopped"; }
    if probe "$status_url" "$1"; then return 0; fi
    sleep 0.1
  done
  fail "the mount $1 did not come up in 10 s"
}
start_source /talvex.mp3 "$work/tone.mp3" 128 audio/mpeg
start_source /talvex.aac "$work/tone.aac" "$(kbps "$work/tone.aac" 10)" audio/aac
start_source /talvex.ogg "$work/tone.ogg" "$(kbps "$work/tone.ogg" 6)" application/ogg
echo "icecast: $(icecast2 -v 2>/dev/null | head -1) on 127.0.0.1:$port, mounts /talvex.mp3, /talvex.aac, /talvex.ogg live"

status=0
base=http://127.0.0.1:$port
TALVEX_ICECAST_MOUNTS="$base/talvex.mp3=440 $base/talvex.aac=550 $base/talvex.ogg=660" QT_QPA_PLATFORM=offscreen QT_MEDIA_BACKEND=gstreamer \
  timeout 90 dbus-run-session -- "$bin" || status=$?
if [ "$status" -ne 0 ]; then
  echo "icecast: the app did not play the Icecast mounts (exit $status); server log:" >&2
  tail -n 20 "$work/log/error.log" >&2 || true
  exit 1
fi
echo "icecast: the app played the MP3, AAC and Ogg Vorbis mounts at the sink"
