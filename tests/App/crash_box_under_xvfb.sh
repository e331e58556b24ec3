#!/bin/sh
# Runs under xvfb-run: starts the program to show a crash report, waits until
# its box is listed among the server's windows, presses Return in it and
# prints what it saw and the program's exit status.
program="$1"
report="$2"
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
    timeout 5 xdotool windowfocus --sync "$window"
    sleep 0.2
    xdotool key Return
fi
# The box must go by itself; a box still open after that is stopped.
tries=0
while kill -0 "$pid" 2>/dev/null && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
kill "$pid" 2>/dev/null
wait "$pid"
echo "status: $?"
