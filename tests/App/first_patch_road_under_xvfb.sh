#!/bin/sh
# Runs under xvfb-run, inside a session bus of its own with the
# accessibility bus launched: the first patch's road as a user takes it.
#   1. The program starts on a new document. "TestGen" is dragged from the
#      palette into the patcher, "SoundOut" to 21 px left of and 20 px below
#      that drop (within reach of the generator's outlet row: the drop
#      connects them). A double-click on the generator opens its editor; the
#      knob under "Volume" is dragged up. Space plays while jack_rec
#      records the program's output; 880 is typed into the field before
#      "(Hz)"; Edit > "Undo Create Contraption", then "Redo Create
#      Contraption". Ctrl+S saves through the dialog; File > Exit ends it.
#   2. The program starts on the saved file (its editor shows again); Space
#      plays it into the second recording; File > Exit ends it.
# Widgets are found by name through the accessibility tree; the patcher's
# nodes are not in it, so they are found at the points they were dropped.
# Each step prints what it saw; the marks of the first recording go to
# MARKS, one "name seconds" a line.
#
# Arguments: program helper.py saved-path first.wav second.wav marks
program="$1"
helper="$2"
saved="$3"
first="$4"
second="$5"
marks="$6"

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

start_accessibility_bus

# Presses at the first point, moves in steps to the second, releases.
drag() {
    xdotool mousemove "$1" "$2"
    sleep 0.2
    xdotool mousedown 1
    sleep 0.2
    steps=8
    i=1
    while [ $i -le $steps ]; do
        xdotool mousemove $(($1 + ($3 - $1) * i / steps)) $(($2 + ($4 - $2) * i / steps))
        sleep 0.05
        i=$((i + 1))
    done
    sleep 0.3
    xdotool mouseup 1
    sleep 0.5
}

# Notes when the named stretch of the first recording begins.
mark() {
    echo "$1 $(date +%s.%N)" >> "$marks"
}

# Sleeps until the first recording is the given seconds old.
wait_until() {
    /usr/bin/python3 -c "import time; time.sleep(max(0.0, $1 - (time.time() - $record_start)))"
}

# Opens the menu with the keys and prints the centre of its entry of that
# name ("X Y"), or nothing; the menu stays open.
menu_entry_at() {
    focus_window "$window" 0.2
    xdotool key "$1"
    sleep 0.4
    centre_of "$2" "menu item"
}

# Clicks the entry named in the menu the keys open (at the given point when
# known from before), then marks the stretch that begins.
choose() {
    at="$3"
    if [ -n "$at" ]; then
        focus_window "$window" 0.2
        xdotool key "$1"
        sleep 0.4
    else
        at=$(menu_entry_at "$1" "$2")
    fi
    if [ -z "$at" ]; then
        echo "no menu entry $2"
        xdotool key Escape
        return
    fi
    xdotool mousemove $at click 1
    mark "$4"
    echo "chose $2"
}

# ---- First start
"$program" &
pid=$!
window=$(find_shown_window 'Untitled' $main_window_steps)
[ -z "$window" ] && give_up "no main window"
echo "first window: $(xdotool getwindowname "$window")"
focus_window "$window" 0.5

generator=$(centre_of TestGen "tree item")
output=$(centre_of SoundOut "tree item")
view=$(/usr/bin/python3 "$helper" find Patcher frame)
[ -z "$generator" ] || [ -z "$output" ] && give_up "palette entries not found"
echo "palette: TestGen at $generator, SoundOut at $output"
# The drop point: well inside the patcher view, right of the palette.
set -- $view
dropx=$(($1 + $3 - 150))
dropy=$(($2 + 150))
set -- $generator
drag "$1" "$2" "$dropx" "$dropy"
set -- $output
drag "$1" "$2" $((dropx - 21)) $((dropy + 20))
echo "dropped"

# The generator's body lies left of the drop point, at its height.
xdotool mousemove $((dropx - 8)) $((dropy + 3))
sleep 0.2
xdotool click --repeat 2 --delay 80 1
volume=$(centre_of Volume label)
knob=$(centre_of Volume filler below)
[ -z "$volume" ] && give_up "no editor"
echo "editor shown"
if [ -z "$knob" ]; then
    /usr/bin/python3 "$helper" dump
    give_up "no knob under Volume"
fi
set -- $knob
drag "$1" "$2" "$1" $(($2 - 60))
echo "knob dragged"

# The field before "(Hz)" and the Edit menu's undo entry, found while the
# program is still quiet.
field=$(centre_of "(Hz)" text left)
[ -z "$field" ] && give_up "no field before (Hz)"
undo=$(menu_entry_at alt+e "Undo Create Contraption")
# Redo comes next in the menu: where "Can't Redo" stands now.
redo=$(centre_of "Can't Redo" "menu item")
xdotool key Escape
[ -z "$undo" ] || [ -z "$redo" ] && give_up "no Undo Create Contraption and Can't Redo in the Edit menu"

focus_window "$window" 0.3
xdotool key space
ports=$(output_ports)
[ -z "$ports" ] && give_up "no output ports"
# Two and a half seconds a stretch: the tone, the new frequency, the undo,
# the redo. The stretches are timed from when the recording has begun, its
# file grown past the header: on a busy machine jack_rec may take seconds
# to begin, and a stretch timed from its launch would be over before it.
jack_rec -f "$first" -d 10 -b 16 $ports >/dev/null 2>&1 &
recorder=$!
end_on_exit $recorder
tries=0
while [ "$(stat -c %s "$first" 2>/dev/null || echo 0)" -le 1024 ] && kill -0 $recorder 2>/dev/null &&
    [ $tries -lt 600 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
record_start=$(date +%s.%N)
: > "$marks"
mark tone
wait_until 2.5
set -- $field
xdotool mousemove "$1" "$2" click --repeat 3 --delay 60 1
xdotool key ctrl+a
xdotool type --delay 20 880
# Tab ends the edit (Return would reach the transport).
xdotool key Tab
mark frequency
echo "typed 880"
wait_until 5
choose alt+e "Undo Create Contraption" "$undo" undone
wait_until 7.5
choose alt+e "Redo Create Contraption" "$redo" redone
wait "$recorder"
mark end
# The redo brought the creation back: it can be undone again.
[ -n "$(menu_entry_at alt+e "Undo Create Contraption")" ] && echo "undo offered again"
xdotool key Escape
echo "first recording done"
sed 's/^/mark /' "$marks"

focus_window "$window" 0.3
xdotool key space
sleep 0.3
xdotool key ctrl+s
save_through_dialog "$saved"
exit_through_file_menu

# ---- Second start, on the saved file
[ -f "$saved" ] || exit 0
cp "$saved" "$saved.first"
start_on "$saved" "no second window"
echo "second window: $(xdotool getwindowname "$window")"
[ -n "$(centre_of Volume label)" ] && echo "editor shown again"
focus_window "$window" 0.3
xdotool key space
ports=$(output_ports)
if [ -n "$ports" ]; then
    timeout 10 jack_rec -f "$second" -d 1.5 -b 16 $ports >/dev/null 2>&1
    echo "second recording done"
fi
focus_window "$window" 0.2
xdotool key space
exit_through_file_menu
