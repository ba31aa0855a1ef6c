#!/usr/bin/env bash
# Builds Kelvane and starts the window in build/default/run/, a folder that
# holds the shipped abbreviation list, the sample texts and a copy of the
# window program, so that "Choose Text(s)" opens right there: confirm the
# folder and the samples are listed. First it prints the sentences of one sample, cut with
# the shipped list by kelvane-seg. Without a display, or without the window
# program, it stops there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

run=build/default/run
mkdir -p "$run"
cp data/abbrev.ini samples/*.txt "$run"/
cd "$run"

echo "== samples/abbreviations.txt, with the shipped abbreviation list:"
../cli/kelvane-seg -p -o - abbreviations.txt

if [ ! -x ../ui/kelvane ]; then
  echo "(The window program was not built.)"
  exit 0
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "(No display: start the window on a desktop with scripts/run.sh.)"
  exit 0
fi
# The folder dialog starts in the program's own folder.
cp ../ui/kelvane ./kelvane
echo "== Starting Kelvane in $PWD; confirm this folder in \"Choose Text(s)\" to list the samples."
exec ./kelvane
