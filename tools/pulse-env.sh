# Sourced: pulse_start launches a private PulseAudio daemon with a null sink
# "null" (the default output) and a 440 Hz sine source "sine" (the default
# input) and exports PULSE_SERVER; pulse_stop ends it.

pulse_start() {
  PULSE_DIR=$(mktemp -d)
  chmod 700 "$PULSE_DIR"
  export PULSE_DIR
  export XDG_RUNTIME_DIR=$PULSE_DIR
  pulseaudio --daemonize=yes --system=false -n --exit-idle-time=-1 --disallow-exit=yes \
    --use-pid-file=yes --log-target=file:"$PULSE_DIR/pulse.log" \
    --load="module-native-protocol-unix socket=$PULSE_DIR/native auth-anonymous=1" \
    --load="module-null-sink sink_name=null sink_properties=device.description=NullSink" \
    --load="module-sine-source source_name=sine frequency=440 rate=48000"
  export PULSE_SERVER=unix:$PULSE_DIR/native
  for _ in $(seq 1 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl set-default-sink null
  pactl set-default-source sine
}

pulse_stop() {
  if [ -n "${PULSE_DIR:-}" ] && [ -f "$PULSE_DIR/pulse/pid" ]; then
    kill "$(cat "$PULSE_DIR/pulse/pid")" 2>/dev/null || true
  fi
}
