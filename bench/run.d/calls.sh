#!/usr/bin/env bash
# Recorders' call uploads into the local directory server (SQLite, loopback,
# listener rate limits off, one uploader with no rate limit of its own):
# - uploaded call to first sound at a listener of its feed's stream,
#   median and worst of 8 (goal: worst <= 1.5 s);
# - uploads per second of 10 s MP3 calls (32 kbps, 40 kB) over 8 keep-alive
#   connections, and the 99th percentile upload time at an open-loop 100
#   uploads/s (goal: >= 100/s with p99 <= 200 ms).
# See bench/bench_calls.py for how each is measured.
# Prints:
#   calls_first_sound_median N ms, calls_first_sound_max N ms
#   calls_upload_rps N uploads/s, calls_upload_p99_at_100 N ms
# (bench/goals holds their goals; refused uploads fail the part.)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

for tool in sox lame sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "bench/calls: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done
bench_build talvex-directory
bin=$build/server/talvex-directory

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

python3 bench/bench_server_catalogue.py "$work/catalogue.json" 1000
"$bin" --db "$work/bench.db" --import "$work/catalogue.json" >/dev/null
county=$(sqlite3 "$work/bench.db" "SELECT MIN(id) FROM counties")
key=$("$bin" uploaders add bench --db "$work/bench.db" --county "$county" --rate 0 2>/dev/null)

sox -n -r 16000 -c 1 "$work/call.wav" synth 10 pinknoise vol 0.3
lame --quiet -b 32 "$work/call.wav" "$work/call.mp3"
sox -n -r 16000 -c 1 "$work/tone.wav" synth 1 sine 1000
lame --quiet -b 32 "$work/tone.wav" "$work/tone.mp3"

export TALVEX_API_KEY
TALVEX_API_KEY=bench-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')
"$bin" --listen 127.0.0.1:0 --db "$work/bench.db" --rate-limit 0 --upload-rate-limit 0 --uploader-rate 0 \
  --keep-bytes 1048576 >"$work/server.out" 2>&1 &
pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*(port \([0-9]*\)).*/\1/p' "$work/server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "bench/calls: the server did not start" >&2; cat "$work/server.out" >&2; exit 1; }

python3 bench/bench_calls.py "$port" "$key" "$TALVEX_API_KEY" "$county" "$work/call.mp3" "$work/tone.mp3"
