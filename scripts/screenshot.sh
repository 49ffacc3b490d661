#!/usr/bin/env bash
# Grabs the main window of both editions under a virtual X server, at the size
# the window has on the screen (its design size, 1024 x 768, on any screen
# that holds it, so one screen size shows it all):
#   scripts/screenshot.sh [output folder]   (default: build/screenshots)
# kelGUI.png, kelGUI-<view>.png and kelGUI-3.40*.png: every view of the window
# on a small configuration, not linked;
# kelGUI-linked-<view>.png and kelGUI-3.40-linked-<view>.png: the window
# linked to the simulated drive, with a library of long texts and extreme
# values, displays and gauges bound, the lists refreshed (the register of the
# longest texts, the float of many digits and, among the common states, a
# small float with its bit view selected) and the plot running, with its
# statistics (linked-plot-state) and ranges (linked-plot-range), and the
# library with the record of the widest float limits in the editor.
# Needs xvfb, xauth and a CJK font (fonts-noto-cjk) for the Chinese captions.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
OUT=${1:-$BUILD/screenshots}
mkdir -p "$OUT"
rm -f "$OUT"/kelGUI*.png   # pictures of an earlier run would pass for this one's
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target app_screenshot >/dev/null
TOOL=$(find "$BUILD" -type f -name app_screenshot -perm -u+x | head -n 1)
screen="-screen 0 1280x1024x24"
xvfb-run -a -s "$screen" "$TOOL" "$OUT/kelGUI.png"
xvfb-run -a -s "$screen" "$TOOL" "$OUT/kelGUI-3.40.png" 340
xvfb-run -a -s "$screen" "$TOOL" "$OUT/kelGUI.png" linked
xvfb-run -a -s "$screen" "$TOOL" "$OUT/kelGUI-3.40.png" linked 340
