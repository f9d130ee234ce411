#!/usr/bin/env bash
# Replay on a live feed (bench/bench_replay.cpp): press -> replayed sound at
# a private PulseAudio null sink, saving a 5-minute clip, the tape's memory
# against the stream's bytes, and CPU playing from the tape against live.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bench_build bench_replay
for tool in parec pulseaudio; do
  command -v "$tool" >/dev/null || { echo "replay bench: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done
source tools/pulse-env.sh
pulse_start >/dev/null 2>&1
trap 'pulse_stop; rm -rf "${PULSE_DIR:-}"' EXIT
"$build/bench/bench_replay"
