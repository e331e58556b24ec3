#!/bin/sh
# Runs under xvfb-run, inside a session bus of its own with the
# accessibility bus launched: automation recorded while the playback
# position is moved ahead. The program starts on the document named on the
# command line, whose one lane is armed for recording and holds many points.
#   1. Ctrl+R switches automation recording on, Space plays (and starts
#      audio); the lane records from the start for a moment.
#   2. A click on the ruler's scrub strip, three quarters of the way across,
#      moves the playback position ahead while the program plays; the lane
#      records there for a moment.
#   3. Space stops, Ctrl+S saves, File > Exit ends the program.
# Each step prints what it saw; "ruler X Y W H" where the ruler was and
# "locate X Y" where the click fell. With "held" as fourth argument step 2
# is left out: the program records from the start for two seconds. With
# "unsaved" as fifth argument step 3 leaves Ctrl+S out: File > Exit is to
# ask, and the box's default (Save) answers.
#
# Arguments: program helper.py document [held|moved] [unsaved]
program="$1"
helper="$2"
document="$3"
held="$4"
saving="$5"

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

start_accessibility_bus

start_on "$document" "no main window"
echo "window: $(xdotool getwindowname "$window")"
focus_window "$window" 0.5

ruler=$(/usr/bin/python3 "$helper" ruler)
if [ -z "$ruler" ] || [ "$ruler" = "none" ]; then
    give_up "no ruler"
fi
echo "ruler $ruler"
set -- $ruler
x=$(($1 + $3 * 3 / 4))
y=$(($2 + $4 - 4))

# 1. Recording on, then playing from the start.
xdotool key ctrl+r
sleep 0.3
xdotool key space
[ -z "$(output_ports)" ] && give_up "no output ports"
echo "playing"
sleep 1

# 2. The playback position moved ahead while the program plays.
if [ "$held" = "held" ]; then
    sleep 1
else
    xdotool mousemove "$x" "$y"
    sleep 0.2
    xdotool click 1
    echo "locate $x $y"
    sleep 1
fi

# 3. Stopped, saved and ended.
focus_window "$window" 0.3
xdotool key space
sleep 0.5
if [ "$saving" != "unsaved" ]; then
    before=$(cat "$document")
    xdotool key ctrl+s
    tries=0
    while [ "$(cat "$document")" = "$before" ] && [ $tries -lt 200 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ "$(cat "$document")" != "$before" ] && echo "saved"
fi
echo "stopped: $(xdotool getwindowname "$window")"
exit_through_file_menu
