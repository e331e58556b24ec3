#!/bin/sh
# Runs under xvfb-run, inside a session bus of its own with the
# accessibility bus launched: a double automation lane edited as a user
# edits it. The program starts on the document named on the command line,
# whose one lane holds a single point, a level line across the lane's
# middle. The lane is found through the accessibility tree: the first row
# of the automation dock's table, from where the ruler above it starts.
#   1. A click on the line, a third of the way across, makes a point there;
#      Ctrl+S saves the document, which is copied aside once it holds two
#      points.
#   2. The new point is dragged right and up; Ctrl+S saves again.
#   3. File > Exit ends the program (it asks nothing: all was saved).
# Each step prints what it saw; "lane X Y W H" where the lane was, "press
# X Y" and "release X Y" where the drag began and ended.
#
# Arguments: program helper.py document copy-after-the-click
program="$1"
helper="$2"
document="$3"
clicked="$4"

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

start_accessibility_bus

# How many points the saved document holds.
saved_points() {
    /usr/bin/python3 "$helper" points "$document" 2>/dev/null | grep -c '^point '
}

# Presses Ctrl+S in the window and waits (up to 20 s) until the saved file
# holds the given number of points and differs from what it was before;
# says whether it did.
save_and_wait_for() {
    local before tries=0
    before=$(cat "$document")
    focus_window "$window" 0.3
    xdotool key ctrl+s
    while [ $tries -lt 200 ]; do
        if [ "$(cat "$document")" != "$before" ] && [ "$(saved_points)" = "$1" ]; then
            echo "saved $1 points"
            return
        fi
        sleep 0.1
        tries=$((tries + 1))
    done
    echo "not saved with $1 points"
}

start_on "$document" "no main window"
echo "window: $(xdotool getwindowname "$window")"
focus_window "$window" 0.5

find_lane
set -- $lane
# The line runs level across the middle: the lane's value 0.5, with equal
# margins above and below.
x1=$(($1 + $3 / 3))
y1=$(($2 + $4 / 2))
x2=$(($1 + $3 * 2 / 3))
y2=$((y1 - 25))

# 1. The click that makes the point.
xdotool mousemove "$x1" "$y1"
sleep 0.3
xdotool click 1
sleep 0.3
echo "click $x1 $y1"
save_and_wait_for 2
cp "$document" "$clicked"

# 2. The new point dragged, in steps as a hand moves it. The lane finds
# what is under the pointer as it moves (the list's change after the click
# made it forget), so the pointer comes back to the point from a pixel
# aside before the press.
xdotool mousemove $((x1 + 1)) "$y1"
sleep 0.2
xdotool mousemove "$x1" "$y1"
sleep 0.3
xdotool mousedown 1
sleep 0.3
echo "press $x1 $y1"
steps=10
i=1
while [ $i -le $steps ]; do
    xdotool mousemove $((x1 + (x2 - x1) * i / steps)) $((y1 + (y2 - y1) * i / steps))
    sleep 0.05
    i=$((i + 1))
done
sleep 0.3
xdotool mouseup 1
sleep 0.3
echo "release $x2 $y2"
save_and_wait_for 2

# 3. Out through the File menu.
exit_through_file_menu
