#!/usr/bin/env bash
# Builds the window and kelvane-seg (preset run, no tests) and starts the
# window in build/run/run/, a folder that holds the shipped abbreviation
# list and the sample texts; it prints that folder's path, for "Choose
# Text(s)", which opens in the folder chosen last (at first the home folder).
# First it prints the sentences of one sample, cut with the shipped list by
# kelvane-seg. Without a display it stops there. Installs only what building
# and running the window needs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build window
cmake --preset run >/dev/null
cmake --build --preset run -j "$(nproc)"

run=build/run/run
mkdir -p "$run"
cp data/abbrev.ini samples/*.txt "$run"/
cd "$run"

echo "== samples/abbreviations.txt, with the shipped abbreviation list:"
../cli/kelvane-seg -p -o - abbreviations.txt

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "(No display: start the window on a desktop with scripts/run.sh.)"
  exit 0
fi
echo "== Starting Kelvane in $PWD. To list the samples, choose that folder in"
echo "   \"Choose Text(s)\": the dialog opens in the folder chosen last, at first your home folder."
exec ../ui/kelvane
