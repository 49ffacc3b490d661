#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test kelGUI.
# Only packages that are missing are installed; safe to run repeatedly.
# With everything installed it asks for nothing (no apt-get, no sudo), so an
# ordinary user can build and test once the packages are there.
set -euo pipefail

# Real package names (not virtual ones: a virtual name is never reported
# installed, so it would look missing on every run).
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-translations-l10n
  libqcustomplot-dev
  libgtest-dev
  libmodbus-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-noto-cjk
)

# One query for all: "name status" per known package; unknown names print nothing.
installed=" $(dpkg-query -W -f='${Package}:${db:Status-Abbrev}\n' "${PKGS[@]}" 2>/dev/null \
  | awk -F: '$2 ~ /^.i/ {print $1}' | tr '\n' ' ' || true) "
missing=()
for p in "${PKGS[@]}"; do
  case "$installed" in
    *" $p "*) ;;
    *) missing+=("$p") ;;
  esac
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  SUDO=(sudo -n)
elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
  SUDO=(sudo)      # asks for the password on the terminal
else
  echo "install-deps: missing packages (install them as root, then run again): ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
