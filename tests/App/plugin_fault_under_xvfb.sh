#!/bin/sh
# Runs under xvfb-run: starts the program, whose plug-in faults outside its
# guarded calls once the main window shows, waits for the crash dialog that
# the report process shows, prints what the X server and the process table
# know of it, copies its report to the clipboard and prints the first line,
# closes it with Escape and prints the program's exit status.
program="$1"
. "$(dirname "$0")/../Support/xvfb_helpers.sh"
"$program" &
pid=$!

# The program's own hidden windows carry its name too: only a shown one.
dialog=$(find_shown_window '^Velmora$' 400)
[ -z "$dialog" ] && give_up "no dialog"
xwininfo -id "$dialog" | grep '^xwininfo' | sed 's/^xwininfo: /dialog: /'
xwininfo -id "$dialog" | grep 'Map State' | sed 's/^ */dialog /'
shower=$(xdotool getwindowpid "$dialog" 2>/dev/null)
if [ -n "$shower" ] && [ "$shower" != "$pid" ] && [ "$(ps -o ppid= -p "$shower" | tr -d ' ')" = "$pid" ]; then
    echo "dialog shown by a child of the program"
fi
kill -0 "$pid" 2>/dev/null && echo "program waits for the dialog"
focus_window "$dialog" 0.2
# A plain message box has no copy button: only the plug-in crash dialog
# gives the report's first line.
print_copied_report
xdotool key Escape

wait_for_exit 200
end_program
