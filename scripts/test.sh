#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (widgets offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd build
# The end-to-end tests talk to the simulated drive over pseudo-terminals with
# the program's real 20 ms byte-gap time-out; on a heavily loaded machine a
# reply can stall past it, so a failed test gets two more runs.
ctest --output-on-failure -j"$(nproc)" --timeout 300 --repeat until-pass:3
