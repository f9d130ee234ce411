#!/usr/bin/env bash
# The recorder's encode path against the lame command-line encoder on the
# same 60 s of samples with the same settings. Prints:
#   recorder_encode_60s_ms N ms
#   lame_cli_60s_ms N ms
#   lame_overhead_ratio N x      (ours / command line; goal <= 1.1)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${TALVEX_BUILD_DIR:-$root/build-bench}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target bench_recording >/dev/null
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bench/bench_recording" --benchmark_format=json --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true >"$json"
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
ours = runs["recorderEncode/real_time_median"]["real_time"]
cli = runs["lameCommandLine/manual_time_median"]["real_time"]
print(f"recorder_encode_60s_ms {ours:.0f} ms")
print(f"lame_cli_60s_ms {cli:.0f} ms")
print(f"lame_overhead_ratio {ours / cli:.2f} x")
PY
