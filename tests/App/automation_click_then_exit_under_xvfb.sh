#!/bin/sh
# Runs under xvfb-run, inside a session bus of its own with the
# accessibility bus launched: a point made in a lane and the program left
# without saving. The program starts on the document named on the command
# line, whose one lane holds a single point, a level line across the lane's
# middle, found as automation_road_under_xvfb.sh finds it.
#   1. A click on the line, a third of the way across, makes a point there.
#   2. File > Exit: the program asks whether to save (the box's default,
#      Save, answers) or ends at once.
# Prints "lane X Y W H", "click X Y", the window's title after the click,
# whether the program asked, and its exit status.
#
# Arguments: program helper.py document
program="$1"
helper="$2"
document="$3"

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

start_accessibility_bus

start_on "$document" "no main window"
echo "window: $(xdotool getwindowname "$window")"
focus_window "$window" 0.5

find_lane
set -- $lane
x=$(($1 + $3 / 3))
y=$(($2 + $4 / 2))

xdotool mousemove "$x" "$y"
sleep 0.3
xdotool click 1
sleep 0.5
echo "click $x $y"
echo "after the click: $(xdotool getwindowname "$window")"

exit_through_file_menu
