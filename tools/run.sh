#!/usr/bin/env bash
# Builds Talvex and runs it against a local directory server with demo feeds.
#   tools/run.sh [app arguments]
# - installs the missing Debian packages that building and running need
#   (tools/install-deps.sh run: no test or benchmark tools), builds the app,
#   its web page module and the directory into build/ (Release) and makes the
#   demo audio clips once;
# - unless TALVEX_API_BASE_URL names another directory, starts
#   talvex-directory --demo on 127.0.0.1:8470 (TALVEX_DIRECTORY_PORT) with an API key taken from
#   TALVEX_API_KEY or made once and kept in the data dir (mode 600);
# - runs build/talvex against it and stops the directory when the app exits.
set -euo pipefail
# Absolute, so the re-run under xvfb-run below finds the script from any
# working directory.
script=$(readlink -f "$0")
cd "$(dirname "$script")/.."
root=$PWD

# TALVEX_RUN_READY: set for the re-run, which finds everything in place.
if [ -z "${TALVEX_RUN_READY:-}" ]; then
  bash tools/install-deps.sh run
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=OFF -DTALVEX_BUILD_BENCH=OFF >/dev/null
  cmake --build build --target talvex talvex-directory talvexweb
fi

export QT_MEDIA_BACKEND=${QT_MEDIA_BACKEND:-gstreamer}

# Without a screen the app still runs, on a virtual X server.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] \
   && [ -z "${TALVEX_NO_XVFB:-}" ]; then
  echo "run.sh: no display found; running on a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a env TALVEX_NO_XVFB=1 TALVEX_RUN_READY=1 "$script" "$@"
fi

if [ -n "${TALVEX_API_BASE_URL:-}" ]; then
  echo "run.sh: using the directory at $TALVEX_API_BASE_URL (no local directory started)"
  exec build/talvex "$@"
fi

data_dir=${TALVEX_DATA_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/talvex}
mkdir -p "$data_dir"
chmod 700 "$data_dir"
audio_dir=${XDG_CACHE_HOME:-$HOME/.cache}/talvex/demo-audio
bash tools/make-demo-audio.sh data/demo/catalogue.json "$audio_dir"

if [ -z "${TALVEX_API_KEY:-}" ]; then
  key_file=$data_dir/directory-api-key
  if [ ! -s "$key_file" ]; then
    (umask 077; od -An -N12 -tx1 /dev/urandom | tr -d ' \n' >"$key_file") # 24 hex characters
  fi
  chmod 600 "$key_file"
  TALVEX_API_KEY=$(cat "$key_file")
fi
export TALVEX_API_KEY

port=${TALVEX_DIRECTORY_PORT:-8470}
log=$data_dir/directory.log
# The key reaches the server through its environment, never its command line.
build/server/talvex-directory --listen 127.0.0.1:$port --db "$data_dir/directory.db" --demo \
  --demo-catalogue "$root/data/demo/catalogue.json" --audio-dir "$audio_dir" >"$log" 2>&1 &
server_pid=$!
app_pid=""
stop_all() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 130' INT TERM

for _ in $(seq 1 100); do
  grep -q "listening on" "$log" 2>/dev/null && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "run.sh: the directory server did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q "listening on" "$log" || { echo "run.sh: the directory server did not answer in 10 s" >&2; exit 1; }
echo "run.sh: local directory on http://127.0.0.1:$port/API/ (log: $log)"

# The app runs in the background so that a signal to this script reaches
# the traps at once (bash holds traps while a foreground child runs).
TALVEX_API_BASE_URL=http://127.0.0.1:$port/API/ build/talvex "$@" &
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=""
exit $status
