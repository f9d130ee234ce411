#!/usr/bin/env bash
# The recorder's encode path against the lame command-line encoder, both
# reading the same 60 s of samples from the same WAV file and writing an MP3
# file, with the same settings. Prints:
#   recorder_encode_60s_ms N ms
#   lame_cli_60s_ms N ms
#   lame_cli_start_ms N ms       the command line's process start, inside the figure above
#   lame_overhead_ratio N x      (ours / command line)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bench_build bench_recording
bench_google "$build/bench/bench_recording" --benchmark_repetitions=5
python3 - "$json" <<'PY'
import json, sys
benchmarks = json.load(open(sys.argv[1]))["benchmarks"]
failed = [b["name"] + ": " + b.get("error_message", "") for b in benchmarks if b.get("error_occurred")]
if failed:
    sys.exit("bench/recording: " + "; ".join(failed))
runs = {b["name"]: b for b in benchmarks}
ours = runs["recorderEncode/real_time_median"]["real_time"]
cli = runs["lameCommandLine/manual_time_median"]["real_time"]
start = runs["lameStart/manual_time_median"]["real_time"]
if ours <= 0 or cli <= 0:
    sys.exit(f"bench/recording: nothing was timed (ours {ours}, lame {cli})")
print(f"recorder_encode_60s_ms {ours:.0f} ms")
print(f"lame_cli_60s_ms {cli:.0f} ms")
print(f"lame_cli_start_ms {start:.1f} ms")
print(f"lame_overhead_ratio {ours / cli:.2f} x")
PY
