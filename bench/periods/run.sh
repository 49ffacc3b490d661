#!/usr/bin/env bash
# Runs the periods bench offscreen and on Xvfb, for both editions, then the
# idle bench (both editions and the bare window side by side) on Xvfb and
# offscreen, and prints every table.
#   bench/periods/run.sh [seconds per phase, default 6]
set -uo pipefail
cd "$(dirname "$0")/../.."
exe=${PERIODS_BENCH:-build/bench/periods/periods_bench}
idle=${IDLE_BENCH:-build/bench/idle/idle_bench}
[ -x "$exe" ] && [ -x "$idle" ] || bash scripts/build.sh periods_bench idle_bench >/dev/null || exit 1
secs="${1:-6}"
status=0
quiet="propagateSizeHints\|XDG_RUNTIME_DIR"
for edition in current 3.40; do
  echo "################ offscreen, edition $edition ################"
  "$exe" --platform offscreen --seconds "$secs" --edition "$edition" 2> >(grep -v "$quiet" >&2) || status=1
  echo
  echo "################ Xvfb (xcb), edition $edition ################"
  xvfb-run -a -s "-screen 0 1600x1000x24" "$exe" --platform xcb --seconds "$secs" --edition "$edition" \
    2> >(grep -v "$quiet" >&2) || status=1
  echo
done
echo "################ idle, unlinked: Xvfb (xcb), then offscreen ################"
xvfb-run -a -s "-screen 0 1600x1000x24" "$idle" 20 2> >(grep -v "$quiet" >&2) || status=1
exit $status
