#!/usr/bin/env bash
# Runs the periods bench offscreen and on Xvfb and prints both tables.
#   bench/periods/run.sh [seconds per phase, default 6]
set -uo pipefail
cd "$(dirname "$0")/../.."
exe=build/bench/periods/periods_bench
[ -x "$exe" ] || bash scripts/build.sh periods_bench >/dev/null || exit 1
secs="${1:-6}"
status=0
echo "################ offscreen ################"
QT_QPA_PLATFORM=offscreen "$exe" --platform offscreen --seconds "$secs" 2> >(grep -v "propagateSizeHints\|XDG_RUNTIME_DIR" >&2) || status=1
echo
echo "################ Xvfb (xcb) ################"
xvfb-run -a -s "-screen 0 1600x1000x24" "$exe" --platform xcb --seconds "$secs" 2> >(grep -v "XDG_RUNTIME_DIR" >&2) || status=1
exit $status
