#!/usr/bin/env bash
# Live-stream playback against mpv on the same paced 128 kbps MP3 stream
# (loopback, half a second of initial burst), heard at a private PulseAudio
# null sink. Prints:
#   playback_first_audio_s N s       process launched -> first sound at the sink
#   mpv_first_audio_s N s            mpv launched -> first sound
#   playback_first_audio_ratio N x   (ours / mpv, both from launch)
#   playback_start_to_audio_s N s    startStream (after Qt set-up) -> sound
#   playback_request_to_audio_s N s  stream request at the server -> sound
#   mpv_request_to_audio_s N s
#   playback_request_to_audio_ratio N x (ours / mpv, both from the request)
#   playback_cpu_percent N %         process CPU over 20 s of playing
#   mpv_cpu_percent N %
#   playback_cpu_ratio N x           (ours / mpv)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bench_build bench_playback
for tool in mpv parec pulseaudio; do
  command -v "$tool" >/dev/null || { echo "playback bench: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done
# Always a private sound server, so nothing else plays into the sink.
source tools/pulse-env.sh
pulse_start
trap pulse_stop EXIT
QT_QPA_PLATFORM=offscreen QT_MEDIA_BACKEND=gstreamer "$build/bench/bench_playback" 20
