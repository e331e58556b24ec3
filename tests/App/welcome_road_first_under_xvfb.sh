#!/bin/sh
# Runs under xvfb-run, inside a session bus of its own with the
# accessibility bus launched: the first start of the program copied beside
# its Examples folder. The welcome screen shows; "Don't show again" is
# checked and the example Basic/Level.vlh clicked in the example tree, which
# opens it. Edit > "Settings...": on "MIDI Input and Control" MidiIn1 is set
# to the control-change source's port, on "Network Sync" the address to
# send to becomes 127.0.0.1, on "Startup Actions" network sync generation is
# switched on; OK, then File > Exit. Each step prints what it saw.
#
# Arguments: program helper.py cc-source-program work-folder
program="$1"
helper="$2"
ccsource="$3"
cd "$4" || exit 1

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

start_accessibility_bus

# The control-change source, whose port is there before the program looks.
start_cc_source "$ccsource"

"$program" &
pid=$!
welcome=$(find_shown_window '^Welcome to Velmora$' 600)
if [ -z "$welcome" ]; then
    for shown in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        echo "shown: $(xdotool getwindowname "$shown")"
    done
    /usr/bin/python3 "$helper" dump | grep -E "label '.+'"
    give_up "no welcome screen"
fi
echo "welcome screen shown"
focus_window "$welcome" 0.5
click_on "no Don't show again box" "Don't show again" "check box"
click_on "no Basic folder" "Basic" "tree item"
click_on "no example document" "Level.vlh" "tree item"
window=$(find_shown_window 'Level.vlh' 1200)
[ -z "$window" ] && give_up "the example did not open"
echo "example opened: $(xdotool getwindowname "$window")"
[ -n "$(xdotool search --onlyvisible --name '^Welcome to Velmora$' 2>/dev/null | head -n 1)" ] && echo "welcome screen still shown"

focus_window "$window" 0.5
xdotool key alt+e
sleep 0.4
click_on "no Settings... in the Edit menu" "Settings..." "menu item"
dialog=$(find_shown_window '^Settings$' 400)
[ -z "$dialog" ] && give_up "no settings dialog"
echo "settings shown"
focus_window "$dialog" 0.3

click_on "no MIDI Input and Control page" "MIDI Input and Control" "tree item"
tries=0
at=$(cell_at 0 0)
while [ -z "$at" ] && [ $tries -lt 20 ]; do
    sleep 0.5
    at=$(cell_at 0 0)
    tries=$((tries + 1))
done
[ -z "$at" ] && give_up "no MIDI input table"
# The page shows its chooser over the first row: a click opens its list, in
# which the typed name and Return choose the source's port. The second row
# then shows what the first cell holds.
first_cell() {
    /usr/bin/python3 "$helper" cells | awk '$2 == 0 && $3 == 0' | cut -d' ' -f8-
}
before=$(shown_windows)
xdotool mousemove $at click 1
wait_for_windows $((before + 1)) || give_up "no MIDI device list"
xdotool type --delay 50 "velmora-cc"
xdotool key Return
wait_for_windows "$before" || give_up "the MIDI device list stays"
at2=$(cell_at 1 0)
[ -n "$at2" ] && xdotool mousemove $at2 click 1
sleep 0.5
echo "MidiIn1: $(first_cell)"

click_on "no Network Sync page" "Network Sync" "tree item"
click_on "no address field" "Send to address:" "text" right
xdotool key ctrl+a
xdotool type --delay 30 "127.0.0.1"
sleep 0.3

click_on "no Startup Actions page" "Startup Actions" "tree item"
click_on "no generate network sync box" "Enable Generate Network Sync" "check box"

click_on "no OK button" "OK" "push button"
tries=0
while [ -n "$(xdotool search --onlyvisible --name '^Settings$' 2>/dev/null | head -n 1)" ] && [ $tries -lt 400 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
echo "settings closed"
[ -n "$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)" ] && echo "box shown after OK"
exit_through_file_menu
# The source ends at the end of its input, leaving the server as a client
# does: the next start opens one of the same name.
exec 3>&-
wait $cc
