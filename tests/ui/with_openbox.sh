#!/bin/sh
# Runs a command on the current X display under openbox, a window manager
# that frames and maximises windows, once openbox manages the screen (it
# runs its --startup command then).
set -u
ready=$(mktemp -u)
openbox --startup "touch $ready" >/dev/null 2>&1 &
wm=$!
until [ -e "$ready" ]; do
  kill -0 "$wm" 2>/dev/null || { echo "openbox did not start" >&2; exit 1; }
  sleep 0.05
done
rm -f "$ready"
"$@"
rc=$?
kill "$wm"
wait "$wm" 2>/dev/null
exit "$rc"
