#!/usr/bin/env bash
# The directory beyond one machine, on this one: tools/deploy/stack.sh (the
# recipe of docs/DEPLOY.md) brings up PostgreSQL, two talvex-directory
# instances behind haproxy and Icecast with a demo clip published by the
# instances. Then:
#   1. health checks answer without a key; both instances and the balancer
#      give the same bytes for the same requests;
#   2. the feed's URL is its Icecast mount, and the mount plays MP3;
#   3. failover: while wrk runs and counting clients read the Top 100 and
#      send listener reports, instance 1 is killed with SIGKILL. No client
#      may lose more than the one request it had in flight, and the listener
#      count grows by the reports answered 200 plus at most the failed ones
#      that the killed instance had already stored;
#   4. takeover: the instance that published the Icecast mount is gone
#      (instance 1, killed above; or, when instance 2 had it, instance 2,
#      stopped beside a standby started for this), and another instance
#      takes the mount over, which plays again;
#   5. the app (tests/e2e/tst_icecast, which must be built) plays the
#      feed's URL from the directory through to the PulseAudio null sink,
#      as the new publisher sends it.
# Bounded: load 6 s, every wait 10 s at most; about 30 s in all.
#   TALVEX_BUILD_DIR: the build with server/talvex-directory (default build)
set -euo pipefail
PATH=$PATH:/usr/sbin:/sbin  # haproxy, for users whose PATH lacks them
cd "$(dirname "$0")/../.."
root=$PWD
build=${TALVEX_BUILD_DIR:-build}
case $build in /*) ;; *) build=$root/$build ;; esac  # CI hands an absolute path
bin=$build/server/talvex-directory

fail() { echo "server-scale: $*" >&2; exit 1; }
[ -x "$bin" ] || fail "$bin is not built"
player=$build/tests/e2e/tst_icecast
[ -x "$player" ] || fail "$player is not built: the app's playback of the mount is part of this check"
for tool in haproxy wrk icecast2 sox lame mpg123 curl python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (run tools/install-deps.sh)"
done

started=$(date +%s)
work=$(mktemp -d)
chmod 711 "$work"
stack=$work/stack
started_pulse=
cleanup() {
  local status=$?
  set +e
  bash tools/deploy/stack.sh down "$stack"
  [ -n "$started_pulse" ] && pulse_stop
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The clip of feed 5003 in the demo catalogue: 4 s of 440 Hz.
mkdir "$work/audio"
sox -n -r 44100 -c 2 "$work/tone.wav" synth 4 sine 440 vol 0.5
lame --quiet -t -b 128 --cbr "$work/tone.wav" "$work/audio/feed-5003.mp3"
chmod -R a+rX "$work/audio"

# Load from one address: the balancer's per-client limits would refuse it.
TALVEX_CLIENT_RATE=100000000 TALVEX_CLIENT_CONNECTIONS=10000 TALVEX_DIRECTORY_BIN=$bin \
  bash tools/deploy/stack.sh up "$stack" --icecast "$work/audio" || fail "the stack did not come up"
# shellcheck disable=SC1091
source "$stack/stack.env"
TALVEX_API_KEY=$(cat "$API_KEY_FILE")
export TALVEX_API_KEY
echo "server-scale: PostgreSQL, 2 instances ($INSTANCE_1, $INSTANCE_2), haproxy $BALANCER_URL, Icecast $ICECAST_URL"

get() { curl -sS --max-time 5 -H "TX-API-KEY: $TALVEX_API_KEY" "$@"; }

# 1. Health without a key; the same answers everywhere.
for base in "$BALANCER_URL" "http://$INSTANCE_1" "http://$INSTANCE_2"; do
  [ "$(curl -sS --max-time 5 "$base/healthz")" = '{"status":"ok"}' ] || fail "$base/healthz is not ok"
done
requests=("livefeedcount/" "setting" "top100feed/" "countrylist/" "statelist/ countryId=1" "countylist/ stateId=1"
          "browseCountyFeed countyId=1" "livelocalfeed/ latitudes=34.7&longitudes=-86.6")
for r in "${requests[@]}"; do
  read -r endpoint body <<<"$r"
  args=(); [ -n "${body:-}" ] && args=(--data "$body")
  a=$(get "${args[@]}" "http://$INSTANCE_1/API/$endpoint")
  b=$(get "${args[@]}" "http://$INSTANCE_2/API/$endpoint")
  c=$(get "${args[@]}" "$BALANCER_URL/API/$endpoint")
  [ -n "$a" ] && [ "$a" = "$b" ] && [ "$b" = "$c" ] || fail "instances answer $endpoint differently"
done
echo "server-scale: health checks and ${#requests[@]} requests answered alike by both instances and the balancer"

# 2. The feed points at its Icecast mount, which plays.
feed_field() {  # feed_field ID KEY: KEY of feed ID in the Top 100
  get "$BALANCER_URL/API/top100feed/" | python3 -c '
import json, sys
print(next(f[sys.argv[2]] for f in json.load(sys.stdin) if f["feedId"] == sys.argv[1]))' "$1" "$2"
}
mount_live() {  # waits up to 10 s for /feed-5003.mp3 in Icecast's status
  local i
  for i in $(seq 1 100); do
    curl -fsS --max-time 1 "$ICECAST_URL/status-json.xsl" 2>/dev/null | grep -q '/feed-5003.mp3' && return 0
    sleep 0.1
  done
  return 1
}
url=$(feed_field 5003 feedUrl)
[ "$url" = "$ICECAST_URL/feed-5003.mp3" ] || fail "feed 5003 points at $url, not its Icecast mount"
mount_live || fail "the mount /feed-5003.mp3 did not come up: $(cat "$stack"/logs/instance*.out)"
curl -sS --max-time 2 -o "$work/heard.mp3" "$url" 2>/dev/null || true  # a live stream: cut after 2 s
[ "$(stat -c %s "$work/heard.mp3")" -gt 8000 ] || fail "the mount sent too little audio"
mpg123 -q -t "$work/heard.mp3" || fail "the mount's audio does not decode"
grep -h "Icecast mount /feed-5003.mp3 is live" "$stack"/logs/instance*.out >/dev/null \
  || fail "no instance says it publishes the mount"
if grep -rqs "$(cat "$stack/secrets/icecast-source")" "$stack/logs"; then fail "a log holds the source password"; fi
if grep -rqs "$TALVEX_API_KEY" "$stack/logs"; then fail "a log holds the API key"; fi
echo "server-scale: feed 5003 plays from $url"

# 3. Failover under load. Counting clients (tests/server/failover_load.py)
# read the Top 100 and send listener reports, each answer counted once,
# while wrk adds load. haproxy drops the client connections whose request
# was in flight on the killed instance (a 502, or closed without an answer
# when the connection to the instance had been reused), so each client may
# lose the one request it had in flight and no more. wrk's own counts are
# printed, not judged: after a 502 it may count the closed connection as
# a second error.
before=$(feed_field 5003 feedListeners)
# Who publishes the mount as the kill comes: an instance holds it when the
# last thing its log says of it is "is live".
holds_mount() { grep -h "Icecast mount /feed-5003.mp3 " "$1" | tail -n 1 | grep -q " is live$"; }
live_count() { grep -c "Icecast mount /feed-5003.mp3 is live" "$1" || true; }
if holds_mount "$stack/logs/instance1.out"; then first_publisher=1
elif holds_mount "$stack/logs/instance2.out"; then first_publisher=2
else fail "no instance says it holds the mount"; fi
instance2_live_before=$(live_count "$stack/logs/instance2.out")
connections=8
wrk -t1 -c"$connections" -d6s --timeout 5s -H "TX-API-KEY: $TALVEX_API_KEY" "$BALANCER_URL/API/countrylist/" \
  >"$work/wrk.out" 2>&1 &
wrk_pid=$!
python3 tests/server/failover_load.py POST "$BALANCER_URL/API/saveListener" feedId=5003 "$connections" 6 \
  >"$work/reports.out" &
reports_pid=$!
python3 tests/server/failover_load.py GET "$BALANCER_URL/API/top100feed/" - "$connections" 6 >"$work/reads.out" &
reads_pid=$!
sleep 2.5
kill -9 "$INSTANCE_1_PID"
wait "$wrk_pid" || fail "wrk failed: $(cat "$work/wrk.out")"
wait "$reports_pid" || fail "the report client failed"
wait "$reads_pid" || fail "the reading client failed"
after=$(feed_field 5003 feedListeners)
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
ok=$(value ok "$work/reports.out") failed=$(value failed "$work/reports.out")
reads_ok=$(value ok "$work/reads.out") reads_failed=$(value failed "$work/reads.out")
wrk_total=$(awk '/ requests in / { print $1 }' "$work/wrk.out")
wrk_errors=$(grep -E "Non-2xx|Socket errors" "$work/wrk.out" | tr -s ' ' | paste -sd ';' - || true)
counted=$((after - before))
echo "server-scale: during the kill: reports $ok ok, $failed failed, counted $counted;" \
     "Top 100 reads $reads_ok ok, $reads_failed failed; wrk $wrk_total requests${wrk_errors:+ ($wrk_errors)}"
[ "$ok" -gt 100 ] && [ "$reads_ok" -gt 100 ] && [ "$wrk_total" -gt 100 ] || fail "too little load to judge"
for out in "$work/reports.out" "$work/reads.out"; do
  [ "$(value worst "$out")" -le 1 ] || fail "a client lost more than its request in flight: $(cat "$out")"
done
[ "$counted" -ge "$ok" ] || fail "lost listener reports: $ok answered 200, $counted counted"
# A report in flight may have been stored just before its instance died.
[ "$counted" -le $((ok + failed)) ] || fail "$counted counted, more than the $((ok + failed)) sent"
[ "$(curl -sS --max-time 5 "$BALANCER_URL/healthz")" = '{"status":"ok"}' ] || fail "the balancer lost its health"

# 4. Takeover: the publisher goes and another instance takes the mount.
# wait_live LOG COUNT: waits up to 10 s until LOG says "is live" more than COUNT times.
wait_live() {
  local i
  for i in $(seq 1 100); do
    [ "$(live_count "$1")" -gt "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
if [ "$first_publisher" = 1 ]; then
  # Instance 1 published the mount and was killed above.
  wait_live "$stack/logs/instance2.out" "$instance2_live_before" \
    || fail "instance 2 did not take the mount over from the killed instance 1: $(tail -n 5 "$stack/logs/instance2.out")"
  echo "server-scale: instance 1 published the mount; killed, instance 2 took it over"
else
  # Instance 2 had the mount all along: a standby instance (as
  # run-instance.sh starts any) waits, refused, until instance 2 stops.
  (
    set -a; source "$stack/stack.env"; set +a
    export TALVEX_API_KEY_FILE=$API_KEY_FILE TALVEX_DIRECTORY_BIN=$bin TALVEX_AUDIO_DIR=$work/audio
    export TALVEX_ICECAST_URL=$ICECAST_URL TALVEX_ICECAST_PASSWORD_FILE=$stack/secrets/icecast-source
    exec tools/deploy/run-instance.sh "$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  ) >"$stack/logs/standby.out" 2>&1 &
  echo $! >"$stack/pids/standby"
  for _ in $(seq 1 100); do
    grep -q "Icecast refused.*/feed-5003\.mp3" "$stack/logs/standby.out" && break
    sleep 0.1
  done
  grep -q "Icecast refused.*/feed-5003\.mp3" "$stack/logs/standby.out" \
    || fail "the standby instance was not refused the mount: $(tail -n 5 "$stack/logs/standby.out")"
  kill -9 "$INSTANCE_2_PID"
  wait_live "$stack/logs/standby.out" 0 \
    || fail "the standby did not take the mount over from instance 2: $(tail -n 5 "$stack/logs/standby.out")"
  echo "server-scale: instance 2 published the mount; stopped, a standby instance took it over"
fi
mount_live || fail "the mount is gone after the takeover"
curl -sS --max-time 2 -o "$work/heard-again.mp3" "$url" 2>/dev/null || true  # a live stream: cut after 2 s
[ "$(stat -c %s "$work/heard-again.mp3")" -gt 8000 ] || fail "the mount sent too little audio after the takeover"
mpg123 -q -t "$work/heard-again.mp3" || fail "the mount's audio does not decode after the takeover"

# 5. The app plays the feed's URL, as the directory gives it.
if [ -x "$player" ]; then
  if [ -z "${PULSE_SERVER:-}" ]; then
    source tools/pulse-env.sh
    pulse_start
    started_pulse=1
  fi
  # Icecast hands a new listener its burst from a buffer boundary, not a
  # frame boundary; the stream engine parses the mount by its declared type
  # (audio/mpeg) instead of guessing from those first bytes, so one try.
  TALVEX_ICECAST_URL=$url QT_QPA_PLATFORM=offscreen QT_MEDIA_BACKEND=gstreamer \
    timeout 45 dbus-run-session -- "$player" >"$work/player.out" 2>&1 \
    || { grep -E "FAIL|No decoder" "$work/player.out" >&2 || tail -n 10 "$work/player.out" >&2
         fail "the app did not play $url"; }
  echo "server-scale: the app played feed 5003 from $url to the null sink"
fi
echo "server-scale: passed in $(( $(date +%s) - started )) s"
