#!/usr/bin/env bash
# The local directory server over a generated 10,000-feed catalogue,
# loopback only, with rate limiting off:
# - memory under a hostile client that pipelines `GET /x` and never reads:
#   resident memory over idle with 20 MB offered, and how much of it the
#   server (and the kernel's socket buffers) took before it stopped reading;
# - request rate for "top100feed/" and "livelocalfeed/", 5 s of wrk each,
#   counting 2xx answers only (errors are reported on stderr, not counted).
# Prints:
#   server_flood_rss_over_idle N MiB
#   server_flood_taken N MiB
#   server_top100_rps N req/s
#   server_livelocal_rps N req/s
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
duration=${TALVEX_BENCH_SECONDS:-5}

command -v wrk >/dev/null || { echo "bench/server: wrk is missing (tools/install-deps.sh)" >&2; exit 1; }
bench_build talvex-directory
bin=$build/server/talvex-directory

work=$(mktemp -d)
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
"$bin" --listen 127.0.0.1:0 --db "$work/bench.db" --rate-limit 0 >"$work/server.out" 2>&1 &
pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*(port \([0-9]*\)).*/\1/p' "$work/server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "bench/server: server did not start" >&2; cat "$work/server.out" >&2; exit 1; }
base=http://127.0.0.1:$port/API

read -r idle_kib after_kib sent < <(python3 bench/bench_server_flood.py "$port" "$pid" 20)
awk -v a="$after_kib" -v i="$idle_kib" 'BEGIN { printf "server_flood_rss_over_idle %.1f MiB\n", (a - i) / 1024 }'
awk -v s="$sent" 'BEGIN { printf "server_flood_taken %.1f MiB\n", s / 1048576 }'

# 2xx answers per second: wrk's total less its "Non-2xx or 3xx" count (this
# server never redirects), over the measured time.
rps() {
  awk '/ requests in / { n = $1; t = $4; sub(/,$/, "", t)
                         if (t ~ /ms$/) t /= 1000; else if (t ~ /m$/) t *= 60 }
       /Non-2xx or 3xx responses:/ { bad = $NF }
       END { if (t > 0) printf "%d\n", (n - bad) / t; else print "NaN" }'
}
errors() { grep -E "Non-2xx|Socket errors" || true; }

out=$(wrk -t1 -c16 -d"${duration}s" -H "TX-API-KEY: $TALVEX_API_KEY" "$base/top100feed/")
errors <<<"$out" >&2
echo "server_top100_rps $(rps <<<"$out") req/s"

out=$(wrk -t1 -c16 -d"${duration}s" -s bench/bench_server_livelocal.lua "$base/livelocalfeed/")
errors <<<"$out" >&2
echo "server_livelocal_rps $(rps <<<"$out") req/s"
