#!/bin/sh
# Runs under xvfb-run, inside a session bus of its own with the
# accessibility bus launched: copy and paste between the program and another
# program through the desktop's clipboard, as a user takes it.
#   1. The program starts on the document named on the command line; a
#      click on an empty spot of the patcher, Ctrl+A and Ctrl+C copy the
#      whole patch; xclip reads the clipboard into COPIED.
#   2. xclip offers the clipping of the file CLIPPING (another program's
#      copy). Ctrl+N opens a new, empty document; a click in the patcher and
#      Ctrl+V paste into it; Ctrl+S saves it through the dialog to SAVED;
#      File > Exit ends the program.
# The patcher is found by name through the accessibility tree. Each step
# prints what it saw; the start prints its exit status.
#
# Arguments: program helper.py document copied clipping saved
program="$1"
helper="$2"
document="$3"
copied="$4"
clipping="$5"
saved="$6"

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

start_accessibility_bus

# Clicks an empty spot of the patcher, near its lower right corner, clear
# of the scroll bars; the nodes of a document without views stand at its
# top left.
click_in_patcher() {
    set -- $(/usr/bin/python3 "$helper" find Patcher frame)
    [ $# -eq 4 ] || give_up "no patcher"
    xdotool mousemove $(($1 + $3 - 40)) $(($2 + $4 - 40)) click 1
    sleep 0.3
}

start_on "$document" "no main window"
echo "window: $(xdotool getwindowname "$window")"
focus_window "$window" 0.3
click_in_patcher
xdotool key ctrl+a
sleep 0.2
xdotool key ctrl+c
sleep 0.5
timeout 10 xclip -o -selection clipboard > "$copied" 2>/dev/null
echo "clipboard read"

# xclip keeps the clipping on offer until the program takes the clipboard.
xclip -i -quiet -selection clipboard < "$clipping" >/dev/null 2>&1 &
end_on_exit $!
sleep 0.5
focus_window "$window" 0.2
xdotool key ctrl+n
new=$(find_shown_window '^Untitled' 100)
[ -z "$new" ] && give_up "no new document"
echo "new document"
focus_window "$window" 0.3
click_in_patcher
xdotool key ctrl+v
sleep 0.5
focus_window "$window" 0.2
xdotool key ctrl+s
save_through_dialog "$saved"
exit_through_file_menu
