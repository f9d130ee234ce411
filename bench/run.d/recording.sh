#!/usr/bin/env bash
# The recorder's encode path against the lame command-line encoder on the
# same 60 s of samples with the same settings. Prints:
#   recorder_encode_60s_ms N ms
#   lame_cli_60s_ms N ms
#   lame_overhead_ratio N x      (ours / command line; goal <= 1.1)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bench_build bench_recording
bench_google "$build/bench/bench_recording" --benchmark_repetitions=5
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
ours = runs["recorderEncode/real_time_median"]["real_time"]
cli = runs["lameCommandLine/manual_time_median"]["real_time"]
print(f"recorder_encode_60s_ms {ours:.0f} ms")
print(f"lame_cli_60s_ms {cli:.0f} ms")
print(f"lame_overhead_ratio {ours / cli:.2f} x")
PY
