#!/usr/bin/env bash
# Installs what is missing, builds the program (only it: no tests, benchmarks
# or tools), and starts kelGUI.
# Pass --340 to start the earlier 3.40 edition instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
program=kelGUI
if [ "${1:-}" = "--340" ]; then
  program=kelGUI-3.40
fi
bash scripts/build.sh "$program"
exec "build/$program/$program"
