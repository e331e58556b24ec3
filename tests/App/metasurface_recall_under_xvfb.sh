#!/bin/sh
# Runs under xvfb-run: a document with snapshots, opened from the command
# line with its Metasurface window shown. A click selects the second row of
# the snapshot list and Return recalls it, as a user recalls with the
# keyboard; Ctrl+S then saves the document over itself and File > Exit ends
# the program.
#
# Arguments: program document
program="$1"
document="$2"

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

start_on "$document" "no main window"
surface=$(find_shown_window '^Metasurface$' 400)
[ -z "$surface" ] && give_up "no Metasurface window"
eval "$(xdotool getwindowgeometry --shell "$surface")"
echo "Metasurface window shown"

# The list's rows start below the name field, right of the plane; the
# second row's name.
focus_window "$surface" 0.3
xdotool mousemove $((X + 600)) $((Y + 55)) click 1
sleep 0.3
xdotool key Return
sleep 1

focus_window "$window" 0.3
xdotool key ctrl+s
sleep 2
exit_through_file_menu
