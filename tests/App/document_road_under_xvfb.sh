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

. "$(dirname "$0")/xvfb_helpers.sh"

# Starts the program on the file and waits for its main window, named for
# the file, into $window; without one, says so and ends the script.
start_on() {
    "$program" "$1" &
    pid=$!
    window=$(find_shown_window "$(basename "$1")" 400)
    [ -z "$window" ] && give_up "$2"
}

# Plays the document in the window, records its output ports, and stops it.
play_and_record() {
    focus_window "$1" 0.3
    xdotool key space
    end=$(($(date +%s) + 5))
    outputs=""
    while [ "$(date +%s)" -le $end ] && [ -z "$outputs" ]; do
        outputs=$(jack_lsp 2>/dev/null | grep -v '^system:' | grep ':out' | head -n 2)
        [ -z "$outputs" ] && sleep 0.1
    done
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

# File > Exit, as a user chooses it; whether the program asked to save the
# document first, and the exit status once the program ends.
exit_through_file_menu() {
    focus_window "$window" 0.3
    xdotool key alt+f
    sleep 0.5
    xdotool key x
    # The program ends, or first shows the box that asks; however long
    # either takes on a busy machine.
    box=""
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ -z "$box" ] && [ $tries -lt 200 ]; do
        box=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)
        [ -z "$box" ] && sleep 0.05
        tries=$((tries + 1))
    done
    if kill -0 "$pid" 2>/dev/null && [ -n "$box" ]; then
        echo "asked on exit"
        focus_window "$box" 0.2
        xdotool key Return
    fi
    wait_for_exit 200
    if kill -0 "$pid" 2>/dev/null; then
        echo "still running after Exit"
        for shown in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
            echo "shown: $(xdotool getwindowname "$shown")"
        done
    fi
    end_program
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
dialog=$(find_shown_window '^Save As$' 100)
if [ -n "$dialog" ]; then
    echo "save dialog shown"
    focus_window "$dialog" 0.3
    xdotool key ctrl+a
    xdotool type --delay 20 "$saved"
    sleep 0.3
    xdotool key Return
    renamed=$(find_shown_window "$(basename "$saved")" 100)
    [ -n "$renamed" ] && echo "window after saving: $(xdotool getwindowname "$renamed")"
else
    echo "no save dialog"
fi
report_boxes "after saving"
exit_through_file_menu

[ -f "$saved" ] || exit 0
cp "$saved" "$6"
start_on "$saved" "no second window"
echo "second window: $(xdotool getwindowname "$window")"
report_boxes "after the second open"
play_and_record "$window" "$5"
exit_through_file_menu
