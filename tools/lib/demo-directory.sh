# shellcheck shell=bash
# Sourced by scripts that run the app against the local demo directory
# (bench/run.d/startup.sh, tools/screenshots.sh).

# start_demo_directory WHO BUILD_DIR ROOT WORK AUDIO_DIR
# Starts BUILD_DIR/server/talvex-directory --demo on a free loopback port with
# a fresh API key and its database and log in WORK. The key is exported as
# TALVEX_API_KEY: it reaches the server and the app through their environments
# only. Sets server_pid (set before waiting, so the caller's clean-up can stop
# the server) and port. Exits, naming WHO, when the server stops or has not
# reported its port within 15 s.
start_demo_directory() {
  local who=$1 build_dir=$2 root_dir=$3 work_dir=$4 audio=$5
  TALVEX_API_KEY=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  export TALVEX_API_KEY
  "$build_dir/server/talvex-directory" --listen 127.0.0.1:0 --db "$work_dir/directory.db" --demo \
    --demo-catalogue "$root_dir/data/demo/catalogue.json" --audio-dir "$audio" >"$work_dir/directory.log" 2>&1 &
  server_pid=$!
  port=
  for _ in $(seq 1 150); do
    port=$(sed -n 's/.*listening on .*(port \([0-9]*\)).*/\1/p' "$work_dir/directory.log" | head -n1)
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work_dir/directory.log" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$port" ] || { echo "$who: the demo directory did not start in 15 s" >&2; exit 1; }
}
