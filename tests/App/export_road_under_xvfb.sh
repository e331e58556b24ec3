#!/bin/sh
# Runs under xvfb-run: File > Export as a user chooses it. The program starts
# on the document named on the command line; Alt+F, E opens the export
# dialog, whose default button (Return) takes its settings as they stand;
# the save dialog then takes the typed path; once the progress window has
# gone and the file is there, a box the export showed is closed and File >
# Exit ends the program. Each step prints what it saw; the start prints its
# exit status.
#
# Arguments: program document exported-file
program="$1"
document="$2"
exported="$3"

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

start_on "$document" "no main window"
echo "window: $(xdotool getwindowname "$window")"

export_through_dialogs "$exported"

# The export renders on the program's GUI thread, however long a busy
# machine takes: done when the file is there and no progress window shows,
# or when a box says why the export failed (over its progress window), or
# when the program has gone.
tries=0
while [ $tries -lt 1200 ]; do
    if [ -f "$exported" ] &&
        [ -z "$(xdotool search --onlyvisible --name '^Exporting Sound File' 2>/dev/null | head -n 1)" ] &&
        [ -z "$(xdotool search --onlyvisible --name '^Save Sound File As$' 2>/dev/null | head -n 1)" ]; then
        break
    fi
    [ -n "$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
    tries=$((tries + 1))
done
[ -f "$exported" ] && echo "exported"
kill -0 "$pid" 2>/dev/null || echo "program gone"
box=$(find_shown_window '^Velmora$' 20)
if [ -n "$box" ]; then
    # A box that tells why the export failed: Return closes it.
    echo "box shown"
    focus_window "$box" 0.3
    xdotool key Return
    sleep 0.3
fi
exit_through_file_menu
