#!/bin/sh
# Runs a command on a new Xvfb server of the size given, optionally under
# openbox, a window manager that frames and maximises windows:
#   on_xvfb.sh WIDTHxHEIGHT [--openbox] COMMAND...
# The server picks a free display itself (-displayfd), so that tests and
# builds running side by side never race for one as xvfb-run -a can.
set -u
size=$1
shift
wm=0
if [ "${1:-}" = --openbox ]; then
  wm=1
  shift
fi
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
server=$!
read -r number <"$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$number
export DISPLAY
if [ "$wm" = 1 ]; then
  "$(dirname "$0")/with_openbox.sh" "$@"
else
  "$@"
fi
