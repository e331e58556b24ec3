#!/bin/sh
# Runs under xvfb-run, inside a session bus of its own with the
# accessibility bus launched: the automation dock scrolled to the end of a
# document whose lane holds a point far to the right. The program starts on
# the document named on the command line. Given a clipping file, the lane's
# top edge is first dragged over from a quarter to half its width (a time
# selection on it), xclip puts the clipping on the clipboard, a click at
# three quarters places the caret, Ctrl+V pastes and Ctrl+S saves (it prints
# "pasted" once the document changed). The dock's scroll bar is found
# through the accessibility tree, its thumb (at the start of the track,
# right of the bar's back arrow, as wide as the bar is high) dragged to the
# track's right end; File > Exit then ends the program, which the painting
# of the far end must have left free to answer.
# Each step prints what it saw: "bar X Y W H" where the scroll bar was.
#
# Arguments: program helper.py document [clipping]
program="$1"
helper="$2"
document="$3"
clipping="$4"

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

start_accessibility_bus

start_on "$document" "no main window"
echo "window: $(xdotool getwindowname "$window")"
focus_window "$window" 0.5

if [ -n "$clipping" ]; then
    lane=$(/usr/bin/python3 "$helper" lane)
    [ -z "$lane" ] || [ "$lane" = "none" ] && give_up "no lane"
    set -- $lane
    xa=$(($1 + $3 / 4))
    xb=$(($1 + $3 / 2))
    y=$(($2 + 5))
    xdotool mousemove "$xa" "$y"
    sleep 0.3
    xdotool mousedown 1
    sleep 0.2
    xdotool mousemove $(((xa + xb) / 2)) "$y"
    sleep 0.05
    xdotool mousemove "$xb" "$y"
    sleep 0.2
    xdotool mouseup 1
    sleep 0.3
    # xclip keeps the clipboard until the X server ends.
    xclip -i -selection clipboard "$clipping"
    sleep 0.5
    xdotool mousemove $(($1 + $3 * 3 / 4)) "$y" click 1
    sleep 0.5
    before=$(cat "$document")
    focus_window "$window" 0.3
    xdotool key ctrl+v
    sleep 0.5
    xdotool key ctrl+s
    tries=0
    while [ $tries -lt 200 ] && [ "$(cat "$document")" = "$before" ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ "$(cat "$document")" != "$before" ] && echo "pasted"
fi

bar=$(/usr/bin/python3 "$helper" scroll-bar)
if [ -z "$bar" ] || [ "$bar" = "none" ]; then
    /usr/bin/python3 "$helper" dump
    give_up "no scroll bar"
fi
echo "bar $bar"
set -- $bar
x1=$(($1 + $4 + 10))
y=$(($2 + $4 / 2))
x2=$(($1 + $3 - 1))

xdotool mousemove "$x1" "$y"
sleep 0.3
xdotool mousedown 1
sleep 0.3
steps=10
i=1
while [ $i -le $steps ]; do
    xdotool mousemove $((x1 + (x2 - x1) * i / steps)) "$y"
    sleep 0.05
    i=$((i + 1))
done
sleep 0.3
xdotool mouseup 1
sleep 1
echo "scrolled"

exit_through_file_menu
