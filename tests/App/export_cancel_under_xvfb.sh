#!/bin/sh
# Runs under xvfb-run: File > Export onto a file that is there already,
# cancelled while it renders. The program starts on the document named on
# the command line; Alt+F, E opens the export dialog, whose default button
# (Return) takes its settings as they stand; the save dialog takes the typed
# path, and the question whether to replace the file is answered Yes (Y).
# Once the progress window shows, its Cancel button (the one that has the
# focus) is pressed with the space bar; once it has gone, File > Exit ends
# the program. Each step prints what it saw; the start prints its exit
# status.
#
# Arguments: program document exported-file
program="$1"
document="$2"
exported="$3"

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

start_on "$document" "no main window"

export_through_dialogs "$exported"

question=$(find_shown_window '^Velmora$' 200)
[ -z "$question" ] && give_up "not asked whether to replace the file"
echo "asked to replace"
# A busy machine can let the focus time out and the Y go to no window: the
# key goes again, for as long as the question still shows.
progress=""
answers=0
while [ -z "$progress" ] && [ $answers -lt 10 ]; do
    if [ -n "$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)" ]; then
        focus_window "$question" 0.3
        xdotool key y
        answers=$((answers + 1))
        progress=$(find_shown_window '^Exporting Sound File' 60)
    else
        progress=$(find_shown_window '^Exporting Sound File' 600)
        break
    fi
done
[ -z "$progress" ] && give_up "no progress window"
echo "progress shown"
focus_window "$progress" 0.1
xdotool key space

tries=0
while [ $tries -lt 1200 ] &&
    [ -n "$(xdotool search --onlyvisible --name '^Exporting Sound File' 2>/dev/null | head -n 1)" ]; do
    sleep 0.05
    tries=$((tries + 1))
done
[ -z "$(xdotool search --onlyvisible --name '^Exporting Sound File' 2>/dev/null | head -n 1)" ] && echo "progress gone"
[ -n "$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)" ] && echo "box shown"
exit_through_file_menu
