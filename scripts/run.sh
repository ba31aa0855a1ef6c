#!/usr/bin/env bash
# Builds the window and kelvane-seg (preset run, no tests) and starts the
# window in build/run/run/, a folder that holds the shipped abbreviation
# list, the sample texts and a copy of the window program, so that "Choose
# Text(s)" opens right there: confirm the folder and the samples are listed.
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
# The folder dialog starts in the program's own folder.
cp ../ui/kelvane ./kelvane
echo "== Starting Kelvane in $PWD; confirm this folder in \"Choose Text(s)\" to list the samples."
exec ./kelvane
