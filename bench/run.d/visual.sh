#!/usr/bin/env bash
# One waveform frame of the player screen (390 x 200, three grown waves)
# drawn into an image, and the curve evaluations alone. Prints:
#   waveform_draw_ms_median N ms
#   waveform_floor_ms_median N ms
#   waveform_draw_floor_ratio N x
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${TALVEX_BUILD_DIR:-$root/build-bench}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target bench_visual >/dev/null
json=$(mktemp)
trap 'rm -f "$json"' EXIT
QT_QPA_PLATFORM=offscreen "$build/bench/bench_visual" --benchmark_format=json --benchmark_min_time=0.5 \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true >"$json"
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
draw = runs["waveformDraw_median"]["real_time"]
floor = runs["waveformFloor_median"]["real_time"]
print(f"waveform_draw_ms_median {draw:.3f} ms")
print(f"waveform_floor_ms_median {floor:.3f} ms")
print(f"waveform_draw_floor_ratio {draw / floor:.2f} x")
PY
