#!/bin/sh
# Runs under xvfb-run: starts the program to show a crash report, waits until
# its box is listed among the server's windows, presses Return in it and
# prints what it saw and the program's exit status.
program="$1"
report="$2"
. "$(dirname "$0")/../Support/xvfb_helpers.sh"
"$program" --show-crash-report "$report" &
pid=$!
tries=0
while [ $tries -lt 200 ]; do
    if xwininfo -root -tree | grep -q '"Velmora"'; then
        break
    fi
    sleep 0.05
    tries=$((tries + 1))
done
xwininfo -root -tree | grep '"Velmora"' | head -n 1 | sed 's/^ */window: /'
window=$(xdotool search --name '^Velmora$' | head -n 1)
if [ -n "$window" ]; then
    focus_window "$window" 0.2
    xdotool key Return
fi
# The box must go by itself; a box still open after that is stopped.
wait_for_exit 100
end_program
