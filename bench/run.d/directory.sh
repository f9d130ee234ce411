#!/usr/bin/env bash
# Decoding a 10,000-feed directory answer into records. Prints:
#   decode_10k_feeds_ms N ms
#   decode_10k_feeds_mb_per_s N MB/s
#   decode_250_countries_us N us
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bench_build bench_directory
bench_google "$build/bench/bench_directory" --benchmark_min_time=1 --benchmark_repetitions=3
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
feeds = runs["decode10kFeeds_median"]
print(f"decode_10k_feeds_ms {feeds['real_time']:.2f} ms")
print(f"decode_10k_feeds_mb_per_s {feeds['bytes_per_second'] / 1e6:.0f} MB/s")
print(f"decode_250_countries_us {runs['decode250Countries_median']['real_time']:.1f} us")
PY
