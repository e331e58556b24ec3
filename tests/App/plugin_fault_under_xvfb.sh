#!/bin/sh
# Runs under xvfb-run: starts the program, whose plug-in faults outside its
# guarded calls once the main window shows, waits for the crash dialog that
# the report process shows, prints what the X server and the process table
# know of it, copies its report to the clipboard and prints the first line,
# closes it with Escape and prints the program's exit status.
program="$1"
"$program" &
pid=$!

dialog=""
tries=0
while [ $tries -lt 400 ] && [ -z "$dialog" ]; do
    # The program's own hidden windows carry its name too: only a shown one.
    dialog=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)
    [ -z "$dialog" ] && sleep 0.05
    tries=$((tries + 1))
done
if [ -z "$dialog" ]; then
    echo "no dialog"
    kill "$pid" 2>/dev/null
    wait "$pid"
    echo "status: $?"
    exit 0
fi
xwininfo -id "$dialog" | grep '^xwininfo' | sed 's/^xwininfo: /dialog: /'
xwininfo -id "$dialog" | grep 'Map State' | sed 's/^ */dialog /'
shower=$(xdotool getwindowpid "$dialog" 2>/dev/null)
if [ -n "$shower" ] && [ "$shower" != "$pid" ] && [ "$(ps -o ppid= -p "$shower" | tr -d ' ')" = "$pid" ]; then
    echo "dialog shown by a child of the program"
fi
kill -0 "$pid" 2>/dev/null && echo "program waits for the dialog"
timeout 5 xdotool windowfocus --sync "$dialog"
sleep 0.2
# The plug-in crash dialog's copy button (Alt+C) puts the report on the
# clipboard; a plain message box has no such button.
xdotool key alt+c
sleep 0.3
echo "clipboard: $(timeout 5 xclip -o -selection clipboard 2>/dev/null | head -n 1)"
xdotool key Escape

tries=0
while kill -0 "$pid" 2>/dev/null && [ $tries -lt 200 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
kill "$pid" 2>/dev/null
wait "$pid"
echo "status: $?"
