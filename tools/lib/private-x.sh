# shellcheck shell=bash
# Sourced by scripts that run the app on a private X server
# (bench/run.d/startup.sh, tools/screenshots.sh).

# start_private_x WHO WORK
# Starts Xvfb (1280x1024, no TCP) on a free display number, which Xvfb reports
# once it is ready, and exports DISPLAY. Sets xvfb_pid (set before waiting, so
# the caller's clean-up can stop the server). Exits, naming WHO, when Xvfb
# stops or is not ready within 10 s; its log is WORK/xvfb.log.
start_private_x() {
  local who=$1 work_dir=$2
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work_dir/display" 2>"$work_dir/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$work_dir/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work_dir/xvfb.log" >&2; exit 1; }
    sleep 0.1
  done
  [ -s "$work_dir/display" ] || { echo "$who: Xvfb did not start in 10 s" >&2; exit 1; }
  DISPLAY=:$(head -n1 "$work_dir/display")
  export DISPLAY
}
