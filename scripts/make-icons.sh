#!/usr/bin/env bash
# Renders the application icon data/icons/kelvane.svg into the PNG sizes the
# desktop's icon theme looks for (data/icons/hicolor/NxN/apps/kelvane.png).
# The PNGs are kept in the repository, so a build needs no SVG renderer; run
# this again after changing the SVG. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v rsvg-convert >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends librsvg2-bin
fi
for size in 16 24 32 48 64 128 256; do
  dir=data/icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert -w "$size" -h "$size" data/icons/kelvane.svg -o "$dir/kelvane.png"
done
echo "Icons written under data/icons/hicolor."
