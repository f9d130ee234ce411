#!/usr/bin/env bash
# Live-stream playback of the whole app (window shown on a private X server,
# the stream opened through its media controls) beside mpv and a hand-built
# gst-launch pipeline (souphttpsrc ! mpegaudioparse ! mpg123audiodec !
# audioconvert ! audioresample ! pulsesink), one after the other on the same
# paced 128 kbps MP3 stream (loopback, half a second of initial burst), heard
# at a private PulseAudio null sink. CPU and memory over 30 s of playing.
# Three rounds of the four runs; each figure is the median over the rounds,
# each ratio the median of the ratios within a round.
#
# The sink is recorded with a 20 ms latency (to time the first sound), so the
# null sink wakes its clients every few milliseconds for the whole run: every
# player here pays about 0.6 % of a core more than it would on a quiet sound
# server. That is the same for all of them, so it narrows the ratios.
# A player that ends early, a figure that could not be measured, or a player
# screen that did not open fails the part with the reason (no figures).
# Prints (goals in bench/goals):
#   playback_rounds N rounds
#   playback_request_to_audio_s N s   stream request at the server -> sound
#   mpv_request_to_audio_s, gst_request_to_audio_s
#   playback_request_to_audio_ratio_vs_mpv N x
#   playback_open_to_audio_s N s      media controls' open -> sound
#   playback_cpu_percent N %          home screen; mpv_cpu_percent, gst_cpu_percent
#   playback_cpu_ratio_vs_gst N x, playback_cpu_ratio_vs_mpv N x
#   player_screen_cpu_percent N %     the player screen open, waveform moving
#   player_screen_cpu_ratio_vs_home N x, player_screen_cpu_ratio_vs_gst N x
#   playback_rss_mib N MiB            whole process; mpv_rss_mib, gst_rss_mib
#   playback_pss_mib N MiB            proportional set size; mpv_pss_mib, gst_pss_mib
#   playback_pss_ratio_vs_mpv N x
#   playback_heap_peak_mib N MiB      the most heap in use at once (the app's own report)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
source "$root/tools/lib/private-x.sh"
bench_build bench_playback
for tool in mpv parec pulseaudio gst-launch-1.0 Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "playback bench: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done
# Always a private sound server, so nothing else plays into the sink.
work=$(mktemp -d)
xvfb_pid=
source tools/pulse-env.sh
pulse_start
cleanup() {
  pulse_stop
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
start_private_x "playback bench" "$work"
unset QT_QPA_PLATFORM
# PLAYBACK_SECONDS and PLAYBACK_ROUNDS shorten a trial run (defaults 30 and 3).
QT_MEDIA_BACKEND=gstreamer dbus-run-session -- "$build/bench/bench_playback" "${PLAYBACK_SECONDS:-30}" "${PLAYBACK_ROUNDS:-3}"
