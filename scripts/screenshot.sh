#!/usr/bin/env bash
# Grabs the main window of both editions under a virtual X server, at the size
# the window has on the screen:
#   scripts/screenshot.sh [output folder]   (default: build/screenshots)
# kelGUI*.png: every view of the window on a small configuration, not linked;
# kelGUI-linked-*.png (and kelGUI-1024-linked-*.png on a 1024 x 768 screen):
# the window linked to the simulated drive, with a library of long texts and
# extreme values, displays and gauges bound, the lists refreshed and the plot
# running.
# Needs xvfb, xauth and a CJK font (fonts-noto-cjk) for the Chinese captions.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
OUT=${1:-$BUILD/screenshots}
mkdir -p "$OUT"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target app_screenshot >/dev/null
TOOL=$(find "$BUILD" -type f -name app_screenshot -perm -u+x | head -n 1)
xvfb-run -a -s "-screen 0 1280x1024x24" "$TOOL" "$OUT/kelGUI.png"
xvfb-run -a -s "-screen 0 1280x1024x24" "$TOOL" "$OUT/kelGUI-3.40.png" 340
xvfb-run -a -s "-screen 0 1280x1024x24" "$TOOL" "$OUT/kelGUI.png" linked
xvfb-run -a -s "-screen 0 1024x768x24" "$TOOL" "$OUT/kelGUI-1024.png" linked
