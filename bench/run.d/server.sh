#!/usr/bin/env bash
# The local directory server over a generated 10,000-feed catalogue,
# loopback only, with rate limiting off:
# - memory under a hostile client that pipelines `GET /x` and never reads:
#   resident memory over idle with 20 MB offered, and how much of it the
#   server (and the kernel's socket buffers) took before it stopped reading;
# - request rate for "top100feed/" and "livelocalfeed/", 5 s of wrk each,
#   counting 2xx answers only (errors are reported on stderr, not counted);
# - the same on PostgreSQL (tools/deploy/stack.sh: a cluster of its own,
#   two instances, haproxy), against one instance directly and against
#   both through haproxy;
# - for each, the 99th percentile latency at about 80 % of that peak rate:
#   16 connections, each pausing between an answer and its next request
#   (closed loop, as wrk works; see paced() below; the rate reached is
#   printed with the figure).
# The machine runs wrk, haproxy, PostgreSQL and the instances at once, so
# two instances share its cores with everything else.
# Prints:
#   server_flood_rss_over_idle N MiB
#   server_flood_taken N MiB
#   server_top100_rps N req/s                   (SQLite, one instance)
#   server_livelocal_rps N req/s
#   server_sqlite_top100_p99 N ms               (at 80 % of the peak)
#   server_sqlite_livelocal_p99 N ms
#   server_pg1_top100_rps N req/s, server_pg1_top100_p99 N ms, ... livelocal
#   server_pg2_top100_rps N req/s, server_pg2_top100_p99 N ms, ... livelocal
#   server_pg2_over_pg1_top100 N x, server_pg2_over_pg1_livelocal N x
#   server_pg2_direct_top100_rps N req/s, server_pg2_direct_over_pg1_top100 N x,
#   ... livelocal: both instances loaded at once without haproxy
set -euo pipefail
PATH=$PATH:/usr/sbin:/sbin  # haproxy, for users whose PATH lacks them
source "$(dirname "$0")/../lib.sh"
duration=${TALVEX_BENCH_SECONDS:-5}

command -v wrk >/dev/null || { echo "bench/server: wrk is missing (tools/install-deps.sh)" >&2; exit 1; }
bench_build talvex-directory
bin=$build/server/talvex-directory

work=$(mktemp -d)
chmod 711 "$work"  # PostgreSQL runs as nobody under root and must reach its folder
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

python3 bench/bench_server_catalogue.py "$work/catalogue.json" 10000
"$bin" --db "$work/bench.db" --import "$work/catalogue.json" >/dev/null

export TALVEX_API_KEY
TALVEX_API_KEY=bench-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')
"$bin" --listen 127.0.0.1:0 --db "$work/bench.db" --rate-limit 0 --local-radius 0 >"$work/server.out" 2>&1 &
pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*(port \([0-9]*\)).*/\1/p' "$work/server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "bench/server: server did not start" >&2; cat "$work/server.out" >&2; exit 1; }
base=http://127.0.0.1:$port/API

flood=$(python3 bench/bench_server_flood.py "$port" "$pid" 20) || { echo "bench/server: the flood client failed" >&2; exit 1; }
read -r idle_kib after_kib sent <<<"$flood"
[[ "$idle_kib" =~ ^[0-9]+$ && "$after_kib" =~ ^[0-9]+$ && "$sent" =~ ^[0-9]+$ ]] \
  || { echo "bench/server: the flood client measured nothing: $flood" >&2; exit 1; }
awk -v a="$after_kib" -v i="$idle_kib" 'BEGIN { printf "server_flood_rss_over_idle %.1f MiB\n", (a - i) / 1024 }'
awk -v s="$sent" 'BEGIN { printf "server_flood_taken %.1f MiB\n", s / 1048576 }'

# 2xx answers per second: wrk's total less its "Non-2xx or 3xx" count (this
# server never redirects), over the measured time.
# A wrk run without its summary, or with no 2xx answer at all, is no
# measurement: the part stops and says so.
rps() {
  awk '/ requests in / { n = $1; t = $4; sub(/,$/, "", t)
                         if (t ~ /ms$/) { sub(/ms$/, "", t); t /= 1000 } else if (t ~ /m$/) { sub(/m$/, "", t); t *= 60 }
                         else sub(/s$/, "", t) }
       /Non-2xx or 3xx responses:/ { bad = $NF }
       END { if (t > 0 && n - bad > 0) { printf "%d\n", (n - bad) / t; exit 0 }
             print "bench/server: wrk measured no request rate" > "/dev/stderr"; exit 1 }'
}
# ratio NAME A B: prints "NAME A/B x", or fails when B is not above 0.
ratio() {
  awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN {
    if (b > 0 && a >= 0) { printf "%s %.2f x\n", n, a / b; exit 0 }
    printf "bench/server: %s: cannot divide %s by %s\n", n, a, b > "/dev/stderr"; exit 1 }'
}
errors() { grep -E "Non-2xx|Socket errors" || true; }

# peak NAME BASE: request rates of Top 100 and Local at BASE (.../API),
# then their p99 at 80 % of each; sets peak_top100 and peak_livelocal.
p99() { awk '/^ +99% / { v = $2; if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 }
                        else if (v ~ /ms$/) sub(/ms$/, "", v)
                        else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 }
                        printf "%.1f\n", v; found = 1 }
             END { if (!found) { print "bench/server: wrk printed no 99th percentile" > "/dev/stderr"; exit 1 } }'; }
peak() {
  local name=$1 base=$2 out
  out=$(wrk -t1 -c16 -d"${duration}s" -H "TX-API-KEY: $TALVEX_API_KEY" "$base/top100feed/")
  errors <<<"$out" >&2
  peak_top100=$(rps <<<"$out")
  out=$(wrk -t1 -c16 -d"${duration}s" -s bench/bench_server_livelocal.lua "$base/livelocalfeed/")
  errors <<<"$out" >&2
  peak_livelocal=$(rps <<<"$out")
  if [ "$name" = sqlite ]; then
    echo "server_top100_rps $peak_top100 req/s"
    echo "server_livelocal_rps $peak_livelocal req/s"
  else
    echo "server_${name}_top100_rps $peak_top100 req/s"
    echo "server_${name}_livelocal_rps $peak_livelocal req/s"
  fi
  paced "$name" top100 "$peak_top100" "$base/top100feed/" bench/bench_server_paced.lua
  paced "$name" livelocal "$peak_livelocal" "$base/livelocalfeed/" bench/bench_server_livelocal.lua
}

# paced NAME WHAT PEAK URL SCRIPT: p99 with 16 connections at about 80 % of
# PEAK. Each connection pauses between an answer and its next request
# (whole milliseconds, as wrk takes them): first 16 / (0.8 x PEAK); when
# that lands outside 75-85 %, once more with the pause less the answer
# time the first run showed. The rate reached is printed with the figure.
paced() {
  local name=$1 what=$2 peak=$3 url=$4 script=$5 pause out rate
  pause=$(awk -v p="$peak" 'BEGIN { printf "%.0f", (p > 0 ? 16000 / (0.8 * p) : 0) }')
  out=$(TALVEX_BENCH_DELAY_MS=$pause wrk -t1 -c16 -d"${duration}s" --latency -s "$script" "$url")
  rate=$(rps <<<"$out")
  pause=$(awk -v p="$peak" -v r="$rate" -v d="$pause" 'BEGIN {
            if (p <= 0 || r <= 0 || (r >= 0.75 * p && r <= 0.85 * p)) { print "-"; exit }
            n = 16000 / (0.8 * p) - (16000 / r - d); printf "%.0f", (n < 0 ? 0 : n) }')
  if [ "$pause" != "-" ]; then
    out=$(TALVEX_BENCH_DELAY_MS=$pause wrk -t1 -c16 -d"${duration}s" --latency -s "$script" "$url")
    rate=$(rps <<<"$out")
  fi
  errors <<<"$out" >&2
  local latency
  latency=$(p99 <<<"$out")
  echo "server_${name}_${what}_p99 $latency ms (at $rate req/s, $(awk -v r="$rate" -v p="$peak" \
    'BEGIN { printf "%.0f", 100 * r / p }') % of the peak)"
}

peak sqlite "$base"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

# PostgreSQL: the deployment of docs/DEPLOY.md on this machine.
if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 || ! command -v haproxy >/dev/null; then
  echo "bench/server: PostgreSQL or haproxy is missing (tools/install-deps.sh); no PostgreSQL figures" >&2
  exit 1
fi
stack=$work/stack
cleanup_stack() { bash tools/deploy/stack.sh down "$stack"; cleanup; }
trap cleanup_stack EXIT
# Local answers for any position (the livelocal load asks from anywhere on Earth).
TALVEX_LOCAL_RADIUS_KM=0 TALVEX_CLIENT_RATE=1000000000 TALVEX_CLIENT_CONNECTIONS=100000 TALVEX_DIRECTORY_BIN=$(realpath "$bin") \
  bash tools/deploy/stack.sh up "$stack" --catalogue "$work/catalogue.json" >/dev/null
# shellcheck disable=SC1091
source "$stack/stack.env"
TALVEX_API_KEY=$(cat "$API_KEY_FILE")
peak pg1 "http://$INSTANCE_1/API"
one_top100=$peak_top100 one_livelocal=$peak_livelocal
peak pg2 "$BALANCER_URL/API"
ratio server_pg2_over_pg1_top100 "$peak_top100" "$one_top100"
ratio server_pg2_over_pg1_livelocal "$peak_livelocal" "$one_livelocal"

# The two instances without the balancer: one wrk each, at once (what the
# instances give when haproxy's own share of the two cores is left out).
both() {  # both PATH [wrk args...]: the sum of the two rates
  local path=$1; shift
  wrk -t1 -c8 -d"${duration}s" "$@" "http://$INSTANCE_1/API/$path" >"$work/wrk1.out" &
  local first=$!
  wrk -t1 -c8 -d"${duration}s" "$@" "http://$INSTANCE_2/API/$path" >"$work/wrk2.out"
  wait "$first"
  errors <"$work/wrk1.out" >&2
  errors <"$work/wrk2.out" >&2
  local r1 r2
  r1=$(rps <"$work/wrk1.out") || exit 1
  r2=$(rps <"$work/wrk2.out") || exit 1
  echo $((r1 + r2))
}
direct=$(both top100feed/ -H "TX-API-KEY: $TALVEX_API_KEY")
echo "server_pg2_direct_top100_rps $direct req/s"
ratio server_pg2_direct_over_pg1_top100 "$direct" "$one_top100"
direct=$(both livelocalfeed/ -s bench/bench_server_livelocal.lua)
echo "server_pg2_direct_livelocal_rps $direct req/s"
ratio server_pg2_direct_over_pg1_livelocal "$direct" "$one_livelocal"
