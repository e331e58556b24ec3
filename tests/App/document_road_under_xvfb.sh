#!/bin/sh
# Runs under xvfb-run: a document's road through the program as a user takes
# it, in two starts on one X server.
#   1. The program starts on the document named on the command line; Space
#      plays it while jack_rec records the program's output ports into the
#      first recording, and Space stops it; Ctrl+Shift+S opens the Save As
#      dialog, where the new path is typed into the file-name field; File >
#      Exit (Alt+F, X) ends the program. The saved file is then copied aside.
#   2. The program starts on the saved file; Space plays it into the second
#      recording and stops it; File > Exit ends it. Playing the lane moved
#      the level, a change to the document, so the program may ask whether
#      to save it: Return answers with the box's default.
# Each step prints what it saw; each start prints its exit status.
#
# Arguments: program document saved-path first-recording second-recording
#            copy-of-the-saved-file
# Environment: VELMORA_TEST_RECORD_SECONDS, how long each recording lasts.
program="$1"
document="$2"
saved="$3"
seconds="${VELMORA_TEST_RECORD_SECONDS:-3}"

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

# Plays the document in the window, records its output ports, and stops it.
play_and_record() {
    focus_window "$1" 0.3
    xdotool key space
    outputs=$(output_ports)
    if [ -z "$outputs" ]; then
        echo "no output ports"
        return
    fi
    timeout $((seconds + 5)) jack_rec -f "$2" -d "$seconds" -b 16 $outputs >/dev/null 2>&1
    echo "recorded ports: $(echo $outputs | wc -w)"
    focus_window "$1" 0.2
    xdotool key space
    # The last level the lane set reaches the document's poll.
    sleep 0.5
}

# A box of the program ("Velmora") where none belongs.
report_boxes() {
    [ -n "$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)" ] && echo "box shown $1"
}

start_on "$document" "no main window"
echo "first window: $(xdotool getwindowname "$window")"
report_boxes "after the first open"
play_and_record "$window" "$4"

focus_window "$window" 0.3
xdotool key ctrl+shift+s
save_through_dialog "$saved"
report_boxes "after saving"
exit_through_file_menu

[ -f "$saved" ] || exit 0
cp "$saved" "$6"
start_on "$saved" "no second window"
echo "second window: $(xdotool getwindowname "$window")"
report_boxes "after the second open"
play_and_record "$window" "$5"
exit_through_file_menu
