#!/bin/sh
# Runs under xvfb-run: starts the program, waits for its main window, prints
# what the X server knows of it, optionally answers a box and presses a key
# in the window, then asks the window to close as a window manager would and
# prints the program's exit status.
#
# Environment: VELMORA_TEST_DOCUMENT names a document for the command line,
# and VELMORA_TEST_WINDOW_NAME the caption to look for (else "Untitled");
# VELMORA_TEST_BOX=1 waits for a box titled "Velmora" and
# answers it with Return; VELMORA_TEST_KEY names a key for xdotool to press
# in the main window, after which the program's JACK ports are counted
# (without a key, VELMORA_TEST_RECORD counts them as the program started);
# VELMORA_TEST_WELCOME=1 then waits for the welcome screen and closes it
# with Escape;
# VELMORA_TEST_DIALOG_AFTER_KEY=1 then waits for a window titled "Velmora",
# prints its map state and the first line of what its Alt+C copies, and
# closes it with Escape;
# VELMORA_TEST_PEAK_MEMORY=1 prints the program's peak resident memory, as
# it last showed before the program ended.
program="$1"
here=$(dirname "$0")
. "$here/../Support/xvfb_helpers.sh"
name="${VELMORA_TEST_WINDOW_NAME:-Untitled}"
"$program" ${VELMORA_TEST_DOCUMENT:+"$VELMORA_TEST_DOCUMENT"} &
pid=$!

window=$(find_shown_window "$name" $main_window_steps)
[ -z "$window" ] && give_up "no main window"
echo "window: $(xdotool getwindowname "$window")"
# A window that goes while the search walks the tree (the splash screen)
# fails that search: search again.
count=0
tries=0
while [ $tries -lt 20 ] && [ "$count" -eq 0 ]; do
    count=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | wc -l)
    [ "$count" -eq 0 ] && sleep 0.1
    tries=$((tries + 1))
done
echo "windows named $name: $count"
echo "other windows named Velmora: $(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | wc -l)"
size_of() {
    xwininfo "$@" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }'
}
echo "size: $(size_of -id "$window")"
echo "screen: $(size_of -root)"

if [ -n "$VELMORA_TEST_BOX" ]; then
    box=$(find_shown_window '^Velmora$' 200)
    if [ -n "$box" ]; then
        echo "box shown"
        sleep 1
        kill -0 "$pid" 2>/dev/null && echo "running with the box"
        focus_window "$box" 0.2
        xdotool key Return
        sleep 0.5
    fi
fi

if [ -n "$VELMORA_TEST_WELCOME" ]; then
    welcome=$(find_shown_window '^Welcome to Velmora$' 200)
    if [ -n "$welcome" ]; then
        echo "welcome shown"
        focus_window "$welcome" 0.2
        xdotool key Escape
        sleep 0.5
    fi
fi

if [ -n "$VELMORA_TEST_KEY" ] || [ -n "$VELMORA_TEST_RECORD" ]; then
    label="ports at start"
    if [ -n "$VELMORA_TEST_KEY" ]; then
        focus_window "$window" 0.3
        xdotool key "$VELMORA_TEST_KEY"
        label="ports after key"
    fi
    # Audio starts in the program's own time, which on a busy machine may
    # take long; jack_lsp itself takes a while too. A jack_lsp that hangs in
    # the JACK library's close is stopped after what it printed.
    end=$(($(date +%s) + 60))
    ports=0
    while [ "$(date +%s)" -le $end ]; do
        ports=$(timeout 10 stdbuf -oL jack_lsp 2>/dev/null | grep -vc '^system:')
        [ "$ports" -gt 0 ] && break
        sleep 0.1
    done
    echo "$label: $ports"
    # VELMORA_TEST_RECORD names a sound file for a second of the program's
    # output ports, recorded by jack_rec in 16-bit PCM.
    if [ -n "$VELMORA_TEST_RECORD" ] && [ "$ports" -gt 0 ]; then
        sleep 0.5
        outputs=$(timeout 10 stdbuf -oL jack_lsp 2>/dev/null | grep -v '^system:' | grep ':out' | head -n 2)
        timeout 10 jack_rec -f "$VELMORA_TEST_RECORD" -d 1 -b 16 $outputs >/dev/null 2>&1
        echo "recorded ports: $(echo $outputs | wc -w)"
    fi
    echo "boxes named Velmora: $(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | wc -l)"
fi

if [ -n "$VELMORA_TEST_DIALOG_AFTER_KEY" ]; then
    dialog=$(find_shown_window '^Velmora$' 200)
    if [ -n "$dialog" ]; then
        xwininfo -id "$dialog" | grep 'Map State' | sed 's/^ */dialog /'
        focus_window "$dialog" 0.2
        print_copied_report
        xdotool key Escape
        tries=0
        while [ $tries -lt 100 ] && xdotool search --onlyvisible --name '^Velmora$' >/dev/null 2>&1; do
            sleep 0.05
            tries=$((tries + 1))
        done
        xdotool search --onlyvisible --name '^Velmora$' >/dev/null 2>&1 || echo "dialog closed"
        sleep 0.5
    else
        echo "no dialog"
    fi
fi

kill -0 "$pid" 2>/dev/null && echo "still running"
/usr/bin/python3 "$here/close_window.py" "$window"
if [ -n "$VELMORA_TEST_PEAK_MEMORY" ]; then
    peak=""
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ $tries -lt 1200 ]; do
        now=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
        [ -n "$now" ] && peak=$now
        sleep 0.05
        tries=$((tries + 1))
    done
    echo "peak resident memory: ${peak:-unknown} kB"
fi
# Closing stops audio and lets go of the JACK server, which a busy machine
# slows down.
wait_for_exit 1200
end_program
