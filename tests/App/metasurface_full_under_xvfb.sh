#!/bin/sh
# Runs under xvfb-run: a document whose snapshots fill every slot the
# program keeps, opened from the command line with its Metasurface window
# shown. A new snapshot is asked for twice, as a user asks: a Ctrl-click on
# the plane, then Return in the name field above the snapshot list. After
# each the script says whether the program still runs. Ctrl+S then saves the
# document over itself and File > Exit ends the program.
#
# Arguments: program document
program="$1"
document="$2"

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

still_there() {
    if kill -0 "$pid" 2>/dev/null; then
        echo "running after $1"
    else
        wait "$pid"
        echo "ended after $1 with status $?"
        pid=""
        exit 0
    fi
}

start_on "$document" "no main window"
surface=$(find_shown_window '^Metasurface$' 400)
[ -z "$surface" ] && give_up "no Metasurface window"
eval "$(xdotool getwindowgeometry --shell "$surface")"
echo "Metasurface window shown"

# The plane fills the left of the window; the name field is at the top of
# the snapshot list's pane, right of it.
focus_window "$surface" 0.3
xdotool mousemove $((X + 150)) $((Y + 300))
sleep 0.3
xdotool keydown ctrl click 1 keyup ctrl
sleep 1
still_there "the Ctrl-click"

xdotool mousemove $((X + 600)) $((Y + 10)) click 1
sleep 0.3
xdotool key Return
sleep 1
still_there "Return in the name field"

focus_window "$window" 0.3
xdotool key ctrl+s
sleep 2
exit_through_file_menu
