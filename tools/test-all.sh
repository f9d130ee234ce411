#!/usr/bin/env bash
# Installs what is missing, builds Talvex with warnings as errors and runs
# every test: ctest under a private PulseAudio daemon (null sink as the
# speaker, a 440 Hz sine source as the microphone) and a private D-Bus
# session, then the extra checks in tools/ci.d/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash tools/install-deps.sh

build=${TALVEX_BUILD_DIR:-$root/build-ci}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVEX_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

# A private sound server: nothing of the machine's own audio is touched.
source tools/pulse-env.sh
pulse_start
trap pulse_stop EXIT

export QT_QPA_PLATFORM=offscreen
export QT_MEDIA_BACKEND=gstreamer

status=0
ctest_log=$(mktemp)  # pipefail (set above) carries a ctest failure through tee
dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j 2 --timeout 300 2>&1 | tee "$ctest_log" \
  || status=$?
# A skipped test is no pass: any test that skips must be in
# tests/skips-allowed.txt, with the reason it may skip here.
echo "== skipped tests"
python3 tests/check_skips.py "$build" "$ctest_log" tests/skips-allowed.txt || status=$?

if [ -d tools/ci.d ]; then
  for step in tools/ci.d/*.sh; do
    [ -e "$step" ] || continue
    echo "== $(basename "$step")"
    TALVEX_BUILD_DIR="$build" bash "$step" || status=$?
  done
fi
# The test summary last, so it is what a reader (or CI) sees at the end.
echo
grep -E '^[0-9]+% tests passed' "$ctest_log" || echo "ctest did not finish"
grep -cE '^\s*[0-9]+ - \S+ \(Skipped\)' "$ctest_log" | sed 's/$/ test(s) skipped/' || true
rm -f "$ctest_log"
[ "$status" -eq 0 ] && echo "extra checks: all passed" || echo "something failed (exit $status)"
exit $status
