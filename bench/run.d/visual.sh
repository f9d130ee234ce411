#!/usr/bin/env bash
# One waveform frame of the player screen (390 x 200, three grown waves)
# drawn into an image, and the curve evaluations alone. Prints:
#   waveform_draw_ms_median N ms
#   waveform_floor_ms_median N ms
#   waveform_draw_floor_ratio N x
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bench_build bench_visual
bench_google env QT_QPA_PLATFORM=offscreen "$build/bench/bench_visual" --benchmark_min_time=0.5 \
  --benchmark_repetitions=5
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
draw = runs["waveformDraw_median"]["real_time"]
floor = runs["waveformFloor_median"]["real_time"]
print(f"waveform_draw_ms_median {draw:.3f} ms")
print(f"waveform_floor_ms_median {floor:.3f} ms")
print(f"waveform_draw_floor_ratio {draw / floor:.2f} x")
PY
