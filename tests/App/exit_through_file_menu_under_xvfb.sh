#!/bin/sh
# Runs under xvfb-run: starts the program, waits for its main window, prints
# where the X server has it (xwininfo), then closes the program through its
# File menu as a user does (Alt+F, X) and prints the exit status.
program="$1"
. "$(dirname "$0")/../Support/xvfb_helpers.sh"
"$program" &
pid=$!

window=$(find_shown_window 'Untitled' $main_window_steps)
[ -z "$window" ] && give_up "no main window"
# The placement settles once the window is mapped.
sleep 0.5
xwininfo -id "$window" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print "placement: " x "," y " " w "x" h }'

focus_window "$window" 0.3
xdotool key alt+f
sleep 0.5
xdotool key x
wait_for_exit 200
kill -0 "$pid" 2>/dev/null && echo "still running after Exit"
end_program
