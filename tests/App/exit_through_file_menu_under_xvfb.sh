#!/bin/sh
# Runs under xvfb-run: starts the program, waits for its main window, prints
# where the X server has it (xwininfo), then closes the program through its
# File menu as a user does (Alt+F, X) and prints the exit status.
program="$1"
"$program" &
pid=$!

window=""
tries=0
while [ $tries -lt 400 ] && [ -z "$window" ]; do
    window=$(xdotool search --onlyvisible --name 'Untitled' 2>/dev/null | head -n 1)
    [ -z "$window" ] && sleep 0.05
    tries=$((tries + 1))
done
if [ -z "$window" ]; then
    echo "no main window"
    kill "$pid" 2>/dev/null
    wait "$pid"
    echo "status: $?"
    exit 0
fi
# The placement settles once the window is mapped.
sleep 0.5
xwininfo -id "$window" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print "placement: " x "," y " " w "x" h }'

timeout 5 xdotool windowfocus --sync "$window"
sleep 0.3
xdotool key alt+f
sleep 0.5
xdotool key x
tries=0
while kill -0 "$pid" 2>/dev/null && [ $tries -lt 200 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
kill -0 "$pid" 2>/dev/null && echo "still running after Exit"
kill "$pid" 2>/dev/null
wait "$pid"
echo "status: $?"
