#!/usr/bin/env bash
# Installs what is missing, builds, and starts kelGUI.
# Pass --340 to start the earlier 3.40 edition instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ "${1:-}" = "--340" ]; then
  exec build/kelGUI-3.40/kelGUI-3.40
fi
exec build/kelGUI/kelGUI
