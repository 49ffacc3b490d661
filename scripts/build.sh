#!/usr/bin/env bash
# Configures and builds (Ninja, all cores):
#   scripts/build.sh [target...]        the program and its tests with the default
#                                       compiler into build/; only the named
#                                       targets (and what they need) when given
#   scripts/build.sh --san [target...]  the same with clang under AddressSanitizer
#                                       and UndefinedBehaviorSanitizer, with the
#                                       libFuzzer fuzz targets, into build-san/
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
san=0
if [ "${1:-}" = "--san" ]; then
  san=1
  shift
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
if [ "$san" = 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
    -DKEL_SANITIZE=ON -DKEL_FUZZ=ON >/dev/null
  cmake --build build-san -j"$(nproc)" "${targets[@]}"
else
  cmake -S . -B build -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" "${targets[@]}"
fi
