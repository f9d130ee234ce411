#!/usr/bin/env bash
# AddressSanitizer + UndefinedBehaviorSanitizer, leak checking on, over the
# tests labelled "sanitize" (tests/CMakeLists.txt, TALVEX_SANITIZE_AREAS: the
# tests under tests/core, platform — the stream engine, level meter, replay
# through the engine, MPRIS —, directory, library, server with its PostgreSQL
# runs, recording and replay; the whole suite would cost too much CI time).
# Its own build in build-asan, building only what those tests need.
# Any report fails the step, from the tests or from the processes they start
# (the directory server): every report goes to a file, printed at the end.
# Leaks that GLib, PulseAudio and fontconfig make once at library load, or
# that end inside GLib's and libsoup's own threads, may be suppressed by exact
# frame name in tools/ci.d/sanitizers.supp; nothing of ours may be.
# Cost on 2 cores: a cold build of about 10 CPU-minutes (most of it the core
# library); with ccache or an existing build-asan, seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TALVEX_ASAN_BUILD_DIR:-$root/build-asan}
jobs=${TALVEX_JOBS:-$(nproc)}
start=$SECONDS

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# No optimisation and line tables only: the quickest build (a quarter less
# compile time than -O1), and stacks still name file and line.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DTALVEX_BUILD_BENCH=OFF >/dev/null

# The labelled tests' executables: a test's name is its executable's, except
# for a second run of another test's executable (tst_directoryserver_postgresql),
# which carries the same labels and needs nothing more built.
mapfile -t targets < <(comm -12 \
  <(ctest --test-dir "$build" -L sanitize -LE stress --show-only=json-v1 \
      | python3 -c 'import json, sys; print("\n".join(t["name"] for t in json.load(sys.stdin)["tests"]))' | sort -u) \
  <(ninja -C "$build" -t targets all | sed -n 's/^\([A-Za-z0-9_]*\): .*/\1/p' | sort -u))
[ ${#targets[@]} -gt 0 ] || { echo "sanitizers: no test carries the label" >&2; exit 1; }
echo "sanitizers: building ${targets[*]}"
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$build/build.log" 2>&1 \
  || { tail -50 "$build/build.log"; exit 1; }
built=$SECONDS

if [ -z "${PULSE_SERVER:-}" ]; then
  source "$root/tools/pulse-env.sh"
  pulse_start
  trap pulse_stop EXIT
fi

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
asan_options="detect_leaks=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/report"
export LSAN_OPTIONS="suppressions=$root/tools/ci.d/sanitizers.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/report"
export QT_QPA_PLATFORM=offscreen QT_MEDIA_BACKEND=gstreamer

status=0
# A private session bus, so the MPRIS tests run rather than skip.
ctest_log=$(mktemp)
run_ctest() {
  dbus-run-session -- ctest --test-dir "$build" -L sanitize "$@" --output-on-failure -j 2 --timeout 300 2>&1 \
    | tee -a "$ctest_log" || status=$?
}
ASAN_OPTIONS=$asan_options run_ctest -LE audio
# The tests that play through the engine: GLib, GStreamer and libsoup are
# built without frame pointers, so only the slow unwinder follows an
# allocation through them to the frames sanitizers.supp names. It would slow
# every allocation of the other tests past their timing (the server's).
# The engine's stress test is left out: its bounds are about timing on a busy
# machine, and the engine's code runs here in the other tests.
ASAN_OPTIONS=$asan_options:fast_unwind_on_malloc=0 run_ctest -L audio -LE stress
# A test that skips here was not checked by the sanitizers either.
python3 "$root/tests/check_skips.py" "$build" "$ctest_log" "$root/tests/skips-allowed.txt" || status=$?
rm -f "$ctest_log"
if compgen -G "$reports/report*" >/dev/null; then
  echo "sanitizers: reports:"
  cat "$reports"/report*
  status=1
fi
echo "sanitizers: build $((built - start)) s, tests $((SECONDS - built)) s"
exit $status
