# Shared start of the bench/run.d parts, sourced (not run) by each: moves to
# the repository root and sets $root and $build (the Release build in
# $TALVEX_BUILD_DIR that bench/run configures).
bench_part=$(readlink -f "$0")
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
build=${TALVEX_BUILD_DIR:-$root/build-bench}

# Every part's output goes through bench/judge.py: a "goal_met NAME yes|no"
# line after each figure bench/goals names, and a part that prints something
# other than a finite number as a figure fails. The part runs again as the
# judge's input; its exit status (or the judge's) is the part's.
if [ -z "${TALVEX_BENCH_JUDGED:-}" ]; then
  export TALVEX_BENCH_JUDGED=1
  set -o pipefail
  "$bench_part" "$@" | python3 "$root/bench/judge.py" "$root/bench/goals"
  exit
fi

# Brings the named targets of $build up to date, configuring it first when a
# part runs on its own.
bench_build() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" --target "$@" >/dev/null
}

# Runs a Google Benchmark command with its aggregates as JSON in the file
# named by $json, which is removed when the part exits.
bench_google() {
  json=$(mktemp)
  trap 'rm -f "$json"' EXIT
  "$@" --benchmark_format=json --benchmark_report_aggregates_only=true >"$json"
}
