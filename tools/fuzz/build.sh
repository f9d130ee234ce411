#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + libFuzzer) into build-fuzz/,
# apart from the main CMake build: each target compiles only the decoder
# sources it exercises and links QtCore (and QtNetwork, for the server's
# request type, and QtPositioning, for a feed's place in the stored lists).
# Usage: tools/fuzz/build.sh [target...]   (default: every target)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${TALVEX_FUZZ_BUILD_DIR:-$root/build-fuzz}
mkdir -p "$out"

cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found (tools/install-deps.sh installs clang)" >&2; exit 1; }

source "$root/tools/fuzz/targets.sh"

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${FUZZ_TARGETS[@]}")

read -r -a qt_flags <<<"$(pkg-config --cflags --libs Qt6Core Qt6Network Qt6Positioning)"
for t in "${targets[@]}"; do
  [ -n "${FUZZ_SOURCES[$t]+x}" ] || { echo "fuzz: unknown target $t" >&2; exit 1; }
  srcs=("$root/tools/fuzz/$t.cpp")
  for s in ${FUZZ_SOURCES[$t]}; do srcs+=("$root/$s"); done
  # Rebuild only when a source or header of the area changed.
  if [ -x "$out/$t" ] && [ -z "$(find "${srcs[@]}" "$root/directory" "$root/library" "$root/core" "$root/server" -newer "$out/$t" -name '*.[ch]*' -print -quit)" ]; then
    continue
  fi
  echo "fuzz: building $t"
  "$cxx" -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -DQT_NO_CAST_FROM_ASCII -DQT_NO_KEYWORDS -I"$root" "${srcs[@]}" "${qt_flags[@]}" -o "$out/$t"
done
