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

# The first visible window whose name matches, waited for at most $2 tenths
# of a second.
find_window() {
    found=""
    tries=0
    while [ $tries -lt "$2" ] && [ -z "$found" ]; do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -z "$found" ] && sleep 0.1
        tries=$((tries + 1))
    done
    echo "$found"
}

# Plays the document in the window, records its output ports, and stops it.
play_and_record() {
    timeout 5 xdotool windowfocus --sync "$1"
    sleep 0.3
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
    timeout 5 xdotool windowfocus --sync "$1"
    sleep 0.2
    xdotool key space
    # The last level the lane set reaches the document's poll.
    sleep 0.5
}

# File > Exit, as a user chooses it; whether the program asked to save the
# document first, and the exit status once the program ends.
exit_through_file_menu() {
    timeout 5 xdotool windowfocus --sync "$1"
    sleep 0.3
    xdotool key alt+f
    sleep 0.5
    xdotool key x
    tries=0
    while kill -0 "$2" 2>/dev/null && [ $tries -lt 30 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    box=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)
    if kill -0 "$2" 2>/dev/null && [ -n "$box" ]; then
        echo "asked on exit"
        timeout 5 xdotool windowfocus --sync "$box"
        sleep 0.2
        xdotool key Return
    fi
    tries=0
    while kill -0 "$2" 2>/dev/null && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if kill -0 "$2" 2>/dev/null; then
        echo "still running after Exit"
        for shown in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
            echo "shown: $(xdotool getwindowname "$shown")"
        done
    fi
    kill "$2" 2>/dev/null
    wait "$2"
    echo "status: $?"
}

# A box of the program ("Velmora") where none belongs.
report_boxes() {
    [ -n "$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)" ] && echo "box shown $1"
}

"$program" "$document" &
pid=$!
window=$(find_window "$(basename "$document")" 200)
if [ -z "$window" ]; then
    echo "no main window"
    kill "$pid" 2>/dev/null
    wait "$pid"
    exit 0
fi
echo "first window: $(xdotool getwindowname "$window")"
report_boxes "after the first open"
play_and_record "$window" "$4"

timeout 5 xdotool windowfocus --sync "$window"
sleep 0.3
xdotool key ctrl+shift+s
dialog=$(find_window '^Save As$' 50)
if [ -n "$dialog" ]; then
    echo "save dialog shown"
    timeout 5 xdotool windowfocus --sync "$dialog"
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 20 "$saved"
    sleep 0.3
    xdotool key Return
    renamed=$(find_window "$(basename "$saved")" 50)
    [ -n "$renamed" ] && echo "window after saving: $(xdotool getwindowname "$renamed")"
else
    echo "no save dialog"
fi
report_boxes "after saving"
exit_through_file_menu "$window" "$pid"

[ -f "$saved" ] || exit 0
cp "$saved" "$6"
"$program" "$saved" &
pid=$!
window=$(find_window "$(basename "$saved")" 200)
if [ -z "$window" ]; then
    echo "no second window"
    kill "$pid" 2>/dev/null
    wait "$pid"
    exit 0
fi
echo "second window: $(xdotool getwindowname "$window")"
report_boxes "after the second open"
play_and_record "$window" "$5"
exit_through_file_menu "$window" "$pid"
