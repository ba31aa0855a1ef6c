#!/usr/bin/env bash
# Takes docs/screenshot.png: starts the real window under Xvfb, chooses a
# folder holding the sample texts, ticks "Include Paragraph Numbers" and
# captures the window; then docs/abbreviations.png: the Abbreviations page
# with the current sample's first paragraphs in the preview. Installs the X tools it needs (xvfb, xauth, xdotool,
# imagemagick: scripts/deps.sh screenshot) when missing; the tests do not need them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build window test python screenshot
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target kelvane

folder=/tmp/kelvane-samples
rm -rf "$folder"
mkdir -p "$folder" docs
cp data/abbrev.ini samples/*.txt "$folder"/

# The window at a size a little over its design size, so the labels have room.
width=900
height=560
out=$PWD/docs/screenshot.png
out2=$PWD/docs/abbreviations.png
window=$PWD/build/default/ui/kelvane
(cd "$folder" && xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -e
  "$1" 2>/dev/null &
  pid=$!
  trap "kill $pid" EXIT
  for _ in $(seq 50); do
    id=$(xdotool search --onlyvisible --name "^Kelvane [0-9.]*$" 2>/dev/null | head -n 1) && [ -n "$id" ] && break
    sleep 0.2
  done
  sleep 1
  xdotool windowsize "$id" "$2" "$3"
  sleep 1
  xdotool mousemove 63 48 click 1          # Choose Text(s)
  sleep 2
  xdotool type --delay 20 "$PWD"           # the folder dialog'"'"'s Directory field
  xdotool key Return
  sleep 2
  xdotool mousemove $(($2 - 196)) 164 click 1   # Include Paragraph Numbers
  sleep 1
  import -window "$id" "$4"
  xdotool mousemove 90 72 click 1          # the first text becomes the current item
  sleep 0.5
  xdotool key ctrl+Tab                     # the Abbreviations page
  sleep 1
  xdotool key alt+u                        # Use current text
  sleep 1
  import -window "$id" "$5"
' _ "$window" "$width" "$height" "$out" "$out2")
echo "Saved $out and $out2"
