#!/usr/bin/env bash
# Start-up beside Debian's goodvibes (a GTK internet-radio player), both on
# the same private X server, session bus and machine state. Talvex runs
# against the local demo directory (talvex-directory --demo, as tools/run.sh
# starts it) with a fresh data dir and API key. Each app is started
# $STARTUP_RUNS times (default 5, alternating, after one unmeasured warm-up
# each). Prints:
#   startup_window_mapped_s N s        process start -> main window mapped (median)
#   goodvibes_window_mapped_s N s
#   startup_ratio_vs_goodvibes N x     (ours / goodvibes)
#   startup_rss_mib N MiB              VmRSS 5 s after start, home screen shown (median)
#   goodvibes_rss_mib N MiB
#   startup_webengine_loaded 0|1       libQt6WebEngine mapped into the process at 5 s
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
source "$root/tools/lib/demo-directory.sh"
source "$root/tools/lib/private-x.sh"
runs=${STARTUP_RUNS:-5}
sample_after=5
bench_build talvex talvex-directory windowmapwait
for tool in Xvfb dbus-run-session goodvibes; do
  command -v "$tool" >/dev/null || { echo "startup bench: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done
helper=$build/bench/windowmapwait
[ -x "$helper" ] || { echo "startup bench: $helper was not built (libx11-dev missing?)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Private X server on a free display number (Xvfb reports it when ready).
start_private_x "startup bench" "$work"

# Both apps see empty, private config, data and cache dirs.
mkdir -p "$work/config" "$work/share" "$work/cache" "$work/runtime" "$work/talvex" "$work/audio"
chmod 700 "$work/runtime" "$work/talvex"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/share XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime

# The demo directory, on a free loopback port; the key only in environments.
start_demo_directory "startup bench" "$build" "$root" "$work" "$work/audio"

# One measured start: prints the helper's lines (mapped_s, rss_kib, maps_match).
# A private session bus for each start; the app is the helper's direct child.
measure() {
  local name=$1; shift
  dbus-run-session -- "$helper" --timeout 30 --sample-after "$sample_after" \
    --maps-grep libQt6WebEngine -- "$@" 2>>"$work/$name.err"
}
talvex() {
  measure talvex env TALVEX_DATA_DIR="$work/talvex" TALVEX_API_BASE_URL="http://127.0.0.1:$port/API/" \
    TALVEX_CONFIG="$work/talvex/none.conf" QT_MEDIA_BACKEND=gstreamer "$build/talvex"
}
goodvibes_run() {
  measure goodvibes goodvibes
}

# `env` execs the app in place, so the helper's child pid is the app's.
talvex >/dev/null || true
goodvibes_run >/dev/null || true
for i in $(seq 1 "$runs"); do
  talvex >"$work/talvex.$i" || { echo "startup bench: Talvex run $i failed:" >&2; tail -n 20 "$work/talvex.err" >&2; exit 1; }
  goodvibes_run >"$work/goodvibes.$i" || { echo "startup bench: goodvibes run $i failed:" >&2; tail -n 20 "$work/goodvibes.err" >&2; exit 1; }
done

median() { # key, files...
  local key=$1; shift
  awk -v k="$key" '$1 == k { print $2 }' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) exit 1; if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
t_map=$(median mapped_s "$work"/talvex.[0-9]*)
g_map=$(median mapped_s "$work"/goodvibes.[0-9]*)
t_rss=$(median rss_kib "$work"/talvex.[0-9]*)
g_rss=$(median rss_kib "$work"/goodvibes.[0-9]*)
webengine=$(awk '$1 == "maps_match" && $2 == 1 { f = 1 } END { print f ? 1 : 0 }' "$work"/talvex.[0-9]*)
awk -v t="$t_map" -v g="$g_map" -v tr="$t_rss" -v gr="$g_rss" -v w="$webengine" 'BEGIN {
  printf "startup_window_mapped_s %.3f s\n", t
  printf "goodvibes_window_mapped_s %.3f s\n", g
  printf "startup_ratio_vs_goodvibes %.2f x\n", t / g
  printf "startup_rss_mib %.1f MiB\n", tr / 1024
  printf "goodvibes_rss_mib %.1f MiB\n", gr / 1024
  printf "startup_webengine_loaded %d\n", w
}'
